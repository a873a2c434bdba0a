#!/usr/bin/env bash
# A throw-away PostgreSQL cluster of the tests' own, so the server's tests run on PostgreSQL as well
# as on SQLite without touching any cluster of the machine: initdb into a temporary folder, the
# server listening only on a unix socket in that folder (no TCP port to collide with), ending with
# the folder.
#
#   eval "$(bash scripts/pg-test-server.sh start)"   # exports ZEL_TEST_PG and ZEL_PG_DIR
#   bash scripts/pg-test-server.sh stop               # ends the cluster that start began
#
# PostgreSQL refuses to run as root, so under root (as in CI) the cluster belongs to the user
# "zeltest", created when missing; otherwise to the current user. ZEL_TEST_PG is the URL of the
# cluster's maintenance database for that user; the tests create a fresh database per test from it.
# Where the cluster cannot start, it says why on standard error and exports nothing: the tests on
# PostgreSQL then report themselves as skipped.
set -euo pipefail

pg_bin() {
    local dir
    for dir in /usr/lib/postgresql/*/bin; do
        [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] && { echo "$dir"; return 0; }
    done
    return 1
}

# Runs a command as the cluster's owner.
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$owner" -- "$@"
    else
        "$@"
    fi
}

start() {
    local bin
    if ! bin=$(pg_bin); then
        echo "pg-test-server: PostgreSQL is not installed (scripts/setup.sh installs it);" \
             "the tests on PostgreSQL will be skipped" >&2
        return 0
    fi
    owner=$(id -un)
    if [ "$(id -u)" -eq 0 ]; then
        owner=zeltest
        if ! id -u "$owner" >/dev/null 2>&1; then
            useradd --system --no-create-home --shell /usr/sbin/nologin "$owner"
        fi
    fi
    local dir
    dir=$(mktemp -d "${TMPDIR:-/tmp}/zel-pg.XXXXXX")
    chmod 755 "$dir"
    mkdir "$dir/data" "$dir/socket"
    [ "$(id -u)" -eq 0 ] && chown "$owner" "$dir" "$dir/data" "$dir/socket"
    # Every client on the socket may connect as any user: the folder is the test's own. The
    # cluster sorts by a language's rules (ICU, English) as a hospital's cluster would, so a
    # statement that leans on the database's default collation instead of the schema's shows.
    if ! as_owner "$bin/initdb" -D "$dir/data" -U "$owner" --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
            --locale-provider=icu --icu-locale=en-US >"$dir/initdb.log" 2>&1; then
        echo "pg-test-server: initdb failed; the tests on PostgreSQL will be skipped. Its output:" >&2
        sed 's/^/    /' "$dir/initdb.log" >&2 || true
        rm -rf "$dir"
        return 0
    fi
    # A test cluster: nothing needs to survive a crash of the machine, so no flushes to disk.
    cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir/socket'
max_connections = 400
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 64MB
CONF
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null 2>&1; then
        echo "pg-test-server: the PostgreSQL server did not start; the tests on PostgreSQL will be skipped." \
             "Its log:" >&2
        sed 's/^/    /' "$dir/server.log" >&2 || true
        as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
        rm -rf "$dir"
        return 0
    fi
    echo "$owner" > "$dir/owner"
    echo "$bin" > "$dir/bin"
    local socket
    socket=$(printf '%s' "$dir/socket" | sed 's:/:%2F:g')
    echo "pg-test-server: PostgreSQL ready on the socket in $dir/socket (user $owner)" >&2
    echo "export ZEL_TEST_PG=postgresql://$owner@$socket/postgres ZEL_PG_DIR=$dir"
}

stop() {
    local dir="${ZEL_PG_DIR:-}"
    [ -n "$dir" ] && [ -f "$dir/owner" ] || return 0
    owner=$(cat "$dir/owner")
    as_owner "$(cat "$dir/bin")/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}

case "${1:-}" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
