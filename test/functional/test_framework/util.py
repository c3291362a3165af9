"""Small helpers shared by functional tests: assertions, waiting, free ports."""

import glob
import os
import random
import signal
import socket
import time


class TestFailure(AssertionError):
    """A check of a test failed."""


def assert_equal(actual, expected, message=""):
    if actual != expected:
        raise TestFailure(f"{actual!r} != {expected!r} {message}".rstrip())


def assert_greater_than_or_equal(value, bound):
    if value < bound:
        raise TestFailure(f"{value!r} < {bound!r}")


def assert_raises_rpc_error(code, message_part, fn, *args, **kwargs):
    """Calls fn and checks that it fails with a JSON-RPC error of this code whose
    message contains message_part (None skips the message check)."""
    from .rpc import JSONRPCError  # here, so util stays importable on its own
    try:
        fn(*args, **kwargs)
    except JSONRPCError as e:
        if code is not None and e.code != code:
            raise TestFailure(f"error code {e.code} ({e.message!r}), expected {code}")
        if message_part is not None and message_part not in e.message:
            raise TestFailure(f"error message {e.message!r} lacks {message_part!r}")
        return e
    raise TestFailure("no JSON-RPC error raised")


# Set by the framework from --timeout-factor: every wait_until limit is multiplied by it.
_timeout_factor = 1.0


# ZELNO_TEST_NODE_CLOCK_SHIFT="+<days>d" runs every node with its wall clock that
# many days ahead (through libfaketime, the monotonic clock left real), to show
# that a test passes at any date. Only the nodes move: Python's sleeps fail under
# libfaketime, so a test that compares a node's times with its own clock adds
# node_clock_shift() to time.time().
_CLOCK_SHIFT = os.environ.get("ZELNO_TEST_NODE_CLOCK_SHIFT", "")


def node_clock_shift():
    """Seconds the nodes' wall clock is ahead of this process's."""
    if not _CLOCK_SHIFT:
        return 0
    if not (_CLOCK_SHIFT.startswith("+") and _CLOCK_SHIFT.endswith("d") and _CLOCK_SHIFT[1:-1].isdigit()):
        raise ValueError(f"ZELNO_TEST_NODE_CLOCK_SHIFT must look like +365d, not {_CLOCK_SHIFT!r}")
    return int(_CLOCK_SHIFT[1:-1]) * 24 * 60 * 60


def node_now():
    """The nodes' wall clock, in seconds since the epoch (this process's without a shift)."""
    return time.time() + node_clock_shift()


def node_clock_env():
    """What a node's environment gains for the clock shift (nothing without one)."""
    if not _CLOCK_SHIFT:
        return {}
    node_clock_shift()
    libs = glob.glob("/usr/lib/*/faketime/libfaketime.so.1") + glob.glob("/usr/lib/faketime/libfaketime.so.1")
    if not libs:
        raise TestFailure("ZELNO_TEST_NODE_CLOCK_SHIFT needs libfaketime (Debian package faketime)")
    return {"LD_PRELOAD": libs[0], "FAKETIME": _CLOCK_SHIFT, "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def set_timeout_factor(factor):
    global _timeout_factor
    _timeout_factor = factor


def wait_until(predicate, timeout, interval=0.05, what="condition", state=None):
    """Polls predicate until it returns a true value, which is returned; fails after
    timeout seconds (times the run's timeout factor), saying what state() then
    tells when it is given."""
    timeout *= _timeout_factor
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            seen = f" (last seen: {state()})" if state else ""
            raise TestFailure(f"timed out after {timeout}s waiting for {what}{seen}")
        time.sleep(interval)


def _outgoing_port_floor():
    """The lowest port the kernel hands to outgoing connections."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def free_loopback_port():
    """A TCP port on 127.0.0.1 that nobody listens on right now. It is drawn
    below the kernel's range for outgoing connections, so that no client
    socket of a test running beside this one takes it before the node binds it."""
    floor = _outgoing_port_floor()
    if floor > 12000:
        rng = random.SystemRandom()
        for _ in range(100):
            port = rng.randrange(10000, floor)
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
                try:
                    s.bind(("127.0.0.1", port))
                except OSError:
                    continue
                return port
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- processes that end with their test ----

_PR_SET_PDEATHSIG = 1
_libc = None


def _prctl():
    """libc's prctl, loaded before any fork: a child between fork and exec loads
    nothing."""
    global _libc
    if _libc is None:
        import ctypes
        _libc = ctypes.CDLL(None, use_errno=True)
    return _libc.prctl


def dies_with_this_process():
    """A preexec_fn for Popen: the child gets SIGKILL when the thread that starts it
    ends (a runner killed by SIGKILL, a CTest timeout), and has a process group of
    its own, which end_process_group ends with whatever it started. The death
    signal follows the starting thread, so only the main thread sets it; a child
    started on another thread relies on its group alone."""
    import threading
    prctl = _prctl() if threading.current_thread() is threading.main_thread() else None
    parent = os.getpid()

    def preexec():
        os.setpgid(0, 0)
        if prctl is not None:
            prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
            # The parent may have gone before the signal was set.
            if os.getppid() != parent:
                os._exit(1)
    return preexec


def end_process_group(pid):
    """SIGKILL to the group of a child that dies_with_this_process started: what it
    left running goes with it. Nothing when the group is gone."""
    try:
        os.killpg(pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
