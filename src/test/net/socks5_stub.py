#!/usr/bin/python3
"""A scripted SOCKS5 server for the client's tests, on 127.0.0.1 only.

Usage: socks5_stub.py SCENARIO [CONNECTIONS]. Prints "port N" once listening, then
for each connection what the client sent ("auth USER PASS", "connect HOST PORT")
and "done" when the connection is over. The scenario picks the answers.
"""
import socket
import struct
import sys
import time

scenario = sys.argv[1]
connections = int(sys.argv[2]) if len(sys.argv) > 2 else 1


def say(line):
    print(line, flush=True)


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


# Replies to the connect request: reply code, reserved byte, address type and the
# bound address bytes, then "hello" from the destination.
REPLIES = {
    "atyp1": b"\x05\x00\x00\x01" + bytes([10, 0, 0, 1]) + b"\x1f\x90",
    "atyp4": b"\x05\x00\x00\x04" + bytes(range(16)) + b"\x1f\x90",
    "atyp3": b"\x05\x00\x00\x03\x0bexample.com\x1f\x90",
    "atyp3_empty": b"\x05\x00\x00\x03\x00\x1f\x90",
    "atyp_bad": b"\x05\x00\x00\x02" + bytes(4) + b"\x1f\x90",
    "reply9": b"\x05\x09\x00\x01" + bytes(6),
    "reply_version": b"\x04\x00\x00\x01" + bytes(6),
    "reserved": b"\x05\x00\x01\x01" + bytes(6),
    "short_addr": b"\x05\x00\x00\x01\x7f\x00",
    "short_port": b"\x05\x00\x00\x01\x7f\x00\x00\x01\x1f",
    "short_len": b"\x05\x00\x00\x03",
}


def serve(conn):
    head = recv_exact(conn, 2)
    methods = recv_exact(conn, head[1])
    say("greeting %d %s" % (head[0], methods.hex()))
    if scenario == "close_after_greeting":
        return
    if scenario == "method_ff":
        conn.sendall(b"\x05\xff")
        return
    if scenario == "method_02":
        conn.sendall(b"\x05\x02")
    elif scenario == "bad_version":
        conn.sendall(b"\x04\x00")
        return
    elif scenario in ("auth_ok", "auth_fail"):
        conn.sendall(b"\x05\x02")
        ver, ulen = recv_exact(conn, 2)
        user = recv_exact(conn, ulen)
        plen = recv_exact(conn, 1)[0]
        password = recv_exact(conn, plen)
        say("auth %d %s %s" % (ver, user.decode(), password.decode()))
        conn.sendall(b"\x01\x00" if scenario == "auth_ok" else b"\x01\x01")
        if scenario == "auth_fail":
            return
    else:
        conn.sendall(b"\x05\x00")
    if scenario == "method_02":
        return

    ver, cmd, rsv, atyp, hlen = recv_exact(conn, 5)
    host = recv_exact(conn, hlen)
    port = struct.unpack(">H", recv_exact(conn, 2))[0]
    say("connect %d %d %d %d %d %s %d" % (ver, cmd, rsv, atyp, hlen, host.decode(), port))
    if scenario == "silent":
        time.sleep(30)
        return
    conn.sendall(REPLIES.get(scenario, REPLIES["atyp1"]))
    if not scenario.startswith("short"):
        conn.sendall(b"hello")


def main():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    say("port %d" % listener.getsockname()[1])
    for _ in range(connections):
        conn, _ = listener.accept()
        try:
            serve(conn)
        except EOFError:
            say("eof")
        # Let the client read everything before the close.
        time.sleep(0.05)
        conn.close()
        say("done")


main()
