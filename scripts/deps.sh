#!/bin/sh
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -eu

PACKAGES="
build-essential
cmake
ninja-build
pkg-config
git
libgtest-dev
libgmock-dev
libbenchmark-dev
libsqlite3-dev
libpugixml-dev
libssl-dev
openssl
ca-certificates
libcurl4-openssl-dev
qt6-base-dev
qt6-translations-l10n
fonts-dejavu-core
python3
python3-aiosmtpd
iproute2
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    echo "Installing:$missing"
    SUDO=""
    if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
fi
