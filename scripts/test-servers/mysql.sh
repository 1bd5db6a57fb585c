#!/usr/bin/env bash
# A throwaway MariaDB server for the integration tests.
#   mysql.sh start STATE_DIR   new data folder in STATE_DIR, 127.0.0.1 on a free port;
#                              prints only `export DB_TEST_MYSQL_*=...` lines on stdout
#   mysql.sh stop STATE_DIR    stops the server and removes STATE_DIR
# A second server offers TLS (self-signed certificate; DB_TEST_MYSQL_TLS=0 skips it)
# and its port is exported as DB_TEST_MYSQL_TLS_PORT.
# Works as root (the server then runs as root) and as an ordinary user.
set -euo pipefail

cmd=${1:?usage: mysql.sh start|stop STATE_DIR}
state=${2:?usage: mysql.sh start|stop STATE_DIR}

log() { echo "mysql.sh: $*" >&2; }

find_bin() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return 0; fi
    for dir in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
      if [ -x "$dir/$name" ]; then echo "$dir/$name"; return 0; fi
    done
  done
  log "none of $* found; install mariadb-server (scripts/install-deps.sh)"
  return 1
}

port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

random_secret() { head -c 18 /dev/urandom | base64 | tr -d '/+=' ; }

# Stops the servers whose pid files are in the given folders and waits until they are gone.
stop_instances() {
  local dir pid pids=()
  for dir in "$@"; do
    [ -f "$dir/mysqld.pid" ] || continue
    pid=$(cat "$dir/mysqld.pid" 2>/dev/null || true)
    rm -f "$dir/mysqld.pid"
    if [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; then pids+=("$pid"); fi
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      log "server $pid did not stop in 10 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

# The system tables, made once and copied for each server: bootstrapping is the slow part.
make_template() {
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then run_as=(--user=root); fi
  "$install_db" --no-defaults "${run_as[@]}" --datadir="$state/template" \
    --auth-root-authentication-method=normal --skip-test-db \
    >"$state/install.log" 2>&1 || { log "mariadb-install-db failed:"; cat "$state/install.log" >&2; return 1; }
}

# start_instance DIR [extra server options...]: copies the template to DIR/data and starts the
# server on a free port; prints the port.
start_instance() {
  local dir=$1; shift
  local run_as=() port pid
  mkdir -p "$dir/tmp"
  chmod 700 "$dir"
  if [ "$(id -u)" -eq 0 ]; then run_as=(--user=root); fi
  cp -a "$state/template" "$dir/data"

  for _ in $(seq 1 20); do
    port=$((20000 + RANDOM % 40000))
    port_busy "$port" && continue
    "$server" --no-defaults "${run_as[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
      --bind-address=127.0.0.1 --port="$port" --socket="$dir/mysqld.sock" \
      --pid-file="$dir/mysqld.pid" --log-error="$dir/error.log" --skip-name-resolve \
      --innodb-buffer-pool-size=32M --innodb-log-file-size=16M --max-connections=100 \
      --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --sync-binlog=0 \
      "$@" </dev/null >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      if "$admin" --no-defaults --socket="$dir/mysqld.sock" --user=root ping >/dev/null 2>&1; then
        echo "$pid" >"$dir/mysqld.pid"
        echo "$port"
        return 0
      fi
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if grep -q "Address already in use" "$dir/error.log" 2>/dev/null; then
      log "port $port was taken; trying another"
      : >"$dir/error.log"
      continue
    fi
    log "the server did not start; its log:"
    cat "$dir/error.log" >&2 || true
    return 1
  done
  log "no free port found"
  return 1
}

# Root keeps only its socket account, with a random password nobody is told.
lock_root() {
  echo "DELETE FROM mysql.global_priv WHERE User = 'root' AND Host <> 'localhost';"
  echo "FLUSH PRIVILEGES;"
  echo "ALTER USER 'root'@'localhost' IDENTIFIED BY '$(random_secret)';"
}

client_sql() {
  "$client" --no-defaults --socket="$1/mysqld.sock" --user=root --batch
}

case "$cmd" in
  start)
    server=$(find_bin mariadbd mysqld)
    install_db=$(find_bin mariadb-install-db mysql_install_db)
    admin=$(find_bin mariadb-admin mysqladmin)
    client=$(find_bin mariadb mysql)

    # A stale server from an earlier run must not block this one.
    "$0" stop "$state" >/dev/null 2>&1 || true
    mkdir -p "$state"
    state=$(cd "$state" && pwd)

    user=dbc_test
    database=dbc_test
    password=$(random_secret)

    make_template
    port=$(start_instance "$state/main")
    # The test user may also create scratch databases named dbc_test_*.
    client_sql "$state/main" <<SQL
CREATE DATABASE $database CHARACTER SET utf8mb4;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL ON \`dbc\\_test%\`.* TO '$user'@'127.0.0.1';
GRANT ALL ON \`dbc\\_test%\`.* TO '$user'@'localhost';
$(lock_root)
SQL
    log "MariaDB ready on 127.0.0.1:$port (data in $state/main)"
    echo "export DB_TEST_MYSQL_HOST=127.0.0.1"
    echo "export DB_TEST_MYSQL_PORT=$port"
    echo "export DB_TEST_MYSQL_USER=$user"
    echo "export DB_TEST_MYSQL_PASSWORD='$password'"
    echo "export DB_TEST_MYSQL_DATABASE=$database"

    if [ "${DB_TEST_MYSQL_TLS:-1}" = 1 ]; then
      openssl=$(find_bin openssl)
      mkdir -p "$state/tls"
      "$openssl" req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
        -keyout "$state/tls/key.pem" -out "$state/tls/cert.pem" >/dev/null 2>&1
      tls_port=$(start_instance "$state/tls" --ssl-cert="$state/tls/cert.pem" --ssl-key="$state/tls/key.pem")
      client_sql "$state/tls" <<SQL
CREATE DATABASE $database CHARACTER SET utf8mb4;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON \`dbc\\_test%\`.* TO '$user'@'127.0.0.1';
$(lock_root)
SQL
      log "MariaDB with TLS ready on 127.0.0.1:$tls_port"
      echo "export DB_TEST_MYSQL_TLS_PORT=$tls_port"
    fi
    ;;
  stop)
    [ -d "$state" ] || exit 0
    stop_instances "$state/main" "$state/tls"
    rm -rf "$state"
    ;;
  *)
    log "unknown command $cmd (start or stop)"
    exit 2
    ;;
esac
