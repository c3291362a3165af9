#!/usr/bin/python3
"""The network commands on two regtest nodes and the framework's P2P peer, all on
127.0.0.1: connection counts, the peer report's keys for inbound, manual and
test-opened outbound peers, per-message byte counts, the added-node list,
disconnection, bans (checked against banlist.json), known addresses and the
network report with a proxy, -onlynet and an upload target."""

import json
import os
import sys

from test_framework import p2p
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal, assert_raises_rpc_error, free_loopback_port, node_now, wait_until

# Nobody makes automatic outbound connections: the addresses this test adds to the
# address manager must never be dialled.
NO_AUTO = ["-connect=0"]

ALWAYS = ["id", "addr", "network", "services", "servicesnames", "relaytxes", "lastsend", "lastrecv",
          "last_transaction", "last_block", "bytessent", "bytesrecv", "conntime", "timeoffset", "version", "subver",
          "inbound", "zlp152_hb_to", "zlp152_hb_from", "permissions", "minfeefilter", "bytessent_per_msg",
          "bytesrecv_per_msg", "connection_type"]
STATE = ["startingheight", "synced_headers", "synced_blocks", "inflight", "addr_processed", "addr_rate_limited"]


class NetRpcTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 2
        self.extra_args = [NO_AUTO, NO_AUTO]

    def run_test(self):
        self.counts_and_peer_report()
        self.python_peers()
        self.added_nodes()
        self.disconnect()
        self.addresses()
        self.bans()
        self.network_report()

    def peer(self, node, conn_type):
        peers = [p for p in node.getpeerinfo() if p["connection_type"] == conn_type]
        assert_equal(len(peers), 1, f"{conn_type} peers")
        return peers[0]

    def check_keys(self, info):
        for key in ALWAYS + STATE:
            assert key in info, f"{key} missing from {info}"
        assert "mapped_as" not in info  # no address-to-AS map
        assert "pingwait" not in info or info["pingwait"] > 0
        assert_equal(info["services"], "%016x" % int(info["services"], 16))

    def counts_and_peer_report(self):
        node0, node1 = self.nodes
        assert_equal((node0.getconnectioncount(), node1.getconnectioncount()), (0, 0))
        assert_equal(node0.getpeerinfo(), [])
        assert_equal(node0.ping(), None)  # nobody to ping

        self.connect_nodes(0, 1)  # addnode onetry: a manual connection
        assert_equal((node0.getconnectioncount(), node1.getconnectioncount()), (1, 1))
        out = self.peer(node0, "manual")
        inb = self.peer(node1, "inbound")
        for info in (out, inb):
            self.check_keys(info)
            assert_equal(info["network"], "not_publicly_routable")
            assert_equal(info["version"], p2p.PROTOCOL_VERSION)
            assert info["subver"].startswith("/Zelno:"), info["subver"]
            assert_equal(info["relaytxes"], True)
        assert_equal((out["inbound"], inb["inbound"]), (False, True))
        assert_equal(out["addr"], f"127.0.0.1:{node1.p2p_port}")
        assert_equal(out["addrbind"].split(":")[0], "127.0.0.1")
        # Each side names the services the other offers.
        assert_equal(inb["servicesnames"], node0.getnetworkinfo()["localservicesnames"])
        assert_equal(inb["services"], node0.getnetworkinfo()["localservices"])
        assert out["bytesrecv_per_msg"].get("version", 0) > 0 and out["bytessent_per_msg"]["version"] > 0
        assert all(v > 0 for v in out["bytesrecv_per_msg"].values())

        # A ping asked for over RPC goes out at the next send turn; once its pong
        # is back both figures are shown, the minimum never above the last.
        assert_equal(node0.ping(), None)
        wait_until(lambda: "pingtime" in self.peer(node0, "manual"), 10, what="a ping answered")
        pinged = self.peer(node0, "manual")
        assert 0 <= pinged["minping"] <= pinged["pingtime"], pinged

        info = node0.getnetworkinfo()
        assert_equal((info["connections"], info["connections_in"], info["connections_out"]), (1, 0, 1))
        info = node1.getnetworkinfo()
        assert_equal((info["connections"], info["connections_in"], info["connections_out"]), (1, 1, 0))
        assert_equal(info["networkactive"], True)
        assert_equal(info["relayfee"], 0.001)
        assert_equal([n["name"] for n in info["networks"]], ["ipv4", "ipv6", "onion", "i2p"])
        totals = node1.getnettotals()
        assert totals["totalbytesrecv"] > 0 and totals["totalbytessent"] > 0
        assert_equal(totals["uploadtarget"], {"timeframe": 86400, "target": 0, "target_reached": False,
                                              "serve_historical_blocks": True, "bytes_left_in_cycle": 0,
                                              "time_left_in_cycle": 0})

    def python_peers(self):
        node0, node1 = self.nodes
        # An inbound Python peer with NETWORK, WITNESS and NETWORK_LIMITED, sending
        # a message type nobody knows.
        peer = p2p.P2PConnection("127.0.0.1", node1.p2p_port)
        peer.handshake(services=p2p.NODE_NETWORK | p2p.NODE_WITNESS | p2p.NODE_NETWORK_LIMITED)
        wait_until(lambda: len(node1.getpeerinfo()) == 2, 10, what="the Python peer in getpeerinfo")
        before = max(node1.getpeerinfo(), key=lambda p: p["id"])["bytesrecv_per_msg"].get("*other*", 0)
        peer.send_message("zzunknown", b"\x01\x02\x03")
        # Counted as header plus payload.
        wait_until(lambda: max(node1.getpeerinfo(), key=lambda p: p["id"])["bytesrecv_per_msg"].get("*other*", 0)
                   == before + p2p.HEADER_SIZE + 3, 10, what="the unknown message under *other*")
        # Bytes are counted as they arrive, the version's fields once the node has
        # handled it (after its verack went out): the pong to a later ping comes
        # after that.
        peer.send_message("ping", p2p.ping_payload(0x5e7))
        assert_equal(peer.wait_for("pong"), p2p.ping_payload(0x5e7))
        info = max(node1.getpeerinfo(), key=lambda p: p["id"])
        assert_equal(info["services"], "0000000000000409")
        assert_equal(info["servicesnames"], ["NETWORK", "WITNESS", "NETWORK_LIMITED"])
        assert_equal(info["connection_type"], "inbound")
        assert "*other*" not in info["bytessent_per_msg"]
        peer.close()
        wait_until(lambda: len(node1.getpeerinfo()) == 1, 10, what="the Python peer to go")

        # Outbound connections of the test-only types, to Python listeners.
        assert_raises_rpc_error(-8, "addconnection", node0.addconnection, "127.0.0.1:1", "feeler")
        assert_raises_rpc_error(-8, "addconnection", node0.addconnection, "127.0.0.1:1", "manual")
        listeners, peers = [], []
        for conn_type in ("block-relay-only", "block-relay-only", " addr-fetch\n"):
            server = p2p.listen()
            listeners.append(server)
            target = f"127.0.0.1:{server.getsockname()[1]}"
            assert_equal(node0.addconnection(target, conn_type),
                         {"address": target, "connection_type": conn_type.strip()})
            conn = p2p.accept(server)
            conn.handshake()
            peers.append(conn)
        wait_until(lambda: len(node0.getpeerinfo()) == 4, 10, what="node0's test connections")
        relay_only = [p for p in node0.getpeerinfo() if p["connection_type"] == "block-relay-only"]
        assert_equal(len(relay_only), 2)
        for info in relay_only:
            self.check_keys(info)
            assert_equal((info["relaytxes"], info["minfeefilter"], info["inbound"]), (False, 0, False))
        # Two block-relay-only peers are the most there may be.
        assert_raises_rpc_error(-34, "Error: Already at capacity for specified connection type.",
                                node0.addconnection, "127.0.0.1:1", "block-relay-only")
        for conn in peers:
            conn.close()
        for server in listeners:
            server.close()
        wait_until(lambda: len(node0.getpeerinfo()) == 1, 20, what="node0's test connections to go")

    def added_nodes(self):
        node0, node1 = self.nodes
        help_text = node0.help("addnode")
        assert_raises_rpc_error(-1, help_text, node0.addnode, "127.0.0.1:1", "Add")
        assert_equal(node0.getaddednodeinfo(), [])
        assert_raises_rpc_error(-24, "Error: Node has not been added.", node0.getaddednodeinfo, "127.0.0.1:1")

        connected = f"127.0.0.1:{node1.p2p_port}"
        node0.addnode(connected, "add")
        assert_raises_rpc_error(-23, "Error: Node already added", node0.addnode, connected, "add")
        node0.addnode("127.0.0.1", "add")  # another string, another entry
        assert_equal(node0.getaddednodeinfo(connected),
                     [{"addednode": connected, "connected": True,
                       "addresses": [{"address": connected, "connected": "outbound"}]}])
        assert_equal(node0.getaddednodeinfo("127.0.0.1"),
                     [{"addednode": "127.0.0.1", "connected": False, "addresses": []}])
        assert_equal([e["addednode"] for e in node0.getaddednodeinfo()], [connected, "127.0.0.1"])
        # Removing the entry leaves the connection up.
        node0.addnode(connected, "remove")
        node0.addnode("127.0.0.1", "remove")
        assert_raises_rpc_error(-24, "Error: Node could not be removed. It has not been added previously.",
                                node0.addnode, connected, "remove")
        assert_equal(node0.getaddednodeinfo(), [])
        assert_equal(node0.getconnectioncount(), 1)

    def disconnect(self):
        node0, node1 = self.nodes
        only_one = "Only one of address and nodeid should be provided."
        assert_raises_rpc_error(-32602, only_one, node0.disconnectnode)
        peer_id = node0.getpeerinfo()[0]["id"]
        assert_raises_rpc_error(-32602, only_one, node0.disconnectnode, "127.0.0.1:1", peer_id)
        assert_raises_rpc_error(-29, "Node not found in connected nodes", node0.disconnectnode, "")
        assert_raises_rpc_error(-29, "Node not found in connected nodes", node0.disconnectnode, "127.0.0.1:1")
        assert_raises_rpc_error(-29, "Node not found in connected nodes", node0.disconnectnode, "", peer_id + 100)
        # By id with an empty address, then by address after reconnecting.
        node0.disconnectnode("", peer_id)
        wait_until(lambda: node0.getconnectioncount() == 0 and node1.getconnectioncount() == 0, 20,
                   what="the disconnection by id")
        self.connect_nodes(0, 1)
        node0.disconnectnode(address=f"127.0.0.1:{node1.p2p_port}")
        wait_until(lambda: node0.getconnectioncount() == 0 and node1.getconnectioncount() == 0, 20,
                   what="the disconnection by address")

    def addresses(self):
        node0 = self.nodes[0]
        assert_equal(node0.getnodeaddresses(0), [])
        assert_equal(node0.addpeeraddress("1.2.3.4", 65536), {"success": True})  # port 0
        assert_equal(node0.addpeeraddress("1.2.3.4", 65536), {"success": False})  # known already
        assert_equal(node0.addpeeraddress("127.0.0.1", 12024), {"success": False})  # not routable
        assert_equal(node0.addpeeraddress("localhost", 12024), {"success": False})  # never resolved
        assert_equal(node0.addpeeraddress("2a00:1450::1", 70000), {"success": True})  # port 4464
        listed = sorted(node0.getnodeaddresses(0), key=lambda a: a["address"])
        assert_equal([(a["address"], a["port"], a["network"], a["services"]) for a in listed],
                     [("1.2.3.4", 0, "ipv4", 9), ("2a00:1450::1", 4464, "ipv6", 9)])
        assert_equal(len(node0.getnodeaddresses()), 1)
        assert_equal([a["address"] for a in node0.getnodeaddresses(0, "IPV4")], ["1.2.3.4"])
        assert_equal(node0.getnodeaddresses(0, "tor"), [])
        assert "Warning: net name 'tor' is deprecated" in node0.read_debug_log(current_run=True)
        assert_raises_rpc_error(-8, "Network not recognized: cjdns", node0.getnodeaddresses, 0, "cjdns")
        assert_raises_rpc_error(-8, "Address count out of range", node0.getnodeaddresses, -1)

    def banlist_file(self, node):
        with open(os.path.join(node.chain_dir, "banlist.json"), encoding="utf-8") as f:
            return sorted((e["address"], e["ban_created"], e["banned_until"]) for e in json.load(f)["banned_nets"])

    def expect_bans(self, node, expected):
        listed = node.listbanned()
        assert_equal(sorted(e["address"] for e in listed), sorted(expected))
        for e in listed:
            assert_equal(e["ban_duration"], e["banned_until"] - e["ban_created"])
        assert_equal(self.banlist_file(node), sorted((e["address"], e["ban_created"], e["banned_until"])
                                                     for e in listed))
        return {e["address"]: e for e in listed}

    def bans(self):
        node0, node1 = self.nodes
        # The node's own clock, so that the bans' times are today's at any date.
        now = int(node_now())
        node1.setmocktime(now)
        self.connect_nodes(0, 1)
        assert_equal(node1.getconnectioncount(), 1)
        self.expect_bans(node1, [])

        node1.setban("192.168.0.0/24", "add", 3600)
        bans = self.expect_bans(node1, ["192.168.0.0/24"])
        assert_equal((bans["192.168.0.0/24"]["ban_created"], bans["192.168.0.0/24"]["time_remaining"]), (now, 3600))
        assert_raises_rpc_error(-23, "Error: IP/Subnet already banned", node1.setban, "192.168.0.6", "add")
        assert_raises_rpc_error(-30, "Error: Unban failed.", node1.setban, "192.168.0.6", "remove")
        assert_raises_rpc_error(-30, "Error: Invalid IP/Subnet", node1.setban, "localhost", "add")
        node1.setban("8.8.8.8", "add", now + 7200, True)
        node1.setban("9.9.9.9", "add")
        bans = self.expect_bans(node1, ["192.168.0.0/24", "8.8.8.8/32", "9.9.9.9/32"])
        assert_equal(bans["8.8.8.8/32"]["banned_until"], now + 7200)
        assert_equal(bans["9.9.9.9/32"]["ban_duration"], 86400)

        # Banning the connected peer's address drops it, and it may not come back.
        node1.setban("127.0.0.1", "add")
        wait_until(lambda: node1.getconnectioncount() == 0 and node0.getconnectioncount() == 0, 20,
                   what="the banned peer to be dropped")
        self.expect_bans(node1, ["127.0.0.1/32", "192.168.0.0/24", "8.8.8.8/32", "9.9.9.9/32"])

        # Time runs out for the subnet first.
        node1.setmocktime(now + 3601)
        assert_equal(sorted(e["address"] for e in node1.listbanned()), ["127.0.0.1/32", "8.8.8.8/32", "9.9.9.9/32"])
        node1.setban("9.9.9.9", "remove")
        self.expect_bans(node1, ["127.0.0.1/32", "8.8.8.8/32"])
        node1.clearbanned()
        self.expect_bans(node1, [])
        node1.setmocktime(0)
        self.connect_nodes(0, 1)
        assert_equal(node1.getconnectioncount(), 1)

    def network_report(self):
        node0 = self.nodes[0]
        proxy, onion = free_loopback_port(), free_loopback_port()
        self.restart_node(0, NO_AUTO + ["-onlynet=ipv4", "-maxuploadtarget=5000k", f"-proxy=127.0.0.1:{proxy}",
                                        f"-onion=127.0.0.1:{onion}"])
        info = node0.getnetworkinfo()
        nets = {n["name"]: n for n in info["networks"]}
        assert_equal(list(nets), ["ipv4", "ipv6", "onion", "i2p"])
        assert_equal((nets["ipv4"]["limited"], nets["ipv4"]["reachable"]), (False, True))
        assert_equal((nets["ipv6"]["limited"], nets["ipv6"]["reachable"]), (True, False))
        assert_equal((nets["i2p"]["limited"], nets["i2p"]["reachable"]), (True, False))
        assert_equal(nets["ipv4"]["proxy"], f"127.0.0.1:{proxy}")
        assert_equal(nets["onion"]["proxy"], f"127.0.0.1:{onion}")
        assert_equal(nets["i2p"]["proxy"], "")
        assert_equal(nets["ipv4"]["proxy_randomize_credentials"], True)
        assert_equal(info["localaddresses"], [])
        assert_equal(info["warnings"], "")

        target = node0.getnettotals()["uploadtarget"]
        # A lower-case suffix counts in thousands: 5,000,000 bytes.
        assert_equal((target["target"], target["target_reached"], target["timeframe"]), (5_000_000, False, 86400))
        # 144 ten-minute spans of 4,000,000 bytes outweigh the whole target.
        assert_equal(target["serve_historical_blocks"], False)
        assert 0 < target["bytes_left_in_cycle"] <= 5_000_000
        assert 0 < target["time_left_in_cycle"] <= 86400

        # The switch: off drops nobody's RPC, on again reports true.
        assert_equal(node0.setnetworkactive(False), False)
        assert_equal(node0.getnetworkinfo()["networkactive"], False)
        assert_raises_rpc_error(-1, "JSON value is not a boolean as expected", node0.setnetworkactive, "true")
        assert_equal(node0.setnetworkactive(True), True)


if __name__ == "__main__":
    sys.exit(NetRpcTest().main())
