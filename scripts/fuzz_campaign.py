#!/usr/bin/python3
"""Runs every target of a libFuzzer fuzz binary for a while from its seed corpus
and reports the targets that crashed (a sanitizer report, a failed assertion, a
leak, memory past the limit), that timed out on one input, and those whose
coverage stopped growing early: a target that finds nothing new after its first
seconds has a harness that reaches no deeper.

    scripts/fuzz_campaign.py <build dir> <seconds> [<regex>]

Only the targets whose CTest name ("fuzz.<name>") the regex finds run. Each run
works in <build dir>/fuzz-campaign/<name>/: the inputs it found (corpus/; the
seed corpus in the source tree is only read), what made it fail (crash-*,
leak-*, timeout-*, oom-*) and its output (log). Exits 1 when a target failed.

Environment: FUZZ_JOBS (targets at once, default 1), FUZZ_TIMEOUT (seconds one
input may take, default 25), FUZZ_EARLY_STALL (a target whose last new coverage
came before this many seconds is reported, default a quarter of the run)."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPORA = ROOT / "src" / "test" / "fuzz" / "corpus"
COVERAGE = re.compile(r"^#(\d+)\s+(?:NEW|INITED|REDUCE)\s.*\bcov: (\d+)")
FAILURE_KINDS = ("crash", "leak", "timeout", "oom")


def run_target(fuzz, target, seconds, work, timeout):
    shutil.rmtree(work, ignore_errors=True)
    (work / "corpus").mkdir(parents=True)
    command = [str(fuzz), f"-max_total_time={seconds}", f"-timeout={timeout}", "-print_final_stats=1",
               f"-artifact_prefix={work}/", str(work / "corpus")]
    if (CORPORA / target).is_dir():
        command.append(str(CORPORA / target))
    env = dict(os.environ, FUZZ=target)
    env.pop("ZELNO_FUZZ_ITERATIONS", None)
    start = time.monotonic()
    coverage, last_gain, execs = 0, 0.0, 0
    with open(work / "log", "w") as log:
        # libFuzzer reports on stderr; each line is timed as it comes.
        proc = subprocess.Popen(command, cwd=work, env=env, stdout=log, stderr=subprocess.PIPE, text=True,
                                errors="replace")
        for line in proc.stderr:
            log.write(line)
            found = COVERAGE.match(line)
            if found and int(found.group(2)) > coverage:
                coverage, last_gain = int(found.group(2)), time.monotonic() - start
            stat = re.match(r"^stat::number_of_executed_units: (\d+)", line)
            if stat:
                execs = int(stat.group(1))
        status = proc.wait()
    artifacts = sorted(p.name for p in work.iterdir() if p.name.startswith(tuple(k + "-" for k in FAILURE_KINDS)))
    return {"target": target, "status": status, "artifacts": artifacts, "coverage": coverage,
            "last_gain": last_gain, "execs": execs, "elapsed": time.monotonic() - start}


def main(argv):
    build_dir = Path(argv[1]).resolve()
    seconds = int(argv[2])
    regex = re.compile(argv[3]) if len(argv) > 3 and argv[3] else None
    fuzz = build_dir / "src" / "test" / "fuzz" / "fuzz"
    jobs = int(os.environ.get("FUZZ_JOBS", "1"))
    timeout = int(os.environ.get("FUZZ_TIMEOUT", "25"))
    early = float(os.environ.get("FUZZ_EARLY_STALL", seconds / 4))

    listed = subprocess.run([str(fuzz), "--list"], check=True, capture_output=True, text=True).stdout.split()
    targets = [t for t in listed if not regex or regex.search(f"fuzz.{t}")]
    if not targets:
        print("no fuzz target matches")
        return 1
    base = build_dir / "fuzz-campaign"
    print(f"== fuzzing {len(targets)} target(s) for {seconds} s each, {jobs} at once")
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(run_target, fuzz, t, seconds, base / t, timeout) for t in targets]
        for future in concurrent.futures.as_completed(futures):
            r = future.result()
            results.append(r)
            print(f"{r['target']}: exit {r['status']}, cov {r['coverage']}, last new coverage at "
                  f"{r['last_gain']:.1f} s, {r['execs']} inputs in {r['elapsed']:.0f} s", flush=True)
    # Whatever a killed or crashed run left in the scratch place.
    subprocess.run([str(fuzz), "--remove-orphans"], check=False, capture_output=True)

    failed = [r for r in results if r["status"] != 0 or r["artifacts"]]
    stalled = [r for r in results if r not in failed and r["last_gain"] < early]
    for r in sorted(failed, key=lambda r: r["target"]):
        kinds = sorted({a.split("-")[0] for a in r["artifacts"]}) or [f"exit {r['status']}"]
        print(f"== FAILED {r['target']} ({', '.join(kinds)}): {base / r['target']}")
        for a in r["artifacts"]:
            print(f"   reproduce: FUZZ={r['target']} {fuzz} {base / r['target'] / a}")
    for r in sorted(stalled, key=lambda r: r["target"]):
        print(f"== EARLY STALL {r['target']}: no new coverage after {r['last_gain']:.1f} s of {seconds} s")
    print(f"== {len(results)} fuzzed, {len(failed)} failed, {len(stalled)} stalled early")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
