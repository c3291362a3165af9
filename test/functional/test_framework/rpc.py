"""JSON-RPC over HTTP with Basic credentials (the node's cookie or a user and
password), on Python's http.client. Only loopback addresses are accepted."""

import base64
import http.client
import ipaddress
import json
import socket


class JSONRPCError(Exception):
    """The node answered with a JSON-RPC error object."""

    def __init__(self, error, http_status=None):
        self.error = error
        self.code = error.get("code")
        self.message = error.get("message", "")
        self.http_status = http_status
        super().__init__(f"{self.message} ({self.code})")


class HTTPStatusError(Exception):
    """A reply without a JSON-RPC body: 401, 403, 405, 503 and the like."""

    def __init__(self, status, body):
        self.status = status
        self.body = body
        super().__init__(f"HTTP {status}: {body!r}")


def _check_loopback(host):
    if not ipaddress.ip_address(host).is_loopback:
        raise ValueError(f"refusing to talk to {host}: tests only use loopback addresses")


class RPCClient:
    """Calls methods as attributes (client.getblockcount()) or through call();
    positional and named parameters both work. One kept-alive connection,
    reopened when the node closed it."""

    def __init__(self, host, port, user, password, timeout=60, path="/"):
        _check_loopback(host)
        self.host = host
        self.port = port
        self.path = path
        self.timeout = timeout
        pair = f"{user}:{password}".encode()
        self._auth = "Basic " + base64.b64encode(pair).decode()
        self._conn = None
        self._next_id = 0

    def close(self):
        if self._conn is not None:
            self._conn.close()
            self._conn = None

    def _post(self, payload):
        body = json.dumps(payload)
        headers = {"Authorization": self._auth, "Content-Type": "application/json"}
        for attempt in (0, 1):
            if self._conn is None:
                self._conn = http.client.HTTPConnection(self.host, self.port, timeout=self.timeout)
            try:
                self._conn.request("POST", self.path, body, headers)
                reply = self._conn.getresponse()
                data = reply.read()
            except (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError):
                # A kept-alive connection the node closed meanwhile: try once afresh.
                self.close()
                if attempt:
                    raise
                continue
            if reply.getheader("Connection", "").lower() == "close":
                self.close()
            return reply.status, reply.getheader("Content-Type", ""), data
        raise AssertionError("unreachable")

    def _decode(self, status, content_type, data):
        if not content_type.startswith("application/json"):
            raise HTTPStatusError(status, data.decode(errors="replace"))
        return json.loads(data)

    def call(self, method, *args, **kwargs):
        if args and kwargs:
            raise ValueError("use positional or named parameters, not both")
        self._next_id += 1
        payload = {"jsonrpc": "1.0", "id": self._next_id, "method": method, "params": kwargs if kwargs else list(args)}
        status, content_type, data = self._post(payload)
        reply = self._decode(status, content_type, data)
        if reply.get("error") is not None:
            raise JSONRPCError(reply["error"], status)
        return reply["result"]

    def batch(self, calls):
        """calls: a list of (method, params); returns the reply objects in order."""
        payload = []
        for method, params in calls:
            self._next_id += 1
            payload.append({"jsonrpc": "1.0", "id": self._next_id, "method": method, "params": params})
        status, content_type, data = self._post(payload)
        return self._decode(status, content_type, data)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return lambda *args, **kwargs: self.call(name, *args, **kwargs)


def connection_refused(exc):
    """Whether exc means that nothing listens (yet) on the port."""
    return isinstance(exc, (ConnectionRefusedError, ConnectionResetError, socket.timeout))
