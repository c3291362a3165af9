"""Functional test framework for Zelno Core: regtest nodes in temporary data
directories on loopback ports, driven over authenticated JSON-RPC."""
