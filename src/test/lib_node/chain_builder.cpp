/*
 * Builds signed transactions and mined blocks on a given parent. Spends start as outputs paired
 * with the way they are locked; an unsigned transaction is made from them, then signed against the
 * same list in the same order. A block is assembled around a new coinbase, then finished in a
 * fixed order: witness commitment, merkle root, difficulty, nonce, since each step feeds the next.
 * Changing a finished block's transactions means finishing it again.
 */
#include <test/lib_node/chain_builder.h>

#include <chain.h>
#include <consensus/block_check.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/sha256.h>
#include <pow.h>
#include <script/sighash.h>
#include <versionbits.h>

#include <cassert>
#include <stdexcept>

namespace test {

namespace {

std::vector<unsigned char> Bytes(const unsigned char* begin, size_t size)
{
    return std::vector<unsigned char>(begin, begin + size);
}

/** The algorithm a block at height counts as. */
int CountedAlgo(int algo, int height, const Consensus::Params& params)
{
    // Below nRandomXHeight the version's selector is ignored: a block marked RandomX there still
    // gets SHA256D difficulty and is ground with SHA256D.
    return height < params.nRandomXHeight ? ALGO_SHA256D : algo;
}

} // namespace

Spendable OutputOf(const CTransaction& tx, uint32_t n, SpendKind kind)
{
    // at() throws std::out_of_range when tx has no output n.
    return Spendable{COutPoint(tx.GetHash(), n), tx.vout.at(n), kind};
}

TestKeys::TestKeys()
{
    // Read as a big-endian number this is non-zero and below the curve order, as a secp256k1
    // secret must be.
    std::vector<unsigned char> secret(32, 0);
    secret[31] = 0x5a;
    secret[0] = 0x01;
    m_key.Set(secret.begin(), secret.end(), /*fCompressedIn=*/true);
    m_pubkey = m_key.GetPubKey();

    unsigned char seed[pq::MLDSA65::SEED_SIZE];
    for (size_t i = 0; i < sizeof(seed); ++i) seed[i] = static_cast<unsigned char>(0xa0 + i);
    m_mldsa_pk.resize(pq::MLDSA65::PUBLIC_KEY_SIZE);
    m_mldsa_sk.resize(pq::MLDSA65::SECRET_KEY_SIZE);
    pq::MLDSA65::keygen_from_seed(m_mldsa_pk.data(), m_mldsa_sk.data(), seed);
}

CScript TestKeys::ScriptFor(SpendKind kind) const
{
    switch (kind) {
    case SpendKind::ANYONE_CAN_SPEND:
        return CScript() << OP_1;
    case SpendKind::P2WPKH: {
        const CKeyID id = m_pubkey.GetID();
        return CScript() << OP_0 << Bytes(id.begin(), id.size());
    }
    case SpendKind::MLDSA65: {
        // The script comes to 34 bytes: OP_2, a push of 32, then the hash. Sign relies on that
        // layout to get the hash back.
        unsigned char program[CSHA256::OUTPUT_SIZE];
        CSHA256().Write(m_mldsa_pk.data(), m_mldsa_pk.size()).Finalize(program);
        return CScript() << OP_2 << Bytes(program, sizeof(program));
    }
    }
    throw std::logic_error("unknown spend kind");
}

void TestKeys::Sign(CMutableTransaction& tx, const std::vector<Spendable>& spent) const
{
    assert(spent.size() == tx.vin.size());
    std::vector<CTxOut> spent_outputs;
    for (const Spendable& s : spent) spent_outputs.push_back(s.txout);
    PrecomputedTransactionData txdata;
    // spent_outputs is moved from here, so the amounts below are read from spent.
    txdata.Init(tx, std::move(spent_outputs), /*force=*/true);

    for (size_t i = 0; i < tx.vin.size(); ++i) {
        CTxIn& in = tx.vin[i];
        // Drops what an earlier signing left, so a changed transaction can be signed again.
        in.scriptSig.clear();
        in.scriptWitness.SetNull();
        const CAmount amount = spent[i].txout.nValue;
        switch (spent[i].kind) {
        case SpendKind::ANYONE_CAN_SPEND:
            break;
        case SpendKind::P2WPKH: {
            const CKeyID id = m_pubkey.GetID();
            // A version 0 key hash spend signs over the pay-to-pubkey-hash form of the script, not
            // over the output's own script.
            const CScript script_code = CScript() << OP_DUP << OP_HASH160 << Bytes(id.begin(), id.size())
                                                  << OP_EQUALVERIFY << OP_CHECKSIG;
            const uint256 hash = SignatureHash(script_code, tx, static_cast<unsigned int>(i), SIGHASH_ALL, amount,
                                               SigVersion::WITNESS_V0, &txdata);
            std::vector<unsigned char> sig;
            if (!m_key.Sign(hash, sig)) throw std::runtime_error("signing failed");
            // The hash type travels as the last byte of the ECDSA signature; the ML-DSA-65
            // signature below carries none.
            sig.push_back(static_cast<unsigned char>(SIGHASH_ALL));
            in.scriptWitness.stack = {sig, Bytes(m_pubkey.data(), m_pubkey.size())};
            break;
        }
        case SpendKind::MLDSA65: {
            const CScript& script = spent[i].txout.scriptPubKey;
            // Skips OP_2 and the push length, leaving the 32-byte key hash.
            const std::vector<unsigned char> program(script.begin() + 2, script.end());
            const uint256 digest = SignatureHashPQR(tx, static_cast<unsigned int>(i), 2, program, amount, &txdata);
            std::vector<unsigned char> sig(pq::MLDSA65::SIGNATURE_SIZE);
            uint64_t sig_len = 0;
            pq::MLDSA65::sign(sig.data(), &sig_len, digest.begin(), digest.size(), m_mldsa_sk.data());
            // The output holds only a hash of the key, so the witness must supply the key itself.
            in.scriptWitness.stack = {sig, m_mldsa_pk};
            break;
        }
        }
    }
}

CMutableTransaction MakeSpend(const std::vector<Spendable>& spent, std::vector<CTxOut> outputs)
{
    CMutableTransaction tx;
    tx.nVersion = 2;
    // Keeps the order of spent, which Sign needs to match inputs with outputs.
    for (const Spendable& s : spent) tx.vin.emplace_back(s.outpoint);
    tx.vout = std::move(outputs);
    return tx;
}

CBlock MakeBlock(const CBlockIndex* prev, const std::vector<CTransactionRef>& txs, const CScript& coinbase_script,
                 CAmount coinbase_value, int algo, uint32_t time, const Consensus::Params& params,
                 uint256* pow_hash)
{
    const int height = prev ? prev->nHeight + 1 : 0;
    CBlock block;
    const int32_t version = g_versionbitscache.ComputeBlockVersion(prev, params);
    // The selector bits are cleared first so that none already set mix with the chosen one.
    block.nVersion = (version & ~BLOCK_VERSION_ALGO_MASK) |
                     (algo == ALGO_RANDOMX ? BLOCK_VERSION_RANDOMX : BLOCK_VERSION_SHA256D);
    block.hashPrevBlock = prev ? prev->GetBlockHash() : uint256();
    block.nTime = time;

    CMutableTransaction coinbase;
    // OP_0 lengthens the script at low heights: height 1 alone would be the single byte OP_1,
    // under Bitcoin's two-byte minimum for a coinbase script.
    coinbase.vin.emplace_back(COutPoint(), CScript() << static_cast<int64_t>(height) << OP_0);
    coinbase.vout.emplace_back(coinbase_value, coinbase_script);
    block.vTransactions.push_back(MakeTransactionRef(std::move(coinbase)));
    block.vTransactions.insert(block.vTransactions.end(), txs.begin(), txs.end());

    const uint256 hash = FinishBlock(block, prev, params);
    if (pow_hash) *pow_hash = hash;
    return block;
}

uint256 FinishBlock(CBlock& block, const CBlockIndex* prev, const Consensus::Params& params, bool meets)
{
    // The first transaction must be the coinbase, as it is rewritten below.
    assert(!block.vTransactions.empty());
    CMutableTransaction coinbase(*block.vTransactions[0]);
    const int old_commitment = GetWitnessCommitmentIndex(block);
    // The old commitment covers the earlier transactions, so it goes before a new one is
    // generated.
    if (old_commitment >= 0) coinbase.vout.erase(coinbase.vout.begin() + old_commitment);
    coinbase.vin[0].scriptWitness.SetNull();
    block.vTransactions[0] = MakeTransactionRef(std::move(coinbase));
    GenerateCoinbaseCommitment(block, prev, params);
    // Must follow the commitment, which changes the coinbase and with it the root.
    block.hashMerkleRoot = BlockMerkleRoot(block);

    const int height = prev ? prev->nHeight + 1 : 0;
    // Set before grinding, because the header hash covers nBits.
    block.nBits = GetNextWorkRequired(prev, &block, params, CountedAlgo(block.GetAlgo(), height, params));
    // Clears the remembered result of an earlier check, which no longer applies to the changed
    // block.
    block.fChecked = false;
    return SolveBlock(block, prev, params, meets);
}

uint256 SolveBlock(CBlock& block, const CBlockIndex* prev, const Consensus::Params& params, bool meets)
{
    const int height = prev ? prev->nHeight + 1 : 0;
    const bool randomx = CountedAlgo(block.GetAlgo(), height, params) == ALGO_RANDOMX;
    uint256 seed;
    if (randomx && !GetRandomXSeed(prev, height, params, seed)) throw std::runtime_error("no RandomX seed");
    // There is no limit on tries, so nBits must leave a fitting nonce within reach.
    for (block.nNonce = 0;; ++block.nNonce) {
        // For SHA256D the header hash is the proof of work; for RandomX the next line overwrites
        // it.
        uint256 hash = block.GetHash();
        if (randomx && !block.GetRandomXPoWHash(seed, hash)) throw std::runtime_error("no RandomX hasher");
        // With meets false, the first nonce whose hash misses the target ends the search.
        if (CheckProofOfWork(hash, block.nBits, params) == meets) return hash;
    }
}

} // namespace test
