#!/usr/bin/python3
"""The README's commands, run as a user runs them on a fresh clone.

Every ```sh block of README.md is run in order, as one bash session (a user's
terminal), in a stand-in for a clone: a temporary directory with the project's
scripts and share/ and a build/ holding the zelnod under test, linked. A line
that starts ./scripts/run.sh gets a terminal of its own: it runs in the
background, and the session goes on once that node logs "Done loading". The
only change to the text is the ports: the README's default ones are replaced by
free ones, and the first node, which the README starts without port options, is
given its ports in run-data/zelno.conf (so only 127.0.0.1 and the test's own
ports and data directories are used). Any failing command fails the test; the
nodes the README starts must have been stopped by it and exit cleanly. When a
node could not bind a drawn port because another program took it between the
draw and the start, the README runs again on fresh ports (three runs at most).

After the README, on the data it left: a start without the README's option
(its line taken out of zelno.conf) exits with an error that names the option
and advises no -reindex; its rpc helper with no node running fails at once,
and says that no node answers where a stale cookie is left; a plain
./scripts/run.sh (the README's first command, the option back in place) loads
the whole chain, with the same height and tip, and the walk-through's wallets;
the rpc helper reaches a wallet whose name holds a space, and says what
happened at a port where nothing listens while the node runs, at the node's
P2P port and at a port curl cannot make a URL of; and a new node without the
option says why it refuses that chain.

Then the README is walked through a second time on that data, as a reader
coming back runs it in a terminal, where a failing command does not end the
session: only its createwallet commands may fail (the wallets exist). After
its nodes stopped, every wallet file passes SQLite's integrity check, and a
third plain start loads every wallet of the start-up list.

The README's first lines are checked too: exactly the two set-up commands."""

import os
import re
import signal
import subprocess
import sys
import time

from test_framework.framework import ZelnoTestFramework
from test_framework.util import TestFailure, free_loopback_port

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(REPO, "README.md")
# The ports the README uses: the first node's RPC and P2P (its defaults), the second node's.
README_PORTS = ("18443", "18444", "18453", "18454", "18455")
# The ports of the node the test starts after the README, without its option.
AFTER_PORTS = ("18463", "18464", "18465", "18466")
SETUP = ["./scripts/run.sh", "./scripts/test.sh"]
# Runs of the README when a port drawn for it was taken by another program first.
ATTEMPTS = 3


def port_taken(text, ports):
    """The drawn port a node could not bind because it was taken, if text says so."""
    for port in ports:
        if re.search(rf"Binding RPC on address 127\.0\.0\.1 port {port} failed|"
                     rf"Unable to bind to 127\.0\.0\.1:{port} on this computer", text):
            return port
    return None

# Prepended to the README's commands: starts a node "in another terminal".
PRELUDE = r"""
set -eo pipefail
__nodes=0
__start_node() {
    __nodes=$((__nodes + 1))
    local out="$ZELNO_README_LOGS/node$__nodes.out"
    "$@" >"$out" 2>&1 </dev/null &
    local pid=$!
    echo "$pid" >>"$ZELNO_README_LOGS/pids"
    local waited=0
    until grep -q "init message: Done loading" "$out"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the node of '$*' exited during start-up:" >&2
            cat "$out" >&2
            return 1
        fi
        if [ "$waited" -ge "$ZELNO_README_START_LIMIT" ]; then
            echo "the node of '$*' did not finish loading" >&2
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
}
"""

# Put before the README's last block, which stops the nodes: the chain it made.
CAPTURE = r"""
__tip=$(rpc getbestblockhash)
__height=$(rpc getblockcount)
"""

