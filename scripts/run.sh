#!/usr/bin/env bash
# Sets up, builds and starts the demo: the reference department server with a seeded database in
# demo/, and the client with the application folder demo/client whose Client.ini points at it, the
# two speaking TLS with certificates of a throw-away department CA in demo/tls.
# Without a display, run it under a virtual one:  xvfb-run -a bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found. Start the demo under a virtual display with:"
    echo "    xvfb-run -a bash scripts/run.sh"
    exit 1
fi

demo="$PWD/demo"
client="$demo/client"
mkdir -p "$client"
seed=()
[ -f "$demo/department.sqlite" ] || seed=(--seed demo)

# The demo runs as a department should: TLS on both ports, and only workstations whose certificate
# the department CA signed get in. A throw-away CA, the server's certificate (for 127.0.0.1 and
# localhost) and the workstation's, made once in demo/tls and made anew when one has run out.
tls="$demo/tls"
mkdir -p "$tls"
valid() { [ -f "$1" ] && openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1; }
certify() { # name, common name, extensions
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/$1.key" \
        -out "$tls/$1.csr" -subj "/CN=$2" 2>/dev/null
    printf '%s\n' "$3" > "$tls/$1.ext"
    openssl x509 -req -in "$tls/$1.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
        -days 365 -extfile "$tls/$1.ext" -out "$tls/$1.pem" 2>/dev/null
    rm -f "$tls/$1.csr" "$tls/$1.ext"
}
if ! valid "$tls/ca.pem" || ! valid "$tls/server.pem" || ! valid "$tls/workstation.pem"; then
    echo "Making the demo department's CA and certificates in demo/tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tls/ca.key" \
        -out "$tls/ca.pem" -days 730 -subj "/CN=Demo Department CA" 2>/dev/null
    certify server zelserver $'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost'
    certify workstation "$(hostname)" 'basicConstraints=CA:FALSE'
    chmod 600 "$tls"/*.key
fi
cp "$tls/ca.pem" "$client/DepartmentCA.pem"
cp "$tls/workstation.pem" "$client/Workstation.pem"
install -m 600 "$tls/workstation.key" "$client/Workstation.key"
printf 'TLS=yes\r\n' > "$client/Tls.ini"

build/server/zelserver --db "$demo/department.sqlite" --port 0 --logon-port 0 --files "$demo/files" \
    --tls-certificate "$tls/server.pem" --tls-key "$tls/server.key" --tls-ca "$tls/ca.pem" \
    --require-tls --require-client-certificates --require-logon yes \
    "${seed[@]}" > "$demo/server.ports" 2> "$demo/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
    grep -q '^logon port' "$demo/server.ports" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$demo/server.log"; exit 1; }
    sleep 0.1
done
command_port=$(sed -n 's/^command port //p' "$demo/server.ports")
logon_port=$(sed -n 's/^logon port //p' "$demo/server.ports")

# Client.ini: server, port, connection and command time-outs, logon port, appointment system,
# second server and port.
printf '127.0.0.1\r\n%s\r\n10\r\n30\r\n%s\r\n1\r\n\r\n0\r\n' "$command_port" "$logon_port" > "$client/Client.ini"
# XRayPool.ini: the X-ray number tool reaches the demo database over ODBC (the SQLite3 driver).
printf 'Connection=DRIVER={SQLite3};Database=%s;Timeout=10000\r\n' "$demo/department.sqlite" > "$client/XRayPool.ini"
for f in Rasse.ini Schedule.ini Recorder.ini; do
    [ -f "$client/$f" ] || cp "scripts/demo-files/$f" "$client/$f"
done

cat <<INFO
ZelServer on 127.0.0.1:$command_port, LogonServer on port $logon_port (database: demo/department.sqlite)
Both over TLS only, for workstations with a certificate of the demo department CA (demo/tls).
Demo users (user / password):
    admin / zeladmin   both rights (utilities and statistics)
    stats / zelstats   statistics only
    clerk / zelclerk   no rights
    newbie (empty)     must set a password at the first login
INFO

ZEL_APP_DIR="$client" build/src/zelclient "$@"
