"""Functional test framework for Zelno Core: regtest nodes in temporary data
directories on loopback ports, driven over authenticated JSON-RPC."""

import os as _os
import sys as _sys

# The encoding helpers shared with the unit tests' oracles and the tools.
_SHARED = _os.path.normpath(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "..", "..", "..",
                                          "src", "test", "lib"))
if _SHARED not in _sys.path:
    _sys.path.insert(0, _SHARED)
