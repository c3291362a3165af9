#!/bin/sh
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: when everything is present it only checks and returns.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config clang
libgtest-dev libgmock-dev libbenchmark-dev
libboost-dev libboost-filesystem-dev libboost-date-time-dev
libleveldb-dev libevent-dev libsqlite3-dev sqlite3 libzmq3-dev
libsecp256k1-dev libunivalue-dev librandomx-dev
libminiupnpc-dev libnatpmp-dev libqrencode-dev libfmt-dev
qtbase5-dev qttools5-dev qttools5-dev-tools
xvfb x11-utils trayer openbox xdotool imagemagick fonts-dejavu-core
libssl-dev openssl faketime
python3 python3-plyvel python3-base58 python3-ecdsa
python3-zmq
microsocks tor iproute2 curl
desktop-file-utils zbar-tools
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

# Daemons the tests start themselves (tor, only inside a network namespace the
# test creates) must never run as a system service.
stop_services() {
    if dpkg-query -W -f='${Status}\n' tor 2>/dev/null | grep -q "install ok installed"; then
        if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
            $SUDO systemctl disable --now tor.service tor@default.service >/dev/null 2>&1 || true
        fi
        if [ -x /etc/init.d/tor ]; then
            $SUDO /etc/init.d/tor stop >/dev/null 2>&1 || true
            $SUDO update-rc.d tor disable >/dev/null 2>&1 || true
        fi
    fi
}

SUDO=""
if [ "$(id -u)" != "0" ]; then
    SUDO="sudo"
fi

if [ -z "$missing" ]; then
    stop_services
    exit 0
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# A policy-rc.d that forbids starting keeps installed services down; one that
# was already there is left as it was.
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
fi
status=0
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing || status=$?
if [ -n "$own_policy" ]; then
    $SUDO rm -f "$policy"
fi
stop_services
exit $status
