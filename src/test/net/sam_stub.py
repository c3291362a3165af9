#!/usr/bin/python3
"""A scripted SAM 3.1 bridge for the I2P session's tests, on 127.0.0.1 only.

Usage: sam_stub.py SCENARIO. Prints "port N" once listening and "peer NAME" (the
.b32.i2p name of the one peer it can reach), then one line per event: "recv LINE"
for each request, "session ID ADDRESS" when a session is created (ADDRESS computed
here from the key), "closed ID" when a session's control connection ends. Keys and
destinations are shaped as a router makes them: a 387-byte head whose last two
bytes hold the certificate length, a key certificate, then the private material.
"""
import base64
import hashlib
import os
import socket
import struct
import sys
import threading
import time

scenario = sys.argv[1]
lock = threading.Lock()
sessions = {}


def say(line):
    with lock:
        print(line, flush=True)


def i2p_b64(data):
    return base64.b64encode(data).decode().translate(str.maketrans("+/", "-~"))


def from_i2p_b64(text):
    return base64.b64decode(text.translate(str.maketrans("-~", "+/")), validate=True)


def make_key():
    """A destination (387 bytes, key certificate of 4 bytes: Ed25519, X25519) and
    its private key, 679 bytes in all."""
    head = os.urandom(384) + bytes([5]) + struct.pack(">H", 4)
    dest = head + struct.pack(">HH", 7, 4)
    return dest, dest + os.urandom(679 - len(dest))


def dest_of(key):
    cert_len = struct.unpack(">H", key[385:387])[0]
    return key[:387 + cert_len]


def b32(dest):
    return base64.b32encode(hashlib.sha256(dest).digest()).decode().lower().rstrip("=") + ".b32.i2p"


PEER_DEST, _ = make_key()
PEER_NAME = b32(PEER_DEST)


def reply_to(conn, words, state):
    cmd = " ".join(words[:2])
    args = dict(w.split("=", 1) for w in words[2:] if "=" in w)
    if cmd == "HELLO VERSION":
        if scenario == "noversion":
            return "HELLO REPLY RESULT=NOVERSION"
        return "HELLO REPLY RESULT=OK VERSION=3.1"
    if cmd == "DEST GENERATE":
        if scenario == "bad_priv":
            return "DEST REPLY PUB=x PRIV=@@secret@@"
        dest, key = make_key()
        return "DEST REPLY PUB=%s PRIV=%s" % (i2p_b64(dest), i2p_b64(key))
    if cmd == "SESSION CREATE":
        key_text = args.get("DESTINATION", "")
        if scenario == "refuse_session":
            return "SESSION STATUS RESULT=INVALID_KEY DESTINATION=%s" % key_text
        key = from_i2p_b64(key_text)
        address = b32(dest_of(key)) if len(key) >= 387 else "short"
        with lock:
            sessions[args["ID"]] = conn
        state["session"] = args["ID"]
        say("session %s %s" % (args["ID"], address))
        return "SESSION STATUS RESULT=OK DESTINATION=%s" % key_text
    if cmd == "NAMING LOOKUP":
        if args.get("NAME") == PEER_NAME:
            return "NAMING REPLY RESULT=OK NAME=%s VALUE=%s" % (PEER_NAME, i2p_b64(PEER_DEST))
        return "NAMING REPLY RESULT=KEY_NOT_FOUND NAME=%s" % args.get("NAME")
    if cmd in ("STREAM CONNECT", "STREAM ACCEPT"):
        with lock:
            known = args.get("ID") in sessions
        if not known or scenario == "invalid_id":
            return "STREAM STATUS RESULT=INVALID_ID"
        if cmd == "STREAM CONNECT":
            if from_i2p_b64(args["DESTINATION"]) != PEER_DEST:
                return "STREAM STATUS RESULT=CANT_REACH_PEER"
            if scenario in ("CANT_REACH_PEER", "TIMEOUT", "I2P_ERROR"):
                return "STREAM STATUS RESULT=%s MESSAGE=scripted" % scenario
        state["stream"] = cmd
        return "STREAM STATUS RESULT=OK"
    return "SESSION STATUS RESULT=I2P_ERROR MESSAGE=unknown"


def serve(conn):
    state = {}
    buf = b""
    try:
        while True:
            while b"\n" not in buf:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                buf += chunk
            line, buf = buf.split(b"\n", 1)
            text = line.decode()
            say("recv " + text)
            conn.sendall((reply_to(conn, text.split(" "), state) + "\n").encode())
            if state.get("stream") == "STREAM ACCEPT":
                time.sleep(0.2)
                if scenario == "accept_bad_dest":
                    conn.sendall(b"not base64!\n")
                else:
                    conn.sendall((i2p_b64(PEER_DEST) + "\nhello").encode())
                state["stream"] = "done"
            elif state.get("stream") == "STREAM CONNECT":
                conn.sendall(b"hello")
                state["stream"] = "done"
    except (OSError, ValueError):
        pass
    finally:
        if "session" in state:
            with lock:
                sessions.pop(state["session"], None)
            say("closed " + state["session"])
        conn.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    say("port %d" % server.getsockname()[1])
    say("peer " + PEER_NAME)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


main()
