#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback addresses of this machine, for trying Grille
# against a replicated server and for the tests with label "cluster".
#
#   cluster.sh start [DIR]        start three fresh nodes in DIR/node1..3; node 1 bootstraps the
#                                 cluster, nodes 2 and 3 join it (state transfer by rsync)
#   cluster.sh stop [DIR]         stop every node started in DIR
#   cluster.sh stop-node N [DIR]  stop node N (1..3) cleanly; the others go on
#   cluster.sh start-node N [DIR] start node N again; it rejoins and catches up
#   cluster.sh status [DIR]       each node's state and the size of the cluster it sees
#
# DIR defaults to ./cluster. Like the servers of a school, which all listen on port 3306 of their
# own machines, node N listens for clients at 127.0.0.N on one port shared by the three (written to
# DIR/ports; DIR/nodeN/address and DIR/nodeN/port name each node), and on a socket in its folder:
# a client chooses its node by the host alone. Root has an empty password, from the socket and
# from 127.0.0.1. Database "note", utf8mb4, SQL mode NO_ENGINE_SUBSTITUTION. The group
# communication and the state transfers use ports of their own on 127.0.0.1. The cluster is ready
# when it counts three nodes, all Synced.
#
# Run as root, the servers run as the "mysql" user and their folders belong to it: the rsync state
# transfer does not work for a server running as root.
set -euo pipefail

die() { echo "cluster: $*" >&2; exit 1; }

mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
provider=/usr/lib/galera/libgalera_smm.so
[ -x "$mariadbd" ] || die "mariadbd not found (package mariadb-server)"
[ -f "$provider" ] || die "$provider not found (package galera-4)"
command -v rsync >/dev/null || die "rsync not found (package rsync)"

