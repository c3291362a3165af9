"""A peer-to-peer peer for tests, written from the protocol's own rules.

It frames messages (magic, 12-byte type, length, checksum, payload), reads the
node's messages back with the same checks, and can send any byte string, so a
test can speak the protocol correctly or break it on purpose. Standard library
only; it never connects beyond the address it is given (tests use 127.0.0.1).
"""

import random
import socket
import struct
import time

# Under this module's names, for the tests that import them from here.
from zelno_ser import compact_size, read_compact_size  # noqa: F401
from zelno_ser import dsha256 as double_sha256

MAGIC = {
    "main": b"ZLN1",
    "test": b"ZLNT",
    "regtest": b"ZLNR",
}
HEADER_SIZE = 24
MAX_MESSAGE_PAYLOAD_SIZE = 4_000_000
PROTOCOL_VERSION = 70018
INIT_PROTO_VERSION = 209

NODE_NETWORK = 1
NODE_BLOOM = 4
NODE_WITNESS = 8
NODE_COMPACT_FILTERS = 64
NODE_NETWORK_LIMITED = 1024


# The wait for the node when a caller names none, and a factor every wait is
# multiplied by (set_waits): the unit tests' scripted peers wait as long as the
# test that reads them, times the run's timeout factor under sanitizers.
_default_wait = 10.0
_wait_factor = 1.0


def set_waits(default=10.0, factor=1.0):
    global _default_wait, _wait_factor
    _default_wait, _wait_factor = default, factor


def wait_seconds(timeout):
    """Seconds to wait for a timeout given as a caller's (None: the default)."""
    return (_default_wait if timeout is None else timeout) * _wait_factor


class PeerClosed(Exception):
    """The node closed the connection."""


class ProtocolError(Exception):
    """The node sent bytes that break the framing rules."""


def checksum(payload):
    return double_sha256(payload)[:4]


def frame(magic, msgtype, payload=b"", *, length=None, check=None):
    """One framed message. length and check override the true values, to build
    broken frames."""
    name = msgtype.encode() if isinstance(msgtype, str) else msgtype
    if len(name) > 12:
        raise ValueError("message type longer than 12 bytes")
    header = magic + name.ljust(12, b"\0")
    header += struct.pack("<I", len(payload) if length is None else length)
    header += checksum(payload) if check is None else check
    return header + payload


def net_address(services=0, ip="0.0.0.0", port=0):
    """The 26-byte address of version messages: services, 16-byte IPv6 (IPv4
    mapped), port big-endian."""
    if ":" in ip:
        raw = socket.inet_pton(socket.AF_INET6, ip)
    else:
        raw = b"\0" * 10 + b"\xff\xff" + socket.inet_aton(ip)
    return struct.pack("<Q", services) + raw + struct.pack(">H", port)


def version_payload(version=PROTOCOL_VERSION, services=NODE_NETWORK | NODE_WITNESS, timestamp=None,
                    receiver=None, sender=None, nonce=None, user_agent=b"/p2p-test:0.1/", start_height=0,
                    relay=True, fields=None):
    """A "version" payload. fields cuts it after that many fields (of version,
    services, time, receiver, sender, nonce, user agent, start height, relay),
    as older peers send it."""
    if isinstance(user_agent, str):
        user_agent = user_agent.encode()
    parts = [
        struct.pack("<i", version),
        struct.pack("<Q", services),
        struct.pack("<q", int(time.time()) if timestamp is None else timestamp),
        receiver if receiver is not None else net_address(),
        sender if sender is not None else net_address(services),
        struct.pack("<Q", random.getrandbits(64) if nonce is None else nonce),
        compact_size(len(user_agent)) + user_agent,
        struct.pack("<i", start_height),
        struct.pack("<B", 1 if relay else 0),
    ]
    return b"".join(parts if fields is None else parts[:fields])


def parse_version(payload):
    """The fields of a "version" payload as a dict (optional ones when present)."""
    out = {}
    out["version"], out["services"], out["time"] = struct.unpack_from("<iQq", payload, 0)
    pos = 20
    out["receiver"] = payload[pos:pos + 26]
    pos += 26
    if pos < len(payload):
        out["sender"] = payload[pos:pos + 26]
        pos += 26
        (out["nonce"],) = struct.unpack_from("<Q", payload, pos)
        pos += 8
    if pos < len(payload):
        n, pos = read_compact_size(payload, pos)
        out["user_agent"] = payload[pos:pos + n]
        pos += n
    if pos < len(payload):
        (out["start_height"],) = struct.unpack_from("<i", payload, pos)
        pos += 4
    if pos < len(payload):
        out["relay"] = payload[pos] != 0
    return out


