/*
 * Builds a transaction with one input and one output around fuzzed scripts, then runs signing over
 * it. The input bytes are spent in a fixed order, output script, redeem script, scriptSig and
 * witness, so a long early field leaves less for the later ones. What DataFromTransaction recovers
 * from the existing scriptSig and witness becomes the starting point that ProduceSignature adds
 * to.
 */
#include <key.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <vector>

namespace {
CScript ScriptOf(const std::vector<uint8_t>& bytes) { return CScript(bytes.begin(), bytes.end()); }

void InitSign()
{
    static ECCVerifyHandle handle;
    ECC_Start();
}
} // namespace

// Reading an arbitrary input back and solving an arbitrary script with a key and
// a redeem script at hand never crashes; a complete result verifies.
FUZZ_TARGET_INIT(sign_produce, InitSign)
{
    // A function-local static is set up on the first run, after InitSign has called ECC_Start,
    // which the key operations rely on.
    static const CKey key = [] {
        CKey k;
        const std::vector<unsigned char> secret(32, 0x42);
        k.Set(secret.begin(), secret.end(), true);
        return k;
    }();
    FuzzedDataProvider provider(buffer);
    const CScript script_pubkey = ScriptOf(provider.ConsumeRandomLengthBytes(100));
    const CScript redeem = ScriptOf(provider.ConsumeRandomLengthBytes(100));
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    tx.vin[0].scriptSig = ScriptOf(provider.ConsumeRandomLengthBytes(100));
    while (provider.remaining_bytes() > 0 && tx.vin[0].scriptWitness.stack.size() < 5) {
        tx.vin[0].scriptWitness.stack.push_back(provider.ConsumeRandomLengthBytes(60));
    }
    tx.vout.emplace_back(1000, CScript());
    const CTxOut txout(5000, script_pubkey);

    SignatureData data = DataFromTransaction(tx, 0, txout);
    FlatSigningProvider keys;
    keys.keys[key.GetPubKey().GetID()] = key;
    keys.pubkeys[key.GetPubKey().GetID()] = key.GetPubKey();
    // Lookups go by hash, so the redeem script is found only when script_pubkey commits to exactly
    // this script.
    keys.scripts[CScriptID(redeem)] = redeem;
    PrecomputedTransactionData txdata;
    // The spent outputs must match the inputs one for one. The final true forces precomputation
    // even when the fuzzed witness is empty.
    txdata.Init(tx, {txout}, true);
    const MutableTransactionSignatureCreator creator(tx, 0, txout.nValue, &txdata, SIGHASH_ALL);
    if (ProduceSignature(keys, creator, script_pubkey, data)) assert(data.complete);
    (void)IsSolvable(keys, script_pubkey);
    (void)IsSegWitOutput(keys, script_pubkey);
}