# Run after the README, on the data it left, as its reader would go on: a start
# without the option exits at once, naming it, and changes nothing; the rpc
# helper before any node runs fails at once with a sentence; the README's first
# command, a plain
# ./scripts/run.sh, then loads the whole chain; a new node without the option
# logs why it refuses that chain, naming the rule and the height.
AFTER = r"""
: >"$ZELNO_README_LOGS/pids"
__conf="$ZELNO_README_LOGS/zelno.conf"
__refused="$ZELNO_README_LOGS/without-option.out"
cp run-data/zelno.conf "$__conf"
grep -vx 'testactivationheight=randomx@1' "$__conf" >run-data/zelno.conf
# Bounded: a start that loads the chain instead runs until it is stopped.
__rc=0
timeout "$((ZELNO_README_START_LIMIT / 10))" ./scripts/run.sh >"$__refused" 2>&1 </dev/null || __rc=$?
cp "$__conf" run-data/zelno.conf
if [ "$__rc" -ne 1 ]; then
    echo "a start without the option ended with $__rc, not 1:" >&2
    tail -n 30 "$__refused" >&2
    exit 1
fi
if ! grep -q "^Error: The stored chain was made with other activation heights than this start's: -testactivationheight=randomx@1 (" "$__refused"; then
    echo "a start without the option did not name it:" >&2
    tail -n 30 "$__refused" >&2
    exit 1
fi
if grep -q -- "-reindex\|Corrupted block database" "$__refused"; then
    echo "a start without the option advised a rebuild:" >&2
    grep -- "-reindex\|Corrupted" "$__refused" >&2
    exit 1
fi
__started=$(date +%s)
if __out=$(rpc getblockcount 2>&1 </dev/null); then
    echo "rpc answered with no node running: $__out" >&2
    exit 1
fi
case "$__out" in
*"no cookie"*"yet"*) ;;
*) echo "rpc with no cookie said: $__out" >&2; exit 1 ;;
esac
if [ $(($(date +%s) - __started)) -gt 10 ]; then
    echo "rpc with no cookie waited" >&2
    exit 1
fi
# A cookie left by a node that is gone (killed, say): no node answers, said as such.
printf '__cookie__:0123\n' >run-data/regtest/.cookie
if __out=$(rpc getblockcount 2>&1 </dev/null); then
    echo "rpc answered with a stale cookie and no node running: $__out" >&2
    exit 1
fi
case "$__out" in
*"no node answers at 127.0.0.1:"*"left from a node that has stopped"*) ;;
*) echo "rpc with a stale cookie said: $__out" >&2; exit 1 ;;
esac
rm run-data/regtest/.cookie
./scripts/run.sh
[ "$(rpc getblockcount)" = "$__height" ] || { echo "the plain start's chain is $(rpc getblockcount) high, not $__height" >&2; exit 1; }
[ "$(rpc getbestblockhash)" = "$__tip" ] || { echo "the plain start has another tip" >&2; exit 1; }
# The walk-through's wallets are back after the plain restart, with their coins.
__wallets=$(rpc listwallets | python3 -c 'import json, sys; print(" ".join(sorted(json.load(sys.stdin))))')
[ "$__wallets" = "friend $restored mywallet" ] || { echo "the plain start loaded the wallets [$__wallets]" >&2; exit 1; }
rpc getbalances '[]' /wallet/friend | python3 -c 'import json, sys; sys.exit(json.load(sys.stdin)["mine"]["trusted"] <= 0)' \
    || { echo "the restarted friend wallet has no coins" >&2; exit 1; }
# A wallet name with a space reaches its wallet: the helper encodes the path.
rpc createwallet '["my wallet"]' >/dev/null
[ "$(rpc getwalletinfo '[]' '/wallet/my wallet' | python3 -c 'import json, sys; print(json.load(sys.stdin)["walletname"])')" = "my wallet" ] \
    || { echo "the helper did not reach the wallet 'my wallet'" >&2; exit 1; }
# Where curl reaches no node while the node runs, the helper says what happened
# (each text after the port must be in what it says), never that the node stopped.
__said() {
    local out port=$1 text
    shift
    if out=$(rpc_node run-data "$port" getblockcount 2>&1 </dev/null); then
        echo "rpc at port '$port' answered: $out" >&2
        return 1
    fi
    for text in "$@" "!left from a node that has stopped"; do
        case "$text" in
        !*) [[ "$out" != *"${text#!}"* ]] ;;
        *) [[ "$out" == *"$text"* ]] ;;
        esac || { echo "rpc at port '$port' said: $out" >&2; return 1; }
    done
}
__said 18466 "no node answers at 127.0.0.1:18466 (connection refused), but the node of run-data runs (process " \
    "): is 18466 its RPC port?"
__said 18444 "closed the connection without an HTTP answer: is 18444 the node's RPC port (not its P2P port)?"
__said "18443 " "curl cannot make a URL of http://127.0.0.1:18443 / (malformed; nothing was sent)"
# More RandomX blocks: on regtest's easy target a RandomX block meets the double
# SHA-256 one half of the time, so a node without the option refuses one of them.
rpc generatetoaddress "[20, \"$addr\", 1000000, \"randomx\"]" >/dev/null
mkdir -p run-data/third
__start_node ./scripts/run.sh -datadir="$PWD/run-data/third" -port=18464 -rpcport=18463 -bind=127.0.0.1:18465=onion -addnode=127.0.0.1:18444
__waited=0
until grep -Eq "Refused the headers of peer=[0-9]+ at height 1[0-2][0-9]: high-hash" run-data/third/regtest/debug.log; do
    if [ "$__waited" -ge "$ZELNO_README_START_LIMIT" ]; then
        echo "a node without the option did not log why it refused the chain:" >&2
        grep -i "peer\|connect" run-data/third/regtest/debug.log | tail -n 20 >&2
        exit 1
    fi
    sleep 0.1
    __waited=$((__waited + 1))
done
rpc_node run-data/third 18463 stop
rpc stop
"""

