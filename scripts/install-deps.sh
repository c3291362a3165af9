#!/bin/sh
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config clang
libgtest-dev libgmock-dev libbenchmark-dev
libboost-dev libboost-filesystem-dev libboost-date-time-dev
libleveldb-dev libevent-dev libsqlite3-dev libzmq3-dev
libsecp256k1-dev libunivalue-dev librandomx-dev
libminiupnpc-dev libnatpmp-dev libqrencode-dev libfmt-dev
qtbase5-dev qttools5-dev qttools5-dev-tools
libssl-dev openssl
python3 python3-plyvel python3-base58
microsocks curl
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" != "0" ]; then
    SUDO="sudo"
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
