#!/usr/bin/python3
"""scripts/run.sh without a display (or with one where no window can open: a
dead DISPLAY, Wayland alone): it says so and starts zelnod. Arguments are
added to its defaults (regtest, loopback, RPC on, log on the console), and the
curl line it prints names the RPC port the node listens on, from zelno.conf, the
files it includes or -rpcport; with ZELNO_RUN_DEFAULTS=0 the node gets exactly the arguments
given. The node answers RPC, writes its PID file and stops cleanly.

The script runs in a tree of its own (its scripts and the zelnod under test,
linked), with ZELNO_RUN_SKIP_SETUP, so it starts what is built instead of
building the tree the other tests are using."""

import os
import re
import signal
import subprocess
import sys
import time

from test_framework.framework import ZelnoTestFramework
from test_framework.util import TestFailure, assert_equal, free_loopback_port

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def make_tree(root, zelnod):
    """A stand-in for a clone: the project's scripts and a build/ holding zelnod."""
    os.makedirs(os.path.join(root, "build", "src"))
    os.symlink(os.path.join(REPO, "scripts"), os.path.join(root, "scripts"))
    os.symlink(os.path.abspath(zelnod), os.path.join(root, "build", "src", "zelnod"))
    return os.path.join(root, "scripts", "run.sh")


class RunScriptTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1

    def setup_network(self):
        run_sh = make_tree(os.path.join(self.tmpdir, "tree"), self.options.zelnod)
        env = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "ZELNO_RUN_SKIP_SETUP": "1"}
        self.add_nodes(1, binary=run_sh, env=env)
        node = self.nodes[0]
        # Only the ports, in the regtest section: the network, the loopback
        # binds and the RPC server have to come from the script.
        with open(os.path.join(node.datadir, "zelno.conf"), "w", encoding="utf-8") as f:
            f.write(f"[regtest]\nport={node.p2p_port}\nrpcport={node.rpc_port}\n"
                    f"bind=127.0.0.1:{node.onion_port}=onion\n")

    def stdout(self, node):
        with open(os.path.join(node.datadir, "stdout.txt"), encoding="utf-8") as f:
            return f.read()

    def printed_port(self, node):
        found = re.findall(r"curl --user \"\$\(cat '([^']*)/regtest/\.cookie' \|\| echo :\)\".* http://127\.0\.0\.1:(\d+)/",
                           self.stdout(node))
        if len(found) != 1:
            raise TestFailure(f"no single curl line in {self.stdout(node)!r}")
        assert_equal(found[0][0], node.datadir)
        return int(found[0][1])

    def shell_runs(self, run_sh, cwd, args):
        """What the shell runs for the curl line run.sh prints for args (the node only
        printing its version), started in cwd: curl's arguments, one a line."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ZELNO_RUN_SKIP_SETUP"] = "1"
        out = subprocess.run([run_sh] + args + ["-version"], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=60, check=True).stdout
        lines = [line for line in out.splitlines() if line.startswith("  curl ")]
        if len(lines) != 1:
            raise TestFailure(f"no single curl line in {out!r}")
        ran = subprocess.run(["/bin/sh", "-c", 'curl() { printf "%s\\n" "$@"; }\n' + lines[0]], cwd=cwd,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        return ran.stdout.splitlines() + ran.stderr.splitlines()

    def script_env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["ZELNO_RUN_SKIP_SETUP"] = "1"
        return env

    def ask_as_printed(self, run_sh, datadir, args, rpc_port, password):
        """Starts run.sh, runs its printed line on a terminal (where curl would ask for
        a missing password) until the node answers, then stops the node with it."""
        log = os.path.join(datadir, "run.out")
        with open(log, "w", encoding="utf-8") as out:
            process = subprocess.Popen([run_sh] + args, env=self.script_env(), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + self.options.start_timeout
            line = None
            while time.monotonic() < deadline and process.poll() is None:
                with open(log, encoding="utf-8", errors="replace") as f:
                    printed = [l for l in f.read().splitlines() if l.startswith("  curl ")]
                if printed:
                    line = printed[0]
                    if re.search(rf"http://127\.0\.0\.1:{rpc_port}/$", line) is None:
                        raise TestFailure(f"the line names another port: {line!r}")
                    if password is not None:
                        if password in line or "PASSWORD" not in line:
                            raise TestFailure(f"the line shows the password or no stand-in: {line!r}")
                        line = line.replace("PASSWORD", password)
                    answer = subprocess.run(["script", "-qec", line.strip(), "/dev/null"], cwd=datadir,
                                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                    if '"result":0' in answer.stdout:
                        break
                time.sleep(0.2)
            else:
                with open(log, encoding="utf-8", errors="replace") as f:
                    raise TestFailure(f"the printed line {line!r} did not reach the node: {f.read()[-2000:]}")
            stop = line.replace('"method":"getblockcount"', '"method":"stop"')
            subprocess.run(["script", "-qec", stop.strip(), "/dev/null"], cwd=datadir, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
            assert_equal(process.wait(timeout=self.options.stop_timeout), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def stop(self, node):
        node.rpc.call("stop")
        node.wait_until_stopped(self.options.stop_timeout)
        assert_equal(node.returncode, 0)

    def run_test(self):
        node = self.nodes[0]

        # An added option keeps the defaults; the port comes from zelno.conf.
        self.start_node(0, ["-debug=net"])
        out = self.stdout(node)
        if "No display available" not in out:
            raise TestFailure(f"run.sh did not say why it started zelnod: {out!r}")
        assert_equal(self.printed_port(node), node.rpc_port)
        assert_equal(node.getblockchaininfo()["chain"], "regtest")
        if "Done loading" not in self.stdout(node):
            raise TestFailure("the log is not on the console")
        if not os.path.exists(node.pid_file):
            raise TestFailure("no PID file while running")
        assert_equal(node.getblockcount(), 0)
        self.stop(node)
        if os.path.exists(node.pid_file):
            raise TestFailure("the PID file is left after stop")
        self.again_at_once_after_stop(node)

        # The line names the port the node listens on, wherever it comes from.
        ports = f"port={node.p2p_port}\nbind=127.0.0.1:{node.onion_port}=onion\n"
        sources = [
            # (what, zelno.conf, {included file: text}, arguments); {p} is the port
            ("regtest section", "[regtest]\n" + ports + "rpcport={p}\n", {}, []),
            ("regtest. prefix", "regtest.rpcport={p}\n[regtest]\n" + ports, {}, []),
            ("first value wins", "[regtest]\n" + ports + "rpcport={p}\nrpcport=1\n", {}, []),
            ("includeconf, top section", "includeconf=inc.conf\n[regtest]\n" + ports, {"inc.conf": "[regtest]\nrpcport={p}\n"}, []),
            ("includeconf, regtest section, absolute", "[regtest]\n" + ports + "includeconf={dir}/sub/inc.conf\n",
             {"sub/inc.conf": "regtest.rpcport={p}\n"}, []),
            ("the file before its includes", "includeconf=inc.conf\n[regtest]\n" + ports + "rpcport={p}\n",
             {"inc.conf": "[regtest]\nrpcport=1\n"}, []),
            ("the regtest section's include first", "includeconf=top.conf\n[regtest]\n" + ports + "includeconf=net.conf\n",
             {"top.conf": "[regtest]\nrpcport=1\n", "net.conf": "[regtest]\nrpcport={p}\n"}, []),
            # The node skips a section's includes before a noincludeconf, and reads those after it.
            ("noincludeconf", "includeconf=a.conf\nnoincludeconf=1\nincludeconf=b.conf\n[regtest]\n" + ports
             + "includeconf=c.conf\nnoincludeconf=1\n",
             {"a.conf": "[regtest]\nrpcport=1\n", "b.conf": "[regtest]\nrpcport={p}\n",
              "c.conf": "[regtest]\nrpcport=2\n"}, []),
            ("command line over the file", "[regtest]\n" + ports + "rpcport=1\n", {}, ["-rpcport={p}"]),
            # The node's rule takes leading zeros, in every port option; the line names the port.
            ("leading zeros", "[regtest]\nport=0{p2p}\nbind=127.0.0.1:{onion}=onion\nrpcport=0{p}\n", {}, []),
            ("leading zeros, command line", "[regtest]\n" + ports, {}, ["-rpcport=00000{p}"]),
        ]
        for what, conf, included, args in sources:
            print(f"rpcport from: {what}")
            node.rpc_port = free_loopback_port()
            fill = {"p": node.rpc_port, "dir": node.datadir, "p2p": node.p2p_port, "onion": node.onion_port}
            with open(os.path.join(node.datadir, "zelno.conf"), "w", encoding="utf-8") as f:
                f.write(conf.format(**fill))
            for name, text in included.items():
                path = os.path.join(node.datadir, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.format(**fill))
            self.start_node(0, [a.format(**fill) for a in args])
            assert_equal(self.printed_port(node), node.rpc_port)
            assert_equal(node.getblockcount(), 0)
            self.stop(node)

        # The printed line as the shell runs it, for data directories and files the
        # node reads as the line says; the cookie file stands in for the node's.
        lines = [
            # (what, {file under the directory it starts in: text}, arguments, port, data directory)
            ("a relative data directory shaped name=value", {"x=y/zelno.conf": "[regtest]\nrpcport=5555\n"},
             ["-datadir=x=y"], 5555, "x=y"),
            ("a directory for the configuration file", {"d/sub/zelno.conf": "[regtest]\nrpcport=5555\n"},
             ["-datadir={dir}/d", "-conf=sub"], 18443, "{dir}/d"),
            ("a quote and a backslash in the data directory", {"it's \\c/zelno.conf": "[regtest]\nrpcport=5555\n"},
             ["-datadir={dir}/it's \\c"], 5555, "{dir}/it's \\c"),
        ]
        for i, (what, files, args, port, datadir) in enumerate(lines):
            print(f"printed line: {what}")
            cwd = os.path.join(self.tmpdir, f"line{i}")
            datadir = datadir.format(dir=cwd)
            files = dict(files)
            files[os.path.join(datadir, "regtest", ".cookie")] = "user:pass"
            for name, text in files.items():
                path = os.path.join(cwd, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            assert_equal(self.shell_runs(node.binary, cwd, [a.format(dir=cwd) for a in args]),
                         ["--user", "user:pass", "--data-binary",
                          '{"jsonrpc":"1.0","id":1,"method":"getblockcount","params":[]}', "-H",
                          "content-type: text/plain;", f"http://127.0.0.1:{port}/"])

        # No window can open: zelnod, saying why (the window would abort). A DISPLAY
        # where no X server answers; Wayland alone, for which this Qt has no platform.
        taken = set(os.listdir("/tmp/.X11-unix")) if os.path.isdir("/tmp/.X11-unix") else set()
        number = next(n for n in range(437, 1000) if f"X{n}" not in taken)
        displays = [
            ({"DISPLAY": f":{number}"}, f"No X server answers at DISPLAY=:{number} (is it running"),
            ({"WAYLAND_DISPLAY": "wayland-0"}, "WAYLAND_DISPLAY is set but DISPLAY is not, and the window needs an X "
             "server (under Wayland, Xwayland sets DISPLAY): starting zelnod, the node without its window."),
        ]
        for given, said in displays:
            print(f"no window: {given}")
            env = self.script_env()
            env.update(given)
            run = subprocess.run([node.binary, "-version"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 text=True, timeout=60)
            assert_equal(run.returncode, 0)
            if said not in run.stdout or "Zelno Core" not in run.stdout:
                raise TestFailure(f"run.sh with {given}: {run.stdout!r} {run.stderr!r}")

        # No cookie yet (the node still starting): curl gets ":" and answers at once
        # instead of asking for a password.
        cwd = os.path.join(self.tmpdir, "nocookie")
        os.makedirs(os.path.join(cwd, "d"))
        ran = self.shell_runs(node.binary, cwd, [f"-datadir={cwd}/d"])
        assert_equal(ran[:2], ["--user", ":"])
        assert_equal(ran[-1], f"cat: {cwd}/d/regtest/.cookie: No such file or directory")

        # A port the node cannot take whole is refused by the node, by one rule for every
        # port option, and run.sh prints no line for an RPC port it refuses (the node
        # once read "18443x" as 18443, and -port still read "85536" as 20000).
        refused = [("rpcport", v) for v in ["18443x", "+18443", "18443.5", "0", "00", "65536", "", "1/;echo INJECTED;"]]
        refused += [("port", v) for v in ["18444x", "+18444", "18444.5", "0", "85536", ""]]
        for i, (option, value) in enumerate(refused):
            print(f"refused {option}: {value!r}")
            datadir = os.path.join(self.tmpdir, f"badport{i}")
            os.makedirs(datadir)
            lines = {"port": str(free_loopback_port()), "rpcport": str(free_loopback_port()), option: value}
            with open(os.path.join(datadir, "zelno.conf"), "w", encoding="utf-8") as f:
                f.write(f"[regtest]\nbind=127.0.0.1:{free_loopback_port()}=onion\n"
                        + "".join(f"{k}={v}\n" for k, v in lines.items()))
            run = subprocess.run([node.binary, f"-datadir={datadir}"], env=self.script_env(), stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=60 * self.options.timeout_factor)
            out = run.stdout + run.stderr
            assert_equal(run.returncode, 1)
            if f"Invalid port specified in -{option}: '{value}'" not in out:
                raise TestFailure(f"the node did not refuse {option}={value}: {out!r}")
            if option == "rpcport" and ("  curl " in out or "is not a port" not in out):
                raise TestFailure(f"run.sh printed a line for rpcport={value}: {out!r}")

        # Credentials other than the default cookie: the printed line reaches the node
        # (the password standing as PASSWORD, which is not shown) and never asks for input.
        credentials = [
            # (what, zelno.conf after the ports, arguments, the password to put in)
            ("rpcuser and rpcpassword", "rpcuser=alice\nrpcpassword=s3cret\n", [], "s3cret"),
            ("top-section rpcpassword", "", ["-conf=top.conf"], "t0p"),
            ("rpccookiefile in the data directory", "rpccookiefile=mycookie\n", [], None),
            ("rpccookiefile elsewhere", "", ["-rpccookiefile={dir}/elsewhere/c"], None),
        ]
        for i, (what, conf, args, password) in enumerate(credentials):
            print(f"credentials: {what}")
            datadir = os.path.join(self.tmpdir, f"creds{i}")
            os.makedirs(os.path.join(datadir, "elsewhere"))
            rpc_port = free_loopback_port()
            ports = (f"port={free_loopback_port()}\nbind=127.0.0.1:{free_loopback_port()}=onion\n"
                     f"rpcport={rpc_port}\n")
            with open(os.path.join(datadir, "zelno.conf"), "w", encoding="utf-8") as f:
                f.write("[regtest]\n" + ports + conf)
            with open(os.path.join(datadir, "top.conf"), "w", encoding="utf-8") as f:
                f.write("rpcuser=bob\nrpcpassword=t0p\n[regtest]\n" + ports)
            self.ask_as_printed(node.binary, datadir, [f"-datadir={datadir}"] + [a.format(dir=datadir) for a in args],
                                rpc_port, password)

        self.verdicts(node)

        # Without the defaults: exactly the arguments given, as the node logs them, and no line.
        node.env["ZELNO_RUN_DEFAULTS"] = "0"
        self.start_node(0, ["-regtest", "-server", f"-rpcport={node.rpc_port}", "-rpcbind=127.0.0.1",
                            "-rpcallowip=127.0.0.1", "-bind=127.0.0.1", "-listenonion=0", "-dnsseed=0"])
        assert_equal(node.getblockcount(), 0)
        out = self.stdout(node)
        given = sorted(re.findall(r"Command-line arg: (\w+)=", out))
        assert_equal(given, sorted(["bind", "datadir", "dnsseed", "listenonion", "regtest", "rpcallowip",
                                    "rpcbind", "rpcport", "server"]))
        if "curl" in out:
            raise TestFailure(f"a curl line without the defaults: {out!r}")
        self.stop(node)

    def again_at_once_after_stop(self, node):
        """run.sh typed at once after rpc stop, while the node still shuts down: it waits
        for the dying node to let go of its data directory and then starts, where the new
        node failed on the lock ("Cannot obtain a lock on data directory"). The dying node
        is held (SIGSTOP) from the stop's answer until run.sh says it waits, so that it is
        still there whatever the machine's speed."""
        self.start_node(0)
        dying = node.process
        node.rpc.call("stop")
        os.kill(dying.pid, signal.SIGSTOP)
        out_path = os.path.join(self.tmpdir, "again.txt")
        try:
            with open(out_path, "w", encoding="utf-8") as out:
                again = subprocess.Popen([node.binary, f"-datadir={node.datadir}"] + node.extra_args,
                                         env=self.script_env(), stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT)
        except BaseException:
            os.kill(dying.pid, signal.SIGCONT)
            raise

        def printed():
            with open(out_path, encoding="utf-8") as f:
                return f.read()

        waits = f"(process {dying.pid}) is still running or shutting down: waiting for it to end."
        try:
            try:
                deadline = time.monotonic() + self.options.start_timeout
                while again.poll() is None and waits not in printed() and time.monotonic() < deadline:
                    time.sleep(0.05)
                # Still waiting a moment later: nothing started on the held lock.
                time.sleep(0.5)
                if waits not in printed() or again.poll() is not None or "Done loading" in printed():
                    raise TestFailure(f"run.sh at once after stop did not wait for the dying node: {printed()[-2000:]!r}")
            finally:
                os.kill(dying.pid, signal.SIGCONT)
            node.wait_until_stopped(self.options.stop_timeout)
            deadline = time.monotonic() + self.options.start_timeout
            while again.poll() is None and "Done loading" not in printed() and time.monotonic() < deadline:
                time.sleep(0.1)
            if "Cannot obtain a lock on data directory" in printed() or "Done loading" not in printed():
                raise TestFailure(f"run.sh at once after stop did not start once the node had gone: {printed()[-2000:]!r}")
            print("run.sh at once after stop: waited for the dying node, then started")
            again.terminate()
            assert_equal(again.wait(timeout=self.options.stop_timeout), 0)
        finally:
            if again.poll() is None:
                again.kill()
                again.wait()

    def verdicts(self, node):
        """run.sh's verdict on a configuration (a curl line with the port, or that the node
        will refuse it) against the node's own (it starts and answers there, or it exits with
        its error), over one table of rows the node refuses and rows it takes."""
        rows = [
            # (what, zelno.conf, {included file: text}, arguments); {p} the RPC port, {q} another
            ("rpcport in the regtest section", "[regtest]\n{ports}rpcport={p}\n", {}, []),
            ("rpcport in the top section", "rpcport={q}\n[regtest]\n{ports}", {}, []),
            ("rpcport in the top section and the regtest section", "rpcport={q}\n[regtest]\n{ports}rpcport={p}\n", {}, []),
            ("rpcport in the top section and -rpcport", "rpcport={q}\n[regtest]\n{ports}", {}, ["-rpcport={p}"]),
            ("rpcport in an included file's top section", "includeconf=inc.conf\n[regtest]\n{ports}",
             {"inc.conf": "rpcport={q}\n"}, []),
            ("regtest.rpcport in the top section", "regtest.rpcport={p}\n[regtest]\n{ports}", {}, []),
            ("-regtest.rpcport", "[regtest]\n{ports}", {}, ["-regtest.rpcport={p}"]),
            ("--regtest.rpcport", "[regtest]\n{ports}", {}, ["--regtest.rpcport={p}"]),
            ("port in the top section", "port={q}\n[regtest]\nbind=127.0.0.1:{onion}=onion\nrpcport={p}\n", {}, []),
            ("wallet in the top section", "wallet=w\n[regtest]\n{ports}rpcport={p}\n", {}, []),
            ("noconnect in the top section", "noconnect=1\n[regtest]\n{ports}rpcport={p}\n", {}, []),
            ("bind in the top section, -bind from run.sh", "bind=127.0.0.1\n[regtest]\n{ports}rpcport={p}\n", {}, []),
            ("rpcuser in the top section", "rpcuser=alice\nrpcpassword=s3cret\n[regtest]\n{ports}rpcport={p}\n", {}, []),
            ("an rpcport that is not a port", "[regtest]\n{ports}rpcport={p}x\n", {}, []),
        ]
        for i, (what, conf, included, args) in enumerate(rows):
            datadir = os.path.join(self.tmpdir, f"verdict{i}")
            os.makedirs(datadir)
            fill = {"p": free_loopback_port(), "q": free_loopback_port(), "onion": free_loopback_port()}
            fill["ports"] = f"port={free_loopback_port()}\nbind=127.0.0.1:{fill['onion']}=onion\n"
            for name, text in {"zelno.conf": conf, **included}.items():
                with open(os.path.join(datadir, name), "w", encoding="utf-8") as f:
                    f.write(text.format(**fill))
            out_path = os.path.join(datadir, "out.txt")
            with open(out_path, "w", encoding="utf-8") as out:
                run = subprocess.Popen([node.binary, f"-datadir={datadir}", "-debug=http"] + [a.format(**fill) for a in args],
                                       env=self.script_env(), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            try:
                deadline = time.time() + 60 * self.options.timeout_factor
                started = False
                while run.poll() is None and time.time() < deadline:
                    with open(out_path, encoding="utf-8") as f:
                        if "Done loading" in f.read():
                            started = True
                            break
                    time.sleep(0.1)
                if run.poll() is None and not started:
                    raise TestFailure(f"{what}: the node neither started nor stopped")
            finally:
                if run.poll() is None:
                    run.terminate()
                run.wait(timeout=60 * self.options.timeout_factor)
            with open(out_path, encoding="utf-8") as f:
                out = f.read()
            lines = re.findall(r"^  curl .* http://127\.0\.0\.1:(\d+)/$", out, re.M)
            refuses = "The node will refuse" in out or "is not a port" in out
            print(f"verdict on {what}: node {'starts' if started else 'refuses'}, run.sh "
                  f"{'says it will refuse' if refuses else 'prints ' + str(lines)}")
            if started:
                if refuses or lines != [str(fill["p"])]:
                    raise TestFailure(f"{what}: the node starts on {fill['p']}, run.sh said {out[:600]!r}")
                if f"Binding RPC on address 127.0.0.1 port {fill['p']}\n" not in out:
                    raise TestFailure(f"{what}: the node's RPC is not on {fill['p']}: {out[-2000:]!r}")
            elif not refuses or lines:
                raise TestFailure(f"{what}: the node refuses, run.sh said {out[:600]!r}")


if __name__ == "__main__":
    sys.exit(RunScriptTest().main())
