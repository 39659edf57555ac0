#!/bin/bash
# Runs Ferolux against the local vendor simulation: installs what is missing, builds the program and
# vendor-sim in ./build, makes a demo data root and settings store, starts a private MariaDB server holding a
# demo account and catalogue, starts vendor-sim and then the program. When the program ends, everything this
# script started is stopped and the demo folder removed (kept with --keep).
#
# Usage: tools/run-demo.sh [--screenshot FILE] [--keep]
#   --screenshot FILE  (or FEROLUX_DEMO_SCREENSHOT=FILE) after a few seconds, save a picture of the main window
#                      to FILE and end the demo
#   --keep             leave the demo folder in place (its path is printed)
# Runs as root or as a user; tools/deps.sh calls sudo itself when a package is missing. Without DISPLAY it runs
# on a private Xvfb server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build"
screenshot=${FEROLUX_DEMO_SCREENSHOT:-}
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
    --screenshot) screenshot=${2:?--screenshot needs a file}; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run-demo.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ -z "$screenshot" ] || screenshot=$(realpath -m "$screenshot")

bash "$here/tools/deps.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" --parallel "$(nproc)" --target ferolux vendor-sim wmclose
# The polite close helper, where tests/CMakeLists.txt has the build put it.
wmclose="$build/tests/wmclose"
[ -x "$wmclose" ] || { echo "run-demo.sh: the close helper $wmclose was not built" >&2; exit 1; }

demo=$(mktemp -d "${TMPDIR:-/tmp}/flx-demo.XXXXXX")
root="$demo/root"
config="$demo/config"
pids=()
xvfb_pid=""
cleanup() {
    local status=$?
    set +e
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[$i]}" 2> /dev/null
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 1 40); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2> /dev/null
    done
    bash "$here/tools/testdb.sh" stop "$demo/db" > /dev/null 2>&1
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2> /dev/null
        wait "$xvfb_pid" 2> /dev/null
    fi
    if [ "$keep" = 1 ]; then
        echo "demo folder kept: $demo" >&2
    else
        rm -rf "$demo"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The user identifier goes into the settings store before anything else, so that the program finds the demo
# account at its first start; the watch list and the futures segment flag come with it.
user_id=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
key=$(tr -dc 'A-Za-z0-9' < /dev/urandom | head -c 24 || true)
mkdir -p "$config/Ferolux Company"
cat > "$config/Ferolux Company/Ferolux.conf" <<CONF
[General]
value=$user_id
selectedSymbolsList=NIFTY-I, BANKNIFTY-I, RELIANCE, M&M, INFY, CRUDEOIL-I, GOLDM-I, USDINR-I, INDIAVIX, CHANA-I
corrExchList=FUTURE, FUTURE, CASH, CASH, CASH, MCX, MCX, CURRENCY, SPOTINDEX, NCDEX
checkbox1=true
CONF
bash "$here/tools/install-data.sh" "$root"

# The market trades around the clock, so that the demo shows moving prices whatever the hour.
sim_log="$demo/vendor-sim.log"
"$build/tools/vendor-sim/vendor-sim" --port 0 --probe-port 0 --uid "$user_id" --hash "$key" \
    --symbols "$here/tools/demo/catalogue.csv" --around-the-clock --verbose > "$demo/vendor-sim.out" 2> "$sim_log" &
pids+=($!)
for _ in $(seq 1 100); do grep -q '^listening on' "$demo/vendor-sim.out" 2> /dev/null && break; sleep 0.05; done
sim_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo/vendor-sim.out")
probe_port=$(sed -n 's/^probe listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$demo/vendor-sim.out")
[ -n "$sim_port" ] && [ -n "$probe_port" ] || { echo "run-demo.sh: vendor-sim did not start" >&2; exit 1; }

bash "$here/tools/testdb.sh" start "$demo/db"
sock="$demo/db/mysqld.sock"
db_port=$(sed -n 's/^export FEROLUX_TEST_DB_PORT=//p' "$demo/db/env")
db_name=flxdemo
db_user=reader
# 32 characters of letters, digits and punctuation, none of which needs quoting in SQL or in ferolux.ini.
db_password=$(tr -dc 'A-Za-z0-9!#%*+.:;<=>?@^_~-' < /dev/urandom | head -c 32 || true)
sql() { mariadb --no-defaults -S "$sock" -uroot "$@"; }
sql -e "CREATE DATABASE $db_name; CREATE USER '$db_user'@'127.0.0.1' IDENTIFIED BY '$db_password';
GRANT SELECT ON $db_name.* TO '$db_user'@'127.0.0.1';"
sql "$db_name" < "$here/tests/sql/schema.sql"
{
    sed -e "s/@USER_ID@/$user_id/g" -e "s/@KEY@/$key/g" -e "s/@SIM_PORT@/$sim_port/g" \
        -e "s/@TODAY@/$(date +%Y%m%d)/g" "$here/tools/demo/seed.sql.in"
    # The catalogue of all seven segments; quotes and backslashes in names are escaped for SQL.
    awk -F, 'NR > 1 && NF >= 2 && $1 != "" {
        gsub(/\r/, ""); gsub(/\\/, "\\\\"); gsub(/'\''/, "'\'''\''");
        printf "INSERT INTO Contract (Symbol, Exch) VALUES ('\''%s'\'', '\''%s'\'');\n", $1, $2 }' \
        "$here/tools/demo/catalogue.csv"
} | sql "$db_name"

( umask 077 && sed -e "s/@DB_PORT@/$db_port/" -e "s/@DB_NAME@/$db_name/" -e "s/@DB_USER@/$db_user/" \
    -e "s/@DB_PASSWORD@/$db_password/" -e "s/@PROBE_PORT@/$probe_port/" -e "s/@SIM_PORT@/$sim_port/" \
    "$here/tools/demo/ferolux.ini.in" > "$root/ferolux.ini" )
chmod 600 "$root/ferolux.ini"

if [ -z "${DISPLAY:-}" ]; then
    exec 3> "$demo/display"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 > "$demo/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 1 100); do [ -s "$demo/display" ] && break; sleep 0.05; done
    export DISPLAY=":$(head -n 1 "$demo/display")"
    echo "no DISPLAY: running on Xvfb $DISPLAY" >&2
fi

mkdir -p -m 700 "$demo/runtime"
echo "demo: data root $root, vendor-sim on 127.0.0.1:$sim_port (log $sim_log), database on 127.0.0.1:$db_port" >&2
env -u QT_QPA_PLATFORM FEROLUX_ROOT="$root" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$demo/runtime" \
    "$build/ferolux" &
program=$!
pids+=("$program")

if [ -n "$screenshot" ]; then
    window=""
    for _ in $(seq 1 60); do
        window=$(xdotool search --onlyvisible --name '\(Ferolux 4\.02 M\)' 2> /dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        kill -0 "$program" 2> /dev/null || break
        sleep 0.5
    done
    if [ -z "$window" ]; then
        echo "run-demo.sh: the main window did not appear" >&2
        exit 1
    fi
    sleep 6 # a few polls, so that the table shows prices
    import -window "$window" "$screenshot"
    echo "screenshot: $screenshot" >&2
    # Closed as a title bar's close button closes it, so that the program saves its watch list on the way out.
    "$wmclose" "$window" || echo "run-demo.sh: the window could not be closed politely" >&2
    for _ in $(seq 1 100); do kill -0 "$program" 2> /dev/null || break; sleep 0.1; done
    if kill -0 "$program" 2> /dev/null; then
        echo "run-demo.sh: the program did not end after its window was closed" >&2
    fi
else
    wait "$program" || true
fi
