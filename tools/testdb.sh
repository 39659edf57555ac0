#!/bin/bash
# A private MariaDB server for the tests: a temporary data directory, bound to 127.0.0.1 on a free port,
# no system service. Usage:
#   tools/testdb.sh start DIR   starts the server and writes DIR/env (FEROLUX_TEST_DB_* variables, mode 0600)
#   tools/testdb.sh stop DIR    stops the server started in DIR
set -euo pipefail
# The env file and the data directory hold the test password: nobody else reads them, not even briefly.
umask 077
cmd=${1:?start or stop}; dir=${2:?state directory}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

case "$cmd" in
start)
    mkdir -p "$dir"; dir=$(cd "$dir" && pwd)
    port=$(free_port)
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 24)
    # A certificate for the server from a CA of its own, and a second CA that signed nothing, for the tests of
    # the TLS account connection.
    tls="$dir/tls"; mkdir -p "$tls"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ferolux-test-ca -keyout "$tls/ca.key" \
        -out "$tls/ca.pem" > /dev/null 2>&1
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=ferolux-other-ca -keyout "$tls/other.key" \
        -out "$tls/other-ca.pem" > /dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$tls/server.key" -out "$tls/server.csr" \
        > /dev/null 2>&1
    printf 'subjectAltName=IP:127.0.0.1\n' > "$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
        -extfile "$tls/server.ext" -out "$tls/server.pem" > /dev/null 2>&1
    user=root; [ "$(id -u)" = 0 ] || user=$(id -un)
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" --auth-root-authentication-method=socket \
        --skip-test-db > "$dir/install.log" 2>&1
    mariadbd --no-defaults --datadir="$dir/data" --user="$user" --port="$port" --bind-address=127.0.0.1 \
        --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" --skip-name-resolve \
        --ssl-ca="$tls/ca.pem" --ssl-cert="$tls/server.pem" --ssl-key="$tls/server.key" \
        --log-error="$dir/server.log" > /dev/null 2>&1 &
    echo $! > "$dir/server.pid"
    ready=0
    for _ in $(seq 1 120); do
        if mariadb --no-defaults -S "$dir/mysqld.sock" -uroot -e 'SELECT 1' > /dev/null 2>&1; then ready=1; break; fi
        kill -0 "$(cat "$dir/server.pid")" 2> /dev/null || break
        sleep 0.25
    done
    if [ "$ready" != 1 ]; then
        echo "the test database server did not start; the end of $dir/server.log:" >&2
        tail -n 20 "$dir/server.log" >&2 2> /dev/null || true
        kill "$(cat "$dir/server.pid")" 2> /dev/null || true
        exit 1
    fi
    mariadb --no-defaults -S "$dir/mysqld.sock" -uroot <<SQL
CREATE USER 'ferolux_test'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'ferolux_test'@'127.0.0.1';
SQL
    cat > "$dir/env" <<ENV
export FEROLUX_TEST_DB_HOST=127.0.0.1
export FEROLUX_TEST_DB_PORT=$port
export FEROLUX_TEST_DB_USER=ferolux_test
export FEROLUX_TEST_DB_PASSWORD=$password
export FEROLUX_TEST_DB_SOCKET=$dir/mysqld.sock
export FEROLUX_TEST_DB_CA=$tls/ca.pem
export FEROLUX_TEST_DB_OTHER_CA=$tls/other-ca.pem
ENV
    chmod 600 "$dir/env"
    echo "test database on 127.0.0.1:$port" >&2
    ;;
stop)
    if [ -f "$dir/server.pid" ]; then
        pid=$(cat "$dir/server.pid")
        kill "$pid" 2> /dev/null || true
        for _ in $(seq 1 80); do kill -0 "$pid" 2> /dev/null || break; sleep 0.25; done
        kill -9 "$pid" 2> /dev/null || true
        rm -f "$dir/server.pid"
    fi
    ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
