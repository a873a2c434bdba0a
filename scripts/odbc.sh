#!/usr/bin/env bash
# Registers the ODBC drivers the X-ray number tool uses with unixODBC: SQLite3, for the reference
# server's SQLite file (tests and demo), and PostgreSQL Unicode, for a department database on
# PostgreSQL. Safe to run again: it only registers a driver that unixODBC does not know yet; sudo
# only when not root.
set -euo pipefail
if ! command -v odbcinst >/dev/null; then
    echo "odbc.sh: unixodbc must be installed first (scripts/setup.sh)" >&2
    exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# register NAME TEMPLATE: the driver's entry from the template its package ships.
register() {
    local name=$1 template=$2
    if [ ! -f "$template" ]; then
        echo "odbc.sh: $template is missing: its driver package must be installed first (scripts/setup.sh)" >&2
        exit 1
    fi
    if ! odbcinst -q -d -n "$name" >/dev/null 2>&1; then
        local entry
        entry=$(mktemp)
        # Only the driver's own section, so a template with several leaves the others alone.
        awk -v name="[$name]" '/^\[/ { keep = ($0 == name) } keep' "$template" > "$entry"
        $sudo odbcinst -i -d -f "$entry" >/dev/null
        rm -f "$entry"
    fi
    odbcinst -q -d -n "$name" >/dev/null
}

register SQLite3 /usr/share/sqliteodbc/unixodbc.ini
register "PostgreSQL Unicode" /usr/share/psqlodbc/odbcinst.ini.template
