/*
 * Builds what the PSBT tests share: keys from constant secrets, randomly filled PSBTs, and the
 * serialised bytes by which two PSBTs can be compared. RandomPSBT takes its randomness from the
 * caller's generator, so a deterministic generator and the same public keys give the same PSBTs
 * again. The order of the draws is part of that result: a draw added or moved changes the records
 * that follow it.
 */
#ifndef ZELNO_TEST_CONSENSUS_PSBT_TEST_UTIL_H
#define ZELNO_TEST_CONSENSUS_PSBT_TEST_UTIL_H

#include <key.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <pubkey.h>
#include <random.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <string>
#include <vector>

namespace test {

/** The bytes the writer makes of psbt. */
inline std::string PSBTBytes(const PartiallySignedTransaction& psbt)
{
    CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
    s << psbt;
    return s.str();
}

/** A compressed (or uncompressed) key from a fixed secret; needs ECC_Start. */
inline CKey FixedKey(unsigned char fill, bool compressed = true)
{
    CKey key;
    const std::vector<unsigned char> secret(32, fill);
    key.Set(secret.begin(), secret.end(), compressed);
    return key;
}

/** A PSBT with every kind of record, chosen by rng: UTXOs of both kinds, partial
 *  signatures, sighash, scripts, key origins, final data and unknown records. */
inline PartiallySignedTransaction RandomPSBT(FastRandomContext& rng, const std::vector<CPubKey>& pubkeys)
{
    // The bound is inclusive: bytes(72) gives 0 to 72 bytes, so empty values occur too.
    auto bytes = [&](size_t max) { return rng.randbytes(rng.randrange(max + 1)); };
    auto script = [&](size_t max) {
        const std::vector<unsigned char> b = bytes(max);
        return CScript(b.begin(), b.end());
    };
    // The list of public keys must not be empty, because randrange needs a range above zero.
    auto pubkey = [&]() { return pubkeys[rng.randrange(pubkeys.size())]; };
    auto origin = [&]() {
        KeyOriginInfo info;
        for (auto& b : info.fingerprint) b = static_cast<unsigned char>(rng.randbits(8));
        for (uint64_t n = rng.randrange(4); n > 0; --n) info.path.push_back(static_cast<uint32_t>(rng.rand64()));
        return info;
    };
    // Puts a type byte of at least lowest in front of each key, so that it cannot take a type
    // below that: for 0x09 the draw is 9 plus 0 to 246, hence 9 to 255. An equal key drawn twice
    // replaces the first value.
    auto unknown = [&](PSBTUnknownMap& map, unsigned char lowest) {
        for (uint64_t n = rng.randrange(3); n > 0; --n) {
            std::vector<unsigned char> key = bytes(3);
            key.insert(key.begin(), static_cast<unsigned char>(lowest + rng.randrange(256 - lowest)));
            map[key] = bytes(5);
        }
    };

    CMutableTransaction tx;
    tx.nVersion = static_cast<int32_t>(rng.rand64());
    tx.nLockTime = static_cast<uint32_t>(rng.rand64());
    const uint64_t n_in = rng.randrange(4), n_out = rng.randrange(4);
    for (uint64_t i = 0; i < n_in; ++i) {
        tx.vin.emplace_back(COutPoint(rng.rand256(), static_cast<uint32_t>(rng.randrange(3))), CScript(),
                            static_cast<uint32_t>(rng.rand64()));
    }
    for (uint64_t i = 0; i < n_out; ++i) tx.vout.emplace_back(static_cast<CAmount>(rng.randrange(1ULL << 40)), script(30));

    // Filled apart from the PSBT because the loop still rewrites outpoints in tx.
    std::vector<PSBTInput> inputs(n_in);
    for (uint64_t i = 0; i < n_in; ++i) {
        PSBTInput& in = inputs[i];
        if ((rng.randbits(1) == 1)) {
            CMutableTransaction prev;
            prev.vin.emplace_back(COutPoint(rng.rand256(), 0));
            if ((rng.randbits(1) == 1)) prev.vin[0].scriptWitness.stack.push_back(bytes(10));
            // Makes outputs up to the spent index itself: for prevout.n of 2 there are three, so
            // the outpoint names an output that exists.
            for (uint32_t n = 0; n <= tx.vin[i].prevout.n; ++n) prev.vout.emplace_back(static_cast<CAmount>(n), script(5));
            in.non_witness_utxo = MakeTransactionRef(prev);
            // Taken once prev is complete, since a later change could alter its hash and part the
            // input from its UTXO.
            tx.vin[i].prevout.hash = in.non_witness_utxo->GetHash();
        }
        if ((rng.randbits(1) == 1)) in.witness_utxo = CTxOut(static_cast<CAmount>(rng.randrange(1ULL << 40)), script(25));
        for (uint64_t n = rng.randrange(3); n > 0; --n) {
            const CPubKey pub = pubkey();
            in.partial_signatures[pub.GetID()] = {pub, bytes(72)};
        }
        // Gives -1 to 3, so a negative type is covered as well.
        if ((rng.randbits(1) == 1)) in.sighash = static_cast<int>(rng.randrange(5)) - 1;
        if ((rng.randbits(1) == 1)) in.redeem_script = script(40);
        if ((rng.randbits(1) == 1)) in.witness_script = script(40);
        for (uint64_t n = rng.randrange(3); n > 0; --n) in.zlp32_derivs[pubkey()] = origin();
        if (rng.randrange(4) == 0) in.final_scriptSig = script(40);
        // When chosen, the stack has one to three items, though an item may itself be empty.
        if (rng.randrange(4) == 0) {
            for (uint64_t n = 1 + rng.randrange(3); n > 0; --n) in.final_scriptwitness.stack.push_back(bytes(40));
        }
        unknown(in.unknown, 0x09);
    }
    // Built only now that the outpoints are settled; the constructor also makes one output record
    // for each output, which the loop below fills.
    PartiallySignedTransaction psbt(tx);
    psbt.inputs = inputs;
    for (PSBTOutput& out : psbt.outputs) {
        if ((rng.randbits(1) == 1)) out.redeem_script = script(40);
        if ((rng.randbits(1) == 1)) out.witness_script = script(40);
        for (uint64_t n = rng.randrange(3); n > 0; --n) out.zlp32_derivs[pubkey()] = origin();
        unknown(out.unknown, 0x03);
    }
    unknown(psbt.unknown, 0x01);
    return psbt;
}

} // namespace test

#endif // ZELNO_TEST_CONSENSUS_PSBT_TEST_UTIL_H
