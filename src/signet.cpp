#include <signet.h>

#include <consensus/block_check.h>
#include <consensus/merkle.h>
#include <logging.h>
#include <script/interpreter.h>
#include <serialize.h>
#include <span.h>
#include <streams.h>
#include <uint256.h>
#include <version.h>

#include <algorithm>
#include <cstddef>
#include <ios>
#include <utility>
#include <vector>

namespace {

/** The stream version the solution is read with; it changes nothing in how scripts
 *  and byte vectors decode, but is fixed so that it never depends on the node's. */
constexpr int SIGNET_SOLUTION_VERSION = 209;

/** Finds the first push in script that holds more than the tag and starts with it,
 *  moves the bytes after the tag into solution, and rewrites script with that push
 *  cut to the tag. Every other opcode is copied, pushes in their shortest form; a
 *  truncated push ends the walk. False, script untouched, when no push qualifies. */
bool TakeSolution(CScript& script, std::vector<uint8_t>& solution)
{
    const Span<const uint8_t> tag(SIGNET_SOLUTION_TAG);
    CScript replacement;
    bool found = false;
    CScript::const_iterator pc = script.begin();
    opcodetype opcode;
    std::vector<uint8_t> data;
    while (script.GetOp(pc, opcode, data)) {
        if (data.empty()) {
            replacement << opcode;
            continue;
        }
        if (!found && data.size() > tag.size() && std::equal(tag.begin(), tag.end(), data.begin())) {
            solution.assign(data.begin() + tag.size(), data.end());
            data.resize(tag.size());
            found = true;
        }
        replacement << data;
    }
    if (found) script = replacement;
    return found;
}

} // namespace

std::optional<SignetTxs> SignetTxs::Create(const CBlock& block, const CScript& challenge)
{
    const int commitment = GetWitnessCommitmentIndex(block);
    if (commitment < 0) return std::nullopt;
    CMutableTransaction coinbase(*block.vTransactions[0]);

    CMutableTransaction challenge_tx;
    challenge_tx.nVersion = 0;
    challenge_tx.nLockTime = 0;
    challenge_tx.vin.emplace_back(COutPoint(), CScript() << OP_0, 0);
    challenge_tx.vout.emplace_back(0, challenge);

    CMutableTransaction solution_tx;
    solution_tx.nVersion = 0;
    solution_tx.nLockTime = 0;
    solution_tx.vin.emplace_back(COutPoint(), CScript(), 0);
    solution_tx.vout.emplace_back(0, CScript() << OP_RETURN);

    std::vector<uint8_t> solution;
    if (TakeSolution(coinbase.vout[commitment].scriptPubKey, solution)) {
        try {
            VectorReader reader(SER_NETWORK, SIGNET_SOLUTION_VERSION, solution, 0);
            reader >> solution_tx.vin[0].scriptSig;
            reader >> solution_tx.vin[0].scriptWitness.stack;
            if (!reader.empty()) return std::nullopt;
        } catch (const std::ios_base::failure&) {
            return std::nullopt;
        }
    }

    std::vector<uint256> leaves;
    leaves.reserve(block.vTransactions.size());
    leaves.push_back(coinbase.GetHash());
    for (size_t i = 1; i < block.vTransactions.size(); ++i) leaves.push_back(block.vTransactions[i]->GetHash());
    const uint256 signet_merkle_root = ComputeMerkleRoot(std::move(leaves));

    std::vector<uint8_t> block_data;
    CVectorWriter writer(SER_NETWORK, PROTOCOL_VERSION, block_data, 0);
    writer << block.nVersion << block.hashPrevBlock << signet_merkle_root << block.nTime;
    challenge_tx.vin[0].scriptSig << block_data;

    solution_tx.vin[0].prevout = COutPoint(challenge_tx.GetHash(), 0);
    return SignetTxs(challenge_tx, solution_tx);
}

bool CheckSignetBlockSolution(const CBlock& block, const Consensus::Params& params)
{
    if (block.GetHash() == params.hashGenesisBlock) return true;

    const CScript challenge(params.signet_challenge.begin(), params.signet_challenge.end());
    const std::optional<SignetTxs> txs = SignetTxs::Create(block, challenge);
    if (!txs) {
        LogPrint(BCLog::VALIDATION, "CheckSignetBlockSolution: Errors in block (block solution parse failure)\n");
        return false;
    }

    const CTransaction& solution_tx = txs->solution_tx;
    const CTxOut& spent = txs->challenge_tx.vout[0];
    PrecomputedTransactionData txdata;
    txdata.Init(solution_tx, {spent});
    const TransactionSignatureChecker checker(&solution_tx, 0, spent.nValue, txdata, MissingDataBehavior::FAIL);
    if (!VerifyScript(solution_tx.vin[0].scriptSig, spent.scriptPubKey, &solution_tx.vin[0].scriptWitness,
                      SIGNET_SCRIPT_VERIFY_FLAGS, checker)) {
        LogPrint(BCLog::VALIDATION, "CheckSignetBlockSolution: Errors in block (block solution invalid)\n");
        return false;
    }
    return true;
}
