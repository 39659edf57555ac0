#!/bin/sh
# Completes a self-update on POSIX systems, as FeroluxUpdator.bat does on Windows. The program has unpacked the
# update archive into its staging folder, checked every file there against the signed list, started this
# script from there and ends as soon as it has returned. A second, detached run of this script waits for the
# program to end, moves the running version's files aside, moves the new ones in and starts the new version.
# When the new version has not shown its main window within the limit (it writes its version into the mark
# file then, which this script removed before the start), or ends before, the new files go, the old ones come back, the note names the version that did
# not start, and the old version is started again, which tells the trader. Either way, the staging folder,
# the files set aside and the archive are removed.
#
# Arguments, all given by the program: TARGET STAGING PROGRAM PID VERSION MARK NOTE LIMIT ARCHIVE
#   TARGET   the program folder          STAGING  the checked staging folder, holding update/
#   PROGRAM  the program's file name     PID      the running program's process id
#   VERSION  the new version             MARK     the good-start mark file
#   NOTE     the note of a failed update LIMIT    seconds the new version has to show its main window
#   ARCHIVE  the downloaded archive
# Nothing here is handed to a shell as text: every value is a quoted parameter.
set -u
if [ "${1:-}" != finish ]; then
    [ $# -eq 9 ] || exit 2
    nohup /bin/sh "$0" finish "$@" </dev/null >/dev/null 2>&1 &
    exit 0
fi
shift
[ $# -eq 9 ] || exit 2
target=$1 staging=$2 program=$3 pid=$4 version=$5 mark=$6 note=$7 limit=$8 archive=$9
case $pid$limit in *[!0-9]*) exit 2 ;; esac
case $program in */* | . | .. | '') exit 2 ;; esac
new=$staging/update
aside=$target/FeroluxUpdate.old
names=$aside/names
moved=$aside/moved

tidy() {
    rm -rf -- "$aside" "$staging"
    rm -f -- "$archive"
}

start() {
    cd "$target" || return 1
    chmod u+x -- "./$program" 2>/dev/null
    "./$program" </dev/null >/dev/null 2>&1 &
    child=$!
}

# Whether the process has ended (a child that ended and was not yet waited for still has its entry).
ended() {
    case $(ps -o stat= -p "$1" 2>/dev/null) in
    '' | Z*) return 0 ;;
    esac
    return 1
}

# Puts the running version back as it was: what was moved in goes, what was set aside comes back.
putBack() {
    if [ -f "$moved" ]; then
        while IFS= read -r name; do
            rm -rf -- "${target:?}/$name"
        done <"$moved"
    fi
    if [ -f "$names" ]; then
        while IFS= read -r name; do
            if [ -e "$aside/files/$name" ] || [ -L "$aside/files/$name" ]; then
                mv -f -- "$aside/files/$name" "$target/$name"
            fi
        done <"$names"
    fi
}

failed() {
    putBack
    printf '%s\n' "$version" >"$note"
    tidy
    start
    exit 1
}

# The running program's files can be replaced only once it has ended: up to a minute.
tries=0
while kill -0 "$pid" 2>/dev/null && ! ended "$pid"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 600 ]; then
        tidy
        exit 1
    fi
    sleep 0.1
done

rm -rf -- "$aside"
mkdir -p -- "$aside/files" || failed
(cd "$new" && ls -A) >"$names" || failed
: >"$moved"
# First every file of the running version that the new one replaces goes aside, then the new ones come in.
while IFS= read -r name; do
    if [ -e "$target/$name" ] || [ -L "$target/$name" ]; then
        mv -- "$target/$name" "$aside/files/$name" || failed
    fi
done <"$names"
while IFS= read -r name; do
    printf '%s\n' "$name" >>"$moved"
    mv -- "$new/$name" "$target/$name" || failed
done <"$names"

rm -f -- "$mark"
start || failed
waited=0
while :; do
    # Only the new version can have written it: it was removed before the start, and the old one has ended.
    if [ -s "$mark" ]; then
        break
    fi
    if ended "$child"; then
        wait "$child" 2>/dev/null
        # It may have marked its start just before it ended.
        [ -s "$mark" ] && break
        failed
    fi
    waited=$((waited + 1))
    if [ "$waited" -gt $((limit * 10)) ]; then
        kill "$child" 2>/dev/null
        sleep 1
        kill -9 "$child" 2>/dev/null
        wait "$child" 2>/dev/null
        failed
    fi
    sleep 0.1
done
rm -f -- "$note"
tidy
exit 0
