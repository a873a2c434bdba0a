#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run. Safe to run again: it only
# calls apt-get when something is missing, and uses sudo only when not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-serialport-dev
    libqt6sql6-sqlite libqt6sql6-odbc unixodbc libsqliteodbc libssl-dev
    libqt6sql6-psql postgresql odbc-postgresql libsqlite3-dev libpq-dev
    libdcmtk-dev dcmtk
    xvfb xauth imagemagick openbox x11-utils
    pulseaudio pulseaudio-utils sox socat openssl
    poppler-utils fonts-liberation fonts-urw-base35
    rsyslog
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The X-ray number tool reaches the database over ODBC: the SQLite3 and PostgreSQL drivers must be
# registered.
bash "$(dirname "$0")/odbc.sh"