port_in_use() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# Ten distinct free ports: the client port (free at the three addresses), then the group
# communication, incremental and full state transfer ports of each node.
free_ports() {
    local chosen=() p
    while [ ${#chosen[@]} -lt 10 ]; do
        p=$((20000 + RANDOM % 30000))
        port_in_use 127.0.0.1 "$p" && continue
        if [ ${#chosen[@]} -eq 0 ]; then
            port_in_use 127.0.0.2 "$p" && continue
            port_in_use 127.0.0.3 "$p" && continue
        fi
        [[ " ${chosen[*]} " == *" $p "* ]] && continue
        chosen+=("$p")
    done
    echo "${chosen[*]}"
}

server_user=()
if [ "$(id -u)" -eq 0 ]; then
    id mysql >/dev/null 2>&1 || die "no user mysql (package mariadb-server creates it)"
    server_user=(--user=mysql)
fi

# A statement on node N's socket as root.
sql() {
    local node=$1
    shift
    mariadb --no-defaults -u root --socket="$dir/node$node/mysqld.sock" --connect-timeout=2 -N -B -e "$*"
}
status_of() { sql "$1" "SHOW STATUS LIKE '$2'" 2>/dev/null | cut -f2; }
answers() { sql "$1" "SELECT 1" >/dev/null 2>&1; }

pid_of() { cat "$dir/node$1/pid" 2>/dev/null || true; }
running() {
    local pid
    pid=$(pid_of "$1")
    [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# The configuration of node N, from the ports chosen at start.
write_config() {
    local node=$1 ports cp gp ip sp addresses=()
    read -r -a ports <"$dir/allports"
    for n in 1 2 3; do addresses+=("127.0.0.1:${ports[$((n * 3 - 2))]}"); done
    cp=${ports[0]}
    gp=${ports[$((node * 3 - 2))]}
    ip=${ports[$((node * 3 - 1))]}
    sp=${ports[$((node * 3))]}
    local folder="$dir/node$node" address="127.0.0.$node"
    cat >"$folder/my.cnf" <<EOF
[mysqld]
datadir=$folder/data
socket=$folder/mysqld.sock
pid-file=$folder/mysqld.pid
tmpdir=$folder/tmp
log-error=$folder/server.log
bind-address=$address
port=$cp
skip-name-resolve
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
sql-mode=NO_ENGINE_SUBSTITUTION
default-storage-engine=InnoDB
binlog_format=ROW
innodb_autoinc_lock_mode=2
innodb_buffer_pool_size=64M
innodb_log_file_size=16M
innodb_flush_log_at_trx_commit=2
# A read waits until the node has applied every write the cluster committed before it: a teacher
# on one node sees at once what another recorded through another node.
wsrep_sync_wait=1
wsrep_on=ON
wsrep_provider=$provider
wsrep_cluster_name=grille
wsrep_cluster_address=gcomm://$(IFS=,; echo "${addresses[*]}")
wsrep_node_name=node$node
wsrep_node_address=127.0.0.1:$gp
wsrep_node_incoming_address=$address:$cp
wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:$gp;ist.recv_addr=127.0.0.1:$ip;gcache.size=32M"
wsrep_sst_method=rsync
wsrep_sst_receive_address=127.0.0.1:$sp
EOF
    echo "$cp" >"$folder/port"
    echo "$address" >"$folder/address"
}

# Starts node N's server; `first` bootstraps a new cluster.
launch() {
    local node=$1 first=${2:-} extra=()
    [ "$first" = bootstrap ] && extra=(--wsrep-new-cluster)
    local folder="$dir/node$node"
    (cd "$folder" && exec setsid "$mariadbd" --defaults-file="$folder/my.cnf" "${server_user[@]}" "${extra[@]}" \
        </dev/null >/dev/null 2>&1) &
    echo $! >"$folder/pid"
}

# Waits until node N answers and is Synced (at most `seconds`).
wait_synced() {
    local node=$1 seconds=$2 start=$SECONDS
    while [ $((SECONDS - start)) -lt "$seconds" ]; do
        if answers "$node" && [ "$(status_of "$node" wsrep_local_state_comment)" = Synced ]; then
            return 0
        fi
        running "$node" || { tail -30 "$dir/node$node/server.log" >&2; die "node $node stopped while starting"; }
        sleep 0.2
    done
    tail -30 "$dir/node$node/server.log" >&2
    die "node $node was not Synced after ${seconds}s"
}

stop_node() {
    local node=$1 pid
    pid=$(pid_of "$node")
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
        for _ in $(seq 1 300); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/node$node/pid"
    # A server killed during a state transfer can leave its rsync daemon behind.
    if [ -f "$dir/node$node/data/rsync_sst.pid" ]; then
        kill "$(cat "$dir/node$node/data/rsync_sst.pid")" 2>/dev/null || true
    fi
}

start_cluster() {
    local begin=$SECONDS
    stop_cluster
    rm -rf "$dir"/node1 "$dir"/node2 "$dir"/node3
    mkdir -p "$dir"
    free_ports >"$dir/allports"
    for node in 1 2 3; do
        mkdir -p "$dir/node$node/data" "$dir/node$node/tmp"
        write_config "$node"
    done
    if [ ${#server_user[@]} -gt 0 ]; then
        chown -R mysql:mysql "$dir/node1" "$dir/node2" "$dir/node3"
        # The servers must reach their folders through DIR.
        chmod 755 "$dir"
    fi
    # Only the first node needs system tables: the others receive node 1's data folder whole.
    # Its temporary tables go to the node's own folder, away from whatever else uses /tmp.
    mariadb-install-db --no-defaults --datadir="$dir/node1/data" --tmpdir="$dir/node1/tmp" "${server_user[@]}" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
        || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }
    launch 1 bootstrap
    wait_synced 1 60
    # Connections over TCP arrive as root@127.0.0.1: the same empty password as root@localhost.
    # These statements reach the other nodes with the state transfer.
    sql 1 "CREATE USER IF NOT EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '';
           GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
           CREATE DATABASE IF NOT EXISTS note CHARACTER SET utf8mb4;"
    # One joiner at a time: each takes a full copy of a donor's data folder.
    for node in 2 3; do
        launch "$node"
        wait_synced "$node" 90
    done
    local size
    size=$(status_of 1 wsrep_cluster_size)
    [ "$size" = 3 ] || die "the cluster counts $size nodes instead of 3"
    cat "$dir/node1/port" >"$dir/ports"
    echo "cluster: three nodes Synced in $((SECONDS - begin))s at 127.0.0.1, 127.0.0.2 and 127.0.0.3," \
        "port $(cat "$dir/ports") (data in $dir)"
}

stop_cluster() {
    # The last node to stop keeps the most recent state; stopping them in turn keeps it simple.
    for node in 3 2 1; do
        [ -d "$dir/node$node" ] && stop_node "$node"
    done
    rm -f "$dir/ports"
    return 0
}

status() {
    for node in 1 2 3; do
        if running "$node" && answers "$node"; then
            echo "node $node: $(cat "$dir/node$node/address"):$(cat "$dir/node$node/port")," \
                "$(status_of "$node" wsrep_local_state_comment)," \
                "cluster size $(status_of "$node" wsrep_cluster_size)"
        else
            echo "node $node: stopped"
        fi
    done
}

node_arg() {
    case "${1:-}" in
    1 | 2 | 3) ;;
    *) die "the node is 1, 2 or 3" ;;
    esac
}

command=${1:-}
[ $# -gt 0 ] && shift
node=
case "$command" in
stop-node | start-node)
    node_arg "${1:-}"
    node=$1
    shift
    ;;
esac
dir=${1:-cluster}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

case "$command" in
start) start_cluster ;;
stop) stop_cluster ;;
stop-node) stop_node "$node" ;;
start-node)
    [ -f "$dir/node$node/my.cnf" ] || die "no node $node in $dir: start the cluster first"
    running "$node" && die "node $node is running"
    launch "$node"
    wait_synced "$node" 90
    ;;
status) status ;;
*) die "usage: cluster.sh start|stop [DIR] | stop-node N [DIR] | start-node N [DIR] | status [DIR]" ;;
esac
