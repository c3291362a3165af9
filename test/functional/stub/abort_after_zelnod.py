#!/usr/bin/python3
"""A node that ends by an abort at its stop: runs the zelnod named by
$WRAPPED_ZELNOD with this program's arguments (SIGTERM passed on), and when it
has ended, prints a lock assertion's line to standard error and aborts."""

import os
import signal
import subprocess
import sys

# Held until the node runs, so that a SIGTERM in between is not lost.
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
node = subprocess.Popen([os.environ["WRAPPED_ZELNOD"]] + sys.argv[1:],
                        preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM}))
signal.signal(signal.SIGTERM, lambda signum, frame: node.send_signal(signal.SIGTERM))
signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGTERM})
node.wait()
sys.stderr.write("Lock assertion failed: cs_main not held at validation.cpp:1 (the wrapper's stand-in)\n")
sys.stderr.flush()
os.abort()