# Appended: the README stops its nodes; each must end, with exit code 0.
POSTLUDE = r"""
for __pid in $(cat "$ZELNO_README_LOGS/pids" 2>/dev/null); do
    __rc=0
    wait "$__pid" || __rc=$?
    if [ "$__rc" -ne 0 ]; then
        echo "node $__pid exited with $__rc" >&2
        exit 1
    fi
done
"""


# Run after AFTER: the README's commands a second time, as in a terminal, where
# a failing command does not end the session; the line of each failing command
# is noted (the trap runs at the top level, where LINENO is the walk's line).
SECOND_WALK_START = r"""
: >"$ZELNO_README_LOGS/pids"
__first_restored=$restored
__failures="$ZELNO_README_LOGS/second-walk-failures"
: >"$__failures"
set +e
trap 'sed -n "${LINENO}p" "$0" >>"$__failures"' ERR
"""

SECOND_WALK_END = r"""
trap - ERR
set -e
"""

# After the second walk's nodes stopped: every wallet file is sound, only its
# createwallet commands failed, and a third plain start loads the start-up list.
CHECK_WALLETS = r"""
python3 - "$__first_restored" "$restored" <<'EOF'
import pathlib, sqlite3, sys
wallets = pathlib.Path("run-data/regtest/wallets")
files = sorted(pathlib.Path("run-data").rglob("wallet.dat")) + sorted(pathlib.Path("run-data/backups").glob("*.dat"))
for name in ["mywallet", "friend", "my wallet"] + sys.argv[1:]:
    if wallets / name / "wallet.dat" not in files:
        sys.exit(f"no wallet file of {name!r} among {[str(f) for f in files]}")
for f in files:
    db = sqlite3.connect(f"file:{f}?mode=ro", uri=True)
    try:
        faults = [row[0] for row in db.execute("PRAGMA integrity_check")]
    finally:
        db.close()
    if faults != ["ok"]:
        sys.exit(f"{f} is damaged: {faults[:5]}")
EOF
if grep -v "^rpc createwallet " "$__failures" >&2 || [ "$(grep -c "^rpc createwallet " "$__failures")" -ne 2 ]; then
    echo "the second walk's failing commands were not its two createwallet ones:" >&2
    cat "$__failures" >&2
    exit 1
fi
[ "$__first_restored" != "$restored" ] || { echo "both walks restored into $restored" >&2; exit 1; }
: >"$ZELNO_README_LOGS/pids"
./scripts/run.sh
__wallets=$(rpc listwallets | python3 -c 'import json, sys; print(" ".join(sorted(json.load(sys.stdin))))')
[ "$__wallets" = "friend $__first_restored $restored mywallet" ] || { echo "the third start loaded the wallets [$__wallets]" >&2; exit 1; }
for __name in "$__first_restored" "$restored"; do
    rpc getbalances '[]' "/wallet/$__name" | python3 -c 'import json, sys; sys.exit(json.load(sys.stdin)["mine"]["trusted"] <= 0)' \
        || { echo "the restored wallet $__name has no coins" >&2; exit 1; }
done
rpc stop
"""


def sh_blocks(text):
    return re.findall(r"^```sh\n(.*?)^```$", text, flags=re.M | re.S)


def first_block(text):
    """The indented lines after the title: the README's first commands."""
    lines = text.splitlines()
    if not lines or not lines[0].startswith("# "):
        raise TestFailure("the README does not start with its title")
    block = []
    for line in lines[1:]:
        if not line.strip():
            if block:
                break
            continue
        if not line.startswith("    "):
            break
        block.append(line.strip())
    return block


class ReadmeTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 0

    def setup_network(self):
        pass

    def run_test(self):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        if first_block(text) != SETUP:
            raise TestFailure(f"the README's first lines are {first_block(text)!r}, not {SETUP!r}")
        blocks = sh_blocks(text)
        if not blocks:
            raise TestFailure("no ```sh block in the README")

        for attempt in range(1, ATTEMPTS + 1):
            ports, logs, run = self.run_readme(blocks, attempt)
            if run.returncode == 0:
                break
            self.end_nodes(logs)
            outputs = self.node_outputs(logs)
            taken = port_taken(run.stderr + outputs, list(ports.values()))
            if taken and attempt < ATTEMPTS:
                # Another program on the machine bound a port drawn for the README
                # first: the README is run again on fresh ports, in a fresh tree.
                print(f"attempt {attempt}: port {taken} was taken before a node bound it; again", flush=True)
                continue
            raise TestFailure(f"the README's commands failed ({run.returncode}):\n--- output\n{run.stdout}\n"
                              f"--- errors\n{run.stderr}\n{outputs}")

        # What run.sh printed names the port each node really listens on (from
        # zelno.conf for the first, from -rpcport for the second).
        for index, port in ((1, ports["18443"]), (2, ports["18453"])):
            with open(os.path.join(logs, f"node{index}.out"), encoding="utf-8", errors="replace") as f:
                out = f.read()
            if not re.search(rf"^  curl .* http://127\.0\.0\.1:{port}/$", out, flags=re.M):
                raise TestFailure(f"node{index}: no curl line with port {port}:\n{out[:1000]}")
        print(run.stdout)

    def run_readme(self, blocks, attempt):
        """Runs the README's blocks and the checks after them once, on ports drawn
        for this attempt; returns the drawn ports, the logs folder and the run."""
        ports = {p: str(free_loopback_port()) for p in README_PORTS}
        if "rpc stop" not in blocks[-1]:
            raise TestFailure("the README's last block does not stop its node")
        after = AFTER
        after_ports = {p: str(free_loopback_port()) for p in AFTER_PORTS}
        for readme_port, port in list(ports.items()) + list(after_ports.items()):
            after = re.sub(rf"\b{readme_port}\b", port, after)
        after = re.sub(r"^(\s*)(\./scripts/run\.sh)$", r"\1__start_node \2", after, flags=re.M)
        check = re.sub(r"^(\s*)(\./scripts/run\.sh)$", r"\1__start_node \2", CHECK_WALLETS, flags=re.M)
        for readme_port, port in ports.items():
            check = re.sub(rf"\b{readme_port}\b", port, check)
        commands = "\n".join(blocks[:-1] + [CAPTURE, blocks[-1]])
        for readme_port, port in ports.items():
            commands = re.sub(rf"\b{readme_port}\b", port, commands)
        commands = re.sub(r"^(\s*)(\./scripts/run\.sh\b)", r"\1__start_node \2", commands, flags=re.M)

        tree = os.path.join(self.tmpdir, f"clone{attempt}")
        logs = os.path.join(self.tmpdir, f"logs{attempt}")
        os.makedirs(os.path.join(tree, "build", "src"))
        os.makedirs(os.path.join(tree, "run-data"))
        os.makedirs(logs)
        for name in ("scripts", "share"):
            os.symlink(os.path.join(REPO, name), os.path.join(tree, name))
        os.symlink(os.path.abspath(self.options.zelnod), os.path.join(tree, "build", "src", "zelnod"))
        onion_port = free_loopback_port()
        drawn = {**ports, **{"after " + p: v for p, v in after_ports.items()}, "onion": str(onion_port)}
        with open(os.path.join(tree, "run-data", "zelno.conf"), "w", encoding="utf-8") as f:
            f.write(f"[regtest]\nport={ports['18444']}\nrpcport={ports['18443']}\n"
                    f"bind=127.0.0.1:{onion_port}=onion\n")
        script = os.path.join(self.tmpdir, f"readme{attempt}.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(PRELUDE + commands + "\n" + POSTLUDE + after + POSTLUDE
                    + SECOND_WALK_START + commands + "\n" + SECOND_WALK_END + POSTLUDE + check + POSTLUDE)

        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(ZELNO_RUN_SKIP_SETUP="1", ZELNO_README_LOGS=logs,
                   ZELNO_README_START_LIMIT=str(int(self.options.start_timeout * 10)))
        limit = 400 * self.options.timeout_factor
        try:
            run = subprocess.run(["/bin/bash", script], cwd=tree, env=env, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=limit)
        except subprocess.TimeoutExpired as e:
            outputs = self.node_outputs(logs)
            self.end_nodes(logs)
            raise TestFailure(f"the README's commands did not finish within {limit}s:\n{e.stdout}\n{e.stderr}\n{outputs}")
        return drawn, logs, run

    def node_outputs(self, logs):
        parts = []
        for name in sorted(os.listdir(logs)):
            if name.endswith(".out"):
                with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
                    parts.append(f"--- {name} (last lines)\n" + "\n".join(f.read().splitlines()[-30:]))
        return "\n".join(parts)

    def end_nodes(self, logs):
        """Ends the nodes the README started and did not stop (by their ids)."""
        try:
            with open(os.path.join(logs, "pids"), encoding="utf-8") as f:
                pids = [int(p) for p in f.read().split()]
        except FileNotFoundError:
            return
        alive = []
        for pid in pids:
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"zelnod" not in f.read():
                        continue
                os.kill(pid, signal.SIGTERM)
                alive.append(pid)
            except (FileNotFoundError, ProcessLookupError):
                pass
        deadline = time.monotonic() + self.options.stop_timeout
        for pid in alive:
            while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
                time.sleep(0.1)
            if os.path.exists(f"/proc/{pid}"):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


if __name__ == "__main__":
    sys.exit(ReadmeTest().main())
