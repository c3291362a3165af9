#!/usr/bin/python3
"""A fuzz process that dies without its exit handlers (SIGKILL, as a crash or a
time limit ends it) leaves its zelno_fuzz_<pid>_* scratch directory behind;
"fuzz --remove-orphans", and every fuzz process that makes a scratch directory,
removes it, and keeps the directory of a process that still runs.

    scratch_orphans.py <fuzz binary> [driver|libfuzzer]"""

import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

TARGET = "settings_file"  # a target that writes its files into the scratch directory


def scratch_dirs(pid):
    base = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    return glob.glob(os.path.join(base, f"zelno_fuzz_{pid}_*"))


def remove_orphans(fuzz):
    out = subprocess.run([fuzz, "--remove-orphans"], check=True, capture_output=True, text=True, timeout=60)
    return out.stdout


def main(fuzz, kind):
    env = {k: v for k, v in os.environ.items() if k != "ZELNO_SOURCE_DIR"}
    env["ZELNO_FUZZ_ITERATIONS"] = "4000000000"
    if kind == "libfuzzer":
        # libFuzzer without a corpus fuzzes until stopped.
        env["FUZZ"] = TARGET
        del env["ZELNO_FUZZ_ITERATIONS"]
        command = [fuzz]
    else:
        command = [fuzz, TARGET]
    victim = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL if kind == "libfuzzer" else None)
    try:
        deadline = time.monotonic() + 60
        while not scratch_dirs(victim.pid):
            if victim.poll() is not None or time.monotonic() > deadline:
                print(f"the {TARGET} run made no scratch directory")
                return 1
            time.sleep(0.05)
        left = scratch_dirs(victim.pid)

        remove_orphans(fuzz)
        if scratch_dirs(victim.pid) != left:
            print(f"the directory of a running process was removed: {left}")
            return 1

        # (Another fuzz process of a parallel test may remove it first: also right.)
        victim.send_signal(signal.SIGKILL)
        victim.wait(timeout=60)
        out = remove_orphans(fuzz)
        if scratch_dirs(victim.pid):
            print(f"left after --remove-orphans ({out.strip()}): {scratch_dirs(victim.pid)}")
            return 1
        print(f"ok: {out.strip()}")
        return 0
    finally:
        if victim.poll() is None:
            victim.kill()
            victim.wait()
        for d in scratch_dirs(victim.pid):
            subprocess.run(["rm", "-rf", d], check=False)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "driver"))