def sendcmpct_payload(announce, version):
    return struct.pack("<BQ", 1 if announce else 0, version)


def ping_payload(nonce):
    return struct.pack("<Q", nonce)


def listen(host="127.0.0.1"):
    """A listening socket on host and a free port, for nodes to connect out to."""
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind((host, 0))
    server.listen(4)
    return server


def accept(server, magic=MAGIC["regtest"], timeout=None):
    """The next connection a node makes to server, as a P2PConnection."""
    server.settimeout(wait_seconds(timeout))
    sock, _ = server.accept()
    return P2PConnection(magic=magic, sock=sock)


class P2PConnection:
    """One TCP connection to a node. Messages from the node are checked: wrong
    magic, an oversized length or a bad checksum raise ProtocolError."""

    def __init__(self, host=None, port=None, magic=MAGIC["regtest"], timeout=None, sock=None):
        """Connects to host:port, or takes over sock (a connection the node made
        to us, see listen())."""
        self.magic = magic
        self.sock = sock if sock is not None else socket.create_connection((host, port), timeout=wait_seconds(timeout))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._buffer = b""
        self.received = []  # (type, payload) of every message read so far

    def send_raw(self, data):
        self.sock.sendall(data)

    def send_message(self, msgtype, payload=b""):
        self.send_raw(frame(self.magic, msgtype, payload))

    def _fill(self, deadline):
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("no message from the node in time")
        self.sock.settimeout(left)
        try:
            chunk = self.sock.recv(65536)
        except socket.timeout:
            raise TimeoutError("no message from the node in time") from None
        except ConnectionResetError:
            raise PeerClosed("connection reset") from None
        if not chunk:
            raise PeerClosed("connection closed")
        self._buffer += chunk

    def recv_message(self, timeout=None):
        """The next (type, payload) from the node."""
        return self._recv_by(time.monotonic() + wait_seconds(timeout))

    def _recv_by(self, deadline):
        while len(self._buffer) < HEADER_SIZE:
            self._fill(deadline)
        header = self._buffer[:HEADER_SIZE]
        if header[:4] != self.magic:
            raise ProtocolError("wrong magic %s" % header[:4].hex())
        name = header[4:16]
        msgtype = name.split(b"\0", 1)[0].decode("ascii", "replace")
        (length,) = struct.unpack_from("<I", header, 16)
        if length > MAX_MESSAGE_PAYLOAD_SIZE:
            raise ProtocolError("payload length %d too large" % length)
        while len(self._buffer) < HEADER_SIZE + length:
            self._fill(deadline)
        payload = self._buffer[HEADER_SIZE:HEADER_SIZE + length]
        self._buffer = self._buffer[HEADER_SIZE + length:]
        if checksum(payload) != header[20:24]:
            raise ProtocolError("bad checksum on %s" % msgtype)
        self.received.append((msgtype, payload))
        return msgtype, payload

    def wait_for(self, msgtype, timeout=None):
        """Reads until a message of msgtype arrives and returns its payload."""
        deadline = time.monotonic() + wait_seconds(timeout)
        while True:
            got, payload = self._recv_by(max(deadline, time.monotonic() + 0.001))
            if got == msgtype:
                return payload

    def wait_closed(self, timeout=None):
        """True when the node closes the connection within timeout (whatever it
        sends first is read and kept), False when it stays open."""
        deadline = time.monotonic() + wait_seconds(timeout)
        try:
            while True:
                self._fill(deadline)
        except PeerClosed:
            return True
        except TimeoutError:
            return False

    def handshake(self, version=PROTOCOL_VERSION, timeout=None, **fields):
        """Sends our version, answers the node's with verack and waits for its
        verack. Returns the node's version fields."""
        self.send_message("version", version_payload(version=version, **fields))
        theirs = parse_version(self.wait_for("version", timeout))
        self.wait_for("verack", timeout)
        self.send_message("verack")
        return theirs

    def close(self, abrupt=False):
        """Closes the connection; abrupt sends a reset instead of a clean end."""
        if abrupt:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()
