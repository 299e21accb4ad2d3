#!/usr/bin/env bash
# A throw-away MariaDB server for tests, drills and benchmarks, bound to 127.0.0.1 only, with root
# and an empty password (open to every account of this computer: never for real grades).
#
#   dbserver.sh start DIR [PORT] [OPTION...]       initialise DIR if needed and start the server
#                                                  (PORT 0: a free port); writes DIR/port
#       --general-log   keep every statement received in mysql.general_log
#       --fresh         start from an empty data folder
#       --sql-mode=MODE the server's SQL mode instead of NO_ENGINE_SUBSTITUTION (a school's server
#                       set up otherwise, ANSI_QUOTES for one)
#   dbserver.sh stop DIR                           stop the server started in DIR (only when the
#                                                  pid written there is still that server)
#   dbserver.sh ping PORT                          exit 0 when a server answers at 127.0.0.1:PORT
#
# The database "note" exists once it has started. Character set utf8mb4. The SQL mode is not
# strict: a text longer than its column is cut, as the activity tables expect (their CHAR(4) and
# CHAR(6) columns receive marks and grades written with all their decimals).
set -euo pipefail

die() { echo "dbserver: $*" >&2; exit 1; }

mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
[ -x "$mariadbd" ] || die "mariadbd not found (package mariadb-server)"

answers() { mariadb-admin --no-defaults --protocol=TCP -h 127.0.0.1 -P "$1" -u root --connect-timeout=2 ping >/dev/null 2>&1; }
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
    local p
    for _ in $(seq 1 200); do
        p=$((20000 + RANDOM % 30000))
        port_in_use "$p" || { echo "$p"; return; }
    done
    die "no free port found"
}

start() {
    local dir=$1 port=${2:-0} extra=() fresh=0 sqlmode=NO_ENGINE_SUBSTITUTION
    shift; [ $# -gt 0 ] && shift
    for option in "$@"; do
        case "$option" in
        --general-log) extra+=(--general-log=1 --log-output=TABLE) ;;
        --fresh) fresh=1 ;;
        --sql-mode=*) sqlmode=${option#--sql-mode=} ;;
        *) die "unknown option $option" ;;
        esac
    done
    [ "$port" = 0 ] && port=$(free_port)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    stop "$dir" # a server left over from an earlier run in the same folder
    [ "$fresh" = 1 ] && rm -rf "$dir/data"
    local user=()
    [ "$(id -u)" -eq 0 ] && user=(--user=root)

    # Temporary files in the folder: initialisations running at once clash in a shared /tmp.
    mkdir -p "$dir/tmp"
    if [ ! -d "$dir/data/mysql" ]; then
        rm -rf "$dir/data"
        mariadb-install-db --no-defaults "${user[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
            --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
            || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }
    fi

    setsid "$mariadbd" --no-defaults "${user[@]}" --datadir="$dir/data" --bind-address=127.0.0.1 \
        --port="$port" --socket="$dir/mysqld.sock" --pid-file="$dir/mysqld.pid" --tmpdir="$dir/tmp" \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
        --sql-mode="$sqlmode" \
        --log-error="$dir/server.log" "${extra[@]}" >/dev/null 2>&1 &
    local pid=$!
    echo "$pid" >"$dir/pid"
    for _ in $(seq 1 300); do
        if answers "$port"; then
            # Connections over TCP arrive as root@127.0.0.1 (no name resolution): let them in
            # with the same empty password as root@localhost.
            mariadb --no-defaults -u root --socket="$dir/mysqld.sock" -e \
                "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '';
                 GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
                 CREATE DATABASE IF NOT EXISTS note CHARACTER SET utf8mb4;"
            echo "$port" >"$dir/port"
            echo "dbserver: MariaDB answers at 127.0.0.1:$port (data in $dir/data)"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || { tail -20 "$dir/server.log" >&2; die "the server stopped while starting"; }
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    die "the server did not answer in time"
}

# Whether PID is the server of the folder DIR: a mariadbd of ours whose data folder is DIR/data.
# A pid file can outlive its server (a crash, a reboot): its pid may now be anyone's.
server_of() {
    local pid=$1 dir=$2 exe
    [[ "$pid" =~ ^[1-9][0-9]*$ ]] && [ -O "/proc/$pid" ] || return 1
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || return 1
    exe=${exe% (deleted)}
    [ "${exe##*/}" = mariadbd ] || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--datadir=$dir/data"
}

stop() {
    local dir=$1 pid
    [ -f "$dir/pid" ] || return 0
    dir=$(cd "$dir" && pwd)
    pid=$(cat "$dir/pid")
    if server_of "$pid" "$dir"; then
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 150); do
            server_of "$pid" "$dir" || break
            sleep 0.2
        done
        if server_of "$pid" "$dir"; then
            kill -9 "$pid" 2>/dev/null || true
        fi
    fi
    rm -f "$dir/pid" "$dir/port"
}

case "${1:-}" in
start) shift; [ $# -ge 1 ] || die "usage: dbserver.sh start DIR [PORT] [OPTION...]"; start "$@" ;;
stop) shift; [ $# -eq 1 ] || die "usage: dbserver.sh stop DIR"; stop "$1" ;;
ping) shift; answers "${1:-3306}" ;;
*) die "usage: dbserver.sh start DIR [PORT] [OPTION...] | stop DIR | ping PORT" ;;
esac
