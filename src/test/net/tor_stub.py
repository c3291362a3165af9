#!/usr/bin/python3
"""A scripted Tor control port for the Tor controller's tests, on 127.0.0.1 only.

Usage: tor_stub.py SCENARIO DIR [PASSWORD]. Prints "port N" once listening, then one
line per event: "conn N" for each accepted connection, "recv LINE" for each command,
"auth ok" or "auth bad" for each AUTHENTICATE it judged. SAFECOOKIE is checked here
with Python's hmac, independently of the node. The cookie file lives in DIR.

Scenarios: methods offered and what goes wrong.
  null        NULL,HASHEDPASSWORD,SAFECOOKIE offered
  password    HASHEDPASSWORD only; AUTHENTICATE must carry PASSWORD quoted
  safecookie  COOKIE,SAFECOOKIE with a 32-byte cookie
  badhash     as safecookie, with a wrong SERVERHASH
  cookie33    as safecookie, with a 33-byte cookie file
  fifo        as safecookie, with a FIFO as the cookie file
  cookieonly  COOKIE only
  noservice   ADD_ONION answered 250 without ServiceID (and with a PrivateKey)
  refuse      ADD_ONION answered 512
  dropfirst   the first connection is closed at once; later ones behave as null
"""
import base64
import hashlib
import hmac
import os
import socket
import sys
import threading

scenario, workdir = sys.argv[1], sys.argv[2]
password = sys.argv[3] if len(sys.argv) > 3 else ""
SERVER_KEY = b"Tor safe cookie authentication server-to-controller hash"
CLIENT_KEY = b"Tor safe cookie authentication controller-to-server hash"


def onion_v3(pubkey):
    """The v3 onion name of a 32-byte ed25519 key, as Tor forms it."""
    checksum = hashlib.sha3_256(b".onion checksum" + pubkey + b"\x03").digest()[:2]
    return base64.b32encode(pubkey + checksum + b"\x03").decode().lower()


SERVICE_ID = onion_v3(os.urandom(32))
lock = threading.Lock()
conn_count = 0


def say(line):
    with lock:
        print(line, flush=True)


cookie_path = os.path.join(workdir, "control_auth_cookie")
cookie = os.urandom(32)
if scenario == "cookie33":
    with open(cookie_path, "wb") as f:
        f.write(os.urandom(33))
elif scenario == "fifo":
    os.mkfifo(cookie_path)
else:
    with open(cookie_path, "wb") as f:
        f.write(cookie)


def methods():
    return {
        "null": "NULL,HASHEDPASSWORD,SAFECOOKIE",
        "password": "HASHEDPASSWORD",
        "cookieonly": "COOKIE",
        "noservice": "NULL",
        "refuse": "NULL",
        "dropfirst": "NULL",
    }.get(scenario, "COOKIE,SAFECOOKIE")


def unquote(text):
    assert text[0] == '"' and text[-1] == '"', text
    out, i = "", 1
    while i < len(text) - 1:
        if text[i] == "\\":
            i += 1
        out += text[i]
        i += 1
    return out


def serve(conn):
    state = {"client_nonce": None, "server_nonce": None}
    f = conn.makefile("rb")
    for raw in f:
        line = raw.decode("latin-1")
        assert line.endswith("\r\n"), repr(line)
        line = line[:-2]
        say("recv " + line)
        out = handle(line, state)
        if out is None:
            break
        conn.sendall(out.encode("latin-1"))
    conn.close()


def handle(line, state):
    if line == "PROTOCOLINFO 1":
        return ('250-PROTOCOLINFO 1\r\n250-AUTH METHODS=%s COOKIEFILE="%s"\r\n'
                '250-VERSION Tor="0.4.9.11"\r\n250 OK\r\n' % (methods(), cookie_path))
    if line.startswith("AUTHCHALLENGE SAFECOOKIE "):
        state["client_nonce"] = bytes.fromhex(line.split(" ")[2])
        state["server_nonce"] = os.urandom(32)
        msg = cookie + state["client_nonce"] + state["server_nonce"]
        server_hash = hmac.new(SERVER_KEY, msg, hashlib.sha256).digest()
        if scenario == "badhash":
            server_hash = bytes(32)
        return "250 AUTHCHALLENGE SERVERHASH=%s SERVERNONCE=%s\r\n" % (server_hash.hex().upper(),
                                                                      state["server_nonce"].hex().upper())
    if line.startswith("AUTHENTICATE"):
        arg = line[len("AUTHENTICATE "):]
        if methods().startswith("NULL"):
            ok = line == "AUTHENTICATE"
        elif scenario == "password":
            ok = unquote(arg) == password
        else:
            msg = cookie + state["client_nonce"] + state["server_nonce"]
            ok = hmac.compare_digest(bytes.fromhex(arg), hmac.new(CLIENT_KEY, msg, hashlib.sha256).digest())
        say("auth ok" if ok else "auth bad")
        return "250 OK\r\n" if ok else "515 Authentication failed\r\n"
    if line.startswith("ADD_ONION "):
        key = line.split(" ")[1]
        if scenario == "refuse":
            return "512 Invalid argument\r\n"
        if scenario == "noservice":
            return "250-PrivateKey=ED25519-V3:SECRETKEYBLOB\r\n250 OK\r\n"
        out = "250-ServiceID=%s\r\n" % SERVICE_ID
        if key == "NEW:ED25519-V3":
            out += "250-PrivateKey=ED25519-V3:c3R1YmtleQ==\r\n"
        return out + "250 OK\r\n"
    return "510 Unrecognized command\r\n"


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(8)
say("port %d" % server.getsockname()[1])
say("service " + SERVICE_ID)
while True:
    c, _ = server.accept()
    conn_count += 1
    say("conn %d" % conn_count)
    if scenario == "dropfirst" and conn_count == 1:
        c.close()
        continue
    threading.Thread(target=serve, args=(c,), daemon=True).start()
