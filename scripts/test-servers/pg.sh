#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the integration tests.
#   pg.sh start STATE_DIR   initdb, start on 127.0.0.1 at a free port, print `export NAME=value` lines
#   pg.sh stop STATE_DIR    stop the server and remove its data
# Roles: DB_TEST_PG_USER (password, owns the test database), DB_TEST_PG_TLS_USER (may connect
# only over TLS), DB_TEST_PG_PLAIN_USER (may connect only without TLS). Passwords are random per start.
# DB_TEST_PG_ASCII_DATABASE is an SQL_ASCII database: it hands out bytes that are not UTF-8.
# Everything except the export lines goes to stderr or to STATE_DIR/server.log.
set -euo pipefail

bindir=${DB_TEST_PG_BINDIR:-/usr/lib/postgresql/15/bin}
cmd=${1:?usage: pg.sh start|stop STATE_DIR}
state=${2:?usage: pg.sh start|stop STATE_DIR}

log() { echo "pg.sh: $*" >&2; }

# As root the server must run as the postgres system user; otherwise as ourselves.
as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

# Where the cluster lives: STATE_DIR/cluster, or a private folder under /tmp when the
# postgres user cannot reach STATE_DIR (a checkout below a private home, for example).
cluster_dir() {
  if [ -f "$state/cluster-location" ]; then
    cat "$state/cluster-location"
  else
    echo "$state/cluster"
  fi
}

stop_server() {
  [ -d "$state" ] || return 0
  local dir
  dir=$(cluster_dir)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_server "$bindir/pg_ctl" stop -D "$dir/data" -m immediate -w >&2 2>&1 || {
      # pg_ctl refuses when the data folder is damaged; the pid file still names the server.
      local pid
      pid=$(head -n 1 "$dir/data/postmaster.pid" 2>/dev/null || true)
      if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -QUIT "$pid" 2>/dev/null || true
        sleep 1
      fi
    }
  fi
  rm -rf "$dir"
  rm -rf "$state"
}

port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! port_in_use "$port"; then
      echo "$port"
      return 0
    fi
  done
  log "no free port found"
  return 1
}

random_secret() { openssl rand -hex 16; }

start_server() {
  stop_server
  mkdir -p "$state"
  state=$(cd "$state" && pwd)
  local dir="$state/cluster"
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$dir"
    chown postgres: "$dir"
    if ! runuser -u postgres -- test -w "$dir"; then
      rm -rf "$dir"
      dir=$(mktemp -d /tmp/dbc-test-pg.XXXXXX)
      chown postgres: "$dir"
      echo "$dir" > "$state/cluster-location"
    fi
  else
    mkdir -p "$dir"
  fi
  chmod 700 "$dir"

  local user_pw tls_pw plain_pw
  user_pw=$(random_secret)
  tls_pw=$(random_secret)
  plain_pw=$(random_secret)

  # The socket lives in the private cluster folder (mode 700), so trust on it reaches no one else.
  as_server "$bindir/initdb" -D "$dir/data" -U postgres \
    --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    return 1
  }

  # Self-signed certificate for the TLS-only role; libpq's default mode does not verify it.
  as_server openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -keyout "$dir/data/server.key" -out "$dir/data/server.crt" >/dev/null 2>&1
  as_server chmod 600 "$dir/data/server.key"

  cat > "$dir/hba.conf.tmp" <<EOF
local     all  all        trust
hostssl   all  dbc_tls    127.0.0.1/32  scram-sha-256
hostnossl all  dbc_tls    127.0.0.1/32  reject
hostnossl all  dbc_plain  127.0.0.1/32  scram-sha-256
hostssl   all  dbc_plain  127.0.0.1/32  reject
host      all  all        127.0.0.1/32  scram-sha-256
EOF
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/hba.conf.tmp"
  as_server cp "$dir/hba.conf.tmp" "$dir/data/pg_hba.conf"
  rm -f "$dir/hba.conf.tmp"

  local port started=0
  for _ in 1 2 3 4 5; do
    port=$(free_port)
    if as_server "$bindir/pg_ctl" start -D "$dir/data" -w -t 60 -l "$dir/server.log" \
      -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$dir -c ssl=on -c fsync=off -c max_connections=40" \
      >&2; then
      started=1
      break
    fi
    log "start on port $port failed, trying another"
  done
  if [ "$started" -ne 1 ]; then
    cat "$dir/server.log" >&2 || true
    return 1
  fi

  # Roles and the test database, over the private socket as the cluster's superuser.
  as_server "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres >&2 <<EOF
CREATE ROLE dbc_test LOGIN PASSWORD '$user_pw';
CREATE ROLE dbc_tls LOGIN PASSWORD '$tls_pw';
CREATE ROLE dbc_plain LOGIN PASSWORD '$plain_pw';
CREATE DATABASE dbc_test OWNER dbc_test;
CREATE DATABASE dbc_test_ascii OWNER dbc_test ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0;
EOF

  echo "export DB_TEST_PG_HOST=127.0.0.1"
  echo "export DB_TEST_PG_PORT=$port"
  echo "export DB_TEST_PG_USER=dbc_test"
  echo "export DB_TEST_PG_PASSWORD=$user_pw"
  echo "export DB_TEST_PG_DATABASE=dbc_test"
  echo "export DB_TEST_PG_ASCII_DATABASE=dbc_test_ascii"
  echo "export DB_TEST_PG_TLS_USER=dbc_tls"
  echo "export DB_TEST_PG_TLS_PASSWORD=$tls_pw"
  echo "export DB_TEST_PG_PLAIN_USER=dbc_plain"
  echo "export DB_TEST_PG_PLAIN_PASSWORD=$plain_pw"
}

case "$cmd" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "usage: pg.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
