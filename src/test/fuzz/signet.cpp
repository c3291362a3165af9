// Builds the signet transactions of arbitrary blocks and checks their solutions
// against an arbitrary challenge. Neither may crash or throw; whatever the block,
// a built pair has its fixed shape and the block is left as it was.
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <consensus/merkle.h>
#include <consensus/params.h>
#include <primitives/block.h>
#include <pubkey.h>
#include <signet.h>
#include <streams.h>
#include <version.h>

#include <cassert>
#include <optional>
#include <vector>

FUZZ_TARGET_INIT(signet_solution, [] { static ECCVerifyHandle handle; })
{
    FuzzedDataProvider provider(buffer);
    // The challenge takes at most 64 bytes and the rest is the serialised block, so the challenge
    // has to be consumed first.
    const std::vector<uint8_t> challenge_bytes = provider.ConsumeRandomLengthBytes(64);
    const CScript challenge(challenge_bytes.begin(), challenge_bytes.end());
    const std::vector<uint8_t> block_bytes = provider.ConsumeRemainingBytes();
    CDataStream ss(block_bytes, SER_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    try {
        ss >> block;
    } catch (const std::ios_base::failure&) {
        return;
    }
    // The block hash covers only the header; the witness merkle root is taken as well so that
    // changes among the transactions show up.
    const uint256 hash_before = block.GetHash();
    const uint256 root_before = BlockWitnessMerkleRoot(block);

    const std::optional<SignetTxs> txs = SignetTxs::Create(block, challenge);
    if (txs) {
        const CTransaction& c = txs->challenge_tx;
        const CTransaction& s = txs->solution_tx;
        assert(c.nVersion == 0 && c.nLockTime == 0 && c.vin.size() == 1 && c.vout.size() == 1);
        // The 74 bytes are OP_0, one push opcode and 72 bytes of block data: version 4, previous
        // hash 32, merkle root 32 and time 4.
        assert(c.vin[0].prevout.IsNull() && c.vin[0].nSequence == 0 && c.vin[0].scriptSig.size() == 74);
        assert(c.vout[0].nValue == 0 && c.vout[0].scriptPubKey == challenge);
        assert(s.nVersion == 0 && s.nLockTime == 0 && s.vin.size() == 1 && s.vout.size() == 1);
        // The solution must spend output 0 of the challenge transaction, which ties the pair
        // together by hash.
        assert(s.vin[0].prevout == COutPoint(c.GetHash(), 0) && s.vin[0].nSequence == 0);
        assert(s.vout[0].nValue == 0 && s.vout[0].scriptPubKey == CScript() << OP_RETURN);
    }

    // The check runs even when Create returned nothing, so blocks without a usable solution go
    // through it too.
    Consensus::Params params;
    params.fSignet = true;
    params.signet_challenge = challenge_bytes;
    (void)CheckSignetBlockSolution(block, params);

    assert(block.GetHash() == hash_before && BlockWitnessMerkleRoot(block) == root_before);
}
