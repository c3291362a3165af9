#!/usr/bin/python3
"""getblockstats of a regtest block holding 50 spends of different fees and
sizes, recomputed here from the block's bytes (over REST) and the spent outputs
(getrawtransaction with the block hash that holds them); and getchaintxstats
over that chain."""

import sys

import base58

from test_framework.blocks import coinbase_txid, parse_block, rest_block_hex
from test_framework.framework import ZelnoTestFramework
from test_framework.util import assert_equal

REGTEST_WIF_PREFIX = b"\xfe"
SECRET = bytes(range(2, 34))
SPENDS = 50
MAX_MONEY = 21_000_000_000 * 100_000_000


def zelnits(value):
    return int(round(value * 100_000_000))


def compact_size_length(n):
    return 1 if n < 0xFD else 3 if n <= 0xFFFF else 5 if n <= 0xFFFFFFFF else 9


def utxo_size(script):
    return 8 + compact_size_length(len(script)) + len(script) + 41


def truncated_median(values):
    values = sorted(values)
    if not values:
        return 0
    n = len(values)
    if n % 2:
        return values[n // 2]
    return int((values[n // 2 - 1] + values[n // 2]) / 2)


def percentiles_by_weight(pairs, total_weight):
    result = [0] * 5
    if not pairs:
        return result
    pairs = sorted(pairs)
    bounds = [total_weight / 10.0, total_weight * 0.25, 0.5 * total_weight, 3.0 * total_weight * 0.25,
              total_weight * 9.0 / 10.0]
    slot, running = 0, 0
    for rate, weight in pairs:
        running += weight
        while slot < 5 and bounds[slot] <= running:
            result[slot] = rate
            slot += 1
    for i in range(slot, 5):
        result[i] = pairs[-1][0]
    return result


class BlockStatsTest(ZelnoTestFramework):
    def set_test_params(self):
        self.num_nodes = 1
        self.extra_args = [["-rest"]]

    def run_test(self):
        node = self.nodes[0]
        wif = base58.b58encode_check(REGTEST_WIF_PREFIX + SECRET + b"\x01").decode()
        address = node.deriveaddresses(node.getdescriptorinfo(f"wpkh({wif})")["descriptor"])[0]
        assert_equal(node.estimatesmartfee(6), {"errors": ["Insufficient data or no feerate found"], "blocks": 0})

        funding = node.generatetoaddress(SPENDS, address)
        node.generatetodescriptor(100, "raw(51)")
        where = {}  # txid -> hash of the block holding it
        for i, block_hash in enumerate(funding):
            txid = coinbase_txid(rest_block_hex(node, block_hash))
            where[txid] = block_hash
            output = node.getrawtransaction(txid, True, block_hash)["vout"][0]
            fee = 20_000 + 1979 * i
            outputs = [{address: f"{(zelnits(output['value']) - fee) / 100_000_000:.8f}"}]
            if i % 2:
                outputs.append({"data": "ab" * (i % 40)})
            raw = node.createrawtransaction([{"txid": txid, "vout": 0}], outputs)
            prevtx = {"txid": txid, "vout": 0, "scriptPubKey": output["scriptPubKey"]["hex"],
                      "amount": output["value"]}
            signed = node.signrawtransactionwithkey(raw, [wif], [prevtx])
            assert signed["complete"], signed
            node.sendrawtransaction(signed["hex"])
        mined = node.generatetodescriptor(1, "raw(51)")[0]
        height = node.getblockcount()

        stats = node.getblockstats(height)
        assert_equal(stats, self.recompute(node, mined, height, where))
        assert_equal(node.getblockstats(mined), stats)
        assert_equal(stats["txs"], SPENDS + 1)
        assert_equal(stats["swtxs"], SPENDS)
        picked = node.getblockstats(height, ["utxo_size_inc", "totalfee", "feerate_percentiles"])
        assert_equal(picked, {k: stats[k] for k in ("feerate_percentiles", "totalfee", "utxo_size_inc")})

        # The window ending at the tip: one month's worth at most, height - 1 here.
        chain = node.getchaintxstats()
        assert_equal(chain["txcount"], height + 1 + SPENDS)
        assert_equal(chain["window_block_count"], height - 1)
        assert_equal(chain["window_tx_count"], height - 1 + SPENDS)
        assert_equal(chain["window_final_block_hash"], mined)
        if chain["window_interval"] > 0:
            assert abs(chain["txrate"] - chain["window_tx_count"] / chain["window_interval"]) < 1e-12

    def recompute(self, node, block_hash, height, where):
        header, txs = parse_block(rest_block_hex(node, block_hash))
        times = []
        for h in range(max(0, height - 10), height + 1):
            block_header = bytes.fromhex(rest_block_hex(node, node.getblockhash(h)))[:80]
            times.append(int.from_bytes(block_header[68:72], "little"))
        coinbase, spends = txs[0], txs[1:]

        fees, rates, sizes = [], [], []
        total_out = total_size = total_weight = sw_size = sw_weight = sw_count = 0
        inputs = 0
        utxo_inc = sum(utxo_size(script) for tx in txs for _, script in tx["outputs"])
        for tx in spends:
            spent = 0
            for txid, n in tx["inputs"]:
                output = node.getrawtransaction(txid, True, where[txid])["vout"][n]
                spent += zelnits(output["value"])
                utxo_inc -= utxo_size(bytes.fromhex(output["scriptPubKey"]["hex"]))
            out = sum(value for value, _ in tx["outputs"])
            weight = 3 * tx["stripped_size"] + tx["size"]
            fee = spent - out
            assert 0 <= fee <= MAX_MONEY
            fees.append(fee)
            rates.append((fee * 4 // weight, weight))
            sizes.append(tx["size"])
            total_out += out
            total_size += tx["size"]
            total_weight += weight
            inputs += len(tx["inputs"])
            if tx["witness"]:
                sw_count += 1
                sw_size += tx["size"]
                sw_weight += weight
        outputs = sum(len(tx["outputs"]) for tx in txs)
        totalfee = sum(fees)
        n = len(txs)
        return {
            "avgfee": totalfee // (n - 1),
            "avgfeerate": totalfee * 4 // total_weight,
            "avgtxsize": total_size // (n - 1),
            "blockhash": block_hash,
            "feerate_percentiles": percentiles_by_weight(rates, total_weight),
            "height": height,
            "ins": inputs,
            "maxfee": max(fees),
            "maxfeerate": max(r for r, _ in rates),
            "maxtxsize": max(sizes),
            "medianfee": truncated_median(fees),
            "mediantime": sorted(times)[len(times) // 2],
            "mediantxsize": truncated_median(sizes),
            "minfee": min(fees),
            "minfeerate": min(r for r, _ in rates),
            "mintxsize": min(sizes),
            "outs": outputs,
            "subsidy": sum(value for value, _ in coinbase["outputs"]) - totalfee,
            "swtotal_size": sw_size,
            "swtotal_weight": sw_weight,
            "swtxs": sw_count,
            "time": int.from_bytes(header[68:72], "little"),
            "total_out": total_out,
            "total_size": total_size,
            "total_weight": total_weight,
            "totalfee": totalfee,
            "txs": n,
            "utxo_increase": outputs - inputs,
            "utxo_size_inc": utxo_inc,
        }


if __name__ == "__main__":
    sys.exit(BlockStatsTest().main())
