#include <miner.h>

#include <chain.h>
#include <chainparams.h>
#include <consensus/block_check.h>
#include <consensus/merkle.h>
#include <consensus/params.h>
#include <consensus/tx_verify.h>
#include <consensus/validation.h>
#include <logging.h>
#include <node/cs_main.h>
#include <pow.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <sync.h>
#include <timedata.h>
#include <util/args.h>
#include <util/moneystr.h>
#include <util/time.h>
#include <validation.h>
#include <versionbits.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <utility>

std::optional<int64_t> BlockAssembler::m_last_block_num_txs{};
std::optional<int64_t> BlockAssembler::m_last_block_weight{};

int64_t UpdateTime(CBlockHeader* pblock, const Consensus::Params& params, const CBlockIndex* pindexPrev, int algo)
{
    const int64_t nOldTime = pblock->nTime;
    const int64_t nNewTime = std::max(pindexPrev->GetMedianTimePast() + 1, GetAdjustedTime());

    if (nOldTime < nNewTime) pblock->nTime = static_cast<uint32_t>(nNewTime);

    // Where minimum-difficulty blocks are allowed, a later time can lower the work.
    if (params.fAllowMinDifficultyBlocks) {
        pblock->nBits = GetNextWorkRequired(pindexPrev, pblock, params, algo);
    }

    return nNewTime - nOldTime;
}

void RegenerateCommitments(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& params)
{
    CMutableTransaction tx{*block.vTransactions.at(0)};
    const int commitment = GetWitnessCommitmentIndex(block);
    if (commitment != -1) tx.vout.erase(tx.vout.begin() + commitment);
    block.vTransactions.at(0) = MakeTransactionRef(std::move(tx));

    GenerateCoinbaseCommitment(block, pindexPrev, params);
    block.hashMerkleRoot = BlockMerkleRoot(block);
}

void RegenerateCommitments(CBlock& block, ChainstateManager& chainman)
{
    const CBlockIndex* pindexPrev = WITH_LOCK(::cs_main, return chainman.m_blockman.LookupBlockIndex(block.hashPrevBlock));
    RegenerateCommitments(block, pindexPrev, Params().GetConsensus());
}

namespace {

BlockAssembler::Options DefaultOptions()
{
    BlockAssembler::Options options;
    options.max_block_weight = static_cast<size_t>(gArgs.GetArg("-blockmaxweight", int64_t{DEFAULT_BLOCK_MAX_WEIGHT}));
    CAmount rate = 0;
    if (gArgs.IsArgSet("-blockmintxfee") && ParseMoney(gArgs.GetArg("-blockmintxfee", ""), rate)) {
        options.min_fee_rate = CFeeRate(rate);
    }
    return options;
}

} // namespace

BlockAssembler::BlockAssembler(CChainState& chainstate, const CTxMemPool& mempool, const CChainParams& params)
    : BlockAssembler(chainstate, mempool, params, DefaultOptions())
{
}

BlockAssembler::BlockAssembler(CChainState& chainstate, const CTxMemPool& mempool, const CChainParams& params,
                               const Options& options)
    : m_max_weight(static_cast<uint32_t>(
          std::clamp<size_t>(options.max_block_weight, COINBASE_WEIGHT_RESERVE, DEFAULT_BLOCK_MAX_WEIGHT))),
      m_min_fee_rate(options.min_fee_rate),
      m_chainparams(params),
      m_mempool(mempool),
      m_chainstate(chainstate)
{
}

std::unique_ptr<CBlockTemplate> BlockAssembler::CreateNewBlock(const CScript& scriptPubKeyIn, int algo)
{
    const int64_t nTimeStart = GetTimeMicros();

    resetBlock();

    m_template = std::make_unique<CBlockTemplate>();
    CBlock* const pblock = &m_template->block;

    // Placeholder for the coinbase, filled in once the fees are known.
    pblock->vTransactions.emplace_back();
    m_template->fees.push_back(-1);
    m_template->sigops_costs.push_back(-1);

    LOCK2(::cs_main, m_mempool.cs_pool);
    CBlockIndex* pindexPrev = m_chainstate.m_chain.Tip();
    assert(pindexPrev != nullptr);
    m_height = pindexPrev->nHeight + 1;

    const Consensus::Params& consensus = m_chainparams.GetConsensus();
    pblock->nVersion = g_versionbitscache.ComputeBlockVersion(pindexPrev, consensus);
    // Test networks may choose the version, to exercise the version-bits logic.
    if (consensus.fNoRetargeting) {
        pblock->nVersion = static_cast<int32_t>(gArgs.GetArg("-blockversion", int64_t{pblock->nVersion}));
    }

    pblock->nTime = static_cast<uint32_t>(GetAdjustedTime());
    m_lock_time_cutoff = pindexPrev->GetMedianTimePast();

    m_include_witness = m_height >= consensus.nSegwitHeight;

    int nPackagesSelected = 0;
    int nDescendantsUpdated = 0;
    addPackageTxs(nPackagesSelected, nDescendantsUpdated);

    const int64_t nTime1 = GetTimeMicros();

    m_last_block_num_txs = static_cast<int64_t>(m_block_tx_count);
    m_last_block_weight = static_cast<int64_t>(m_block_weight);

    CMutableTransaction coinbaseTx;
    coinbaseTx.vin.resize(1);
    coinbaseTx.vin[0].prevout.SetNull();
    coinbaseTx.vin[0].scriptSig = CScript() << static_cast<int64_t>(m_height) << OP_0;
    coinbaseTx.vout.resize(1);
    coinbaseTx.vout[0].scriptPubKey = scriptPubKeyIn;
    coinbaseTx.vout[0].nValue = m_block_fees + GetBlockSubsidy(m_height, consensus);
    pblock->vTransactions[0] = MakeTransactionRef(std::move(coinbaseTx));
    m_template->coinbase_commitment = GenerateCoinbaseCommitment(*pblock, pindexPrev, consensus);
    m_template->fees[0] = -m_block_fees;

    LogPrintf("CreateNewBlock(): block weight: %u txs: %u fees: %ld sigops %d\n", GetBlockWeight(*pblock),
              m_block_tx_count, m_block_fees, m_block_sigops_cost);

    pblock->hashPrevBlock = pindexPrev->GetBlockHash();
    pblock->nVersion &= ~BLOCK_VERSION_ALGO_MASK;
    if (algo == ALGO_SHA256D) {
        pblock->nVersion |= BLOCK_VERSION_SHA256D;
    } else if (algo == ALGO_RANDOMX) {
        pblock->nVersion |= BLOCK_VERSION_RANDOMX;
    }
    UpdateTime(pblock, consensus, pindexPrev, algo);
    pblock->nBits = GetNextWorkRequired(pindexPrev, pblock, consensus, algo);
    pblock->nNonce = 0;
    m_template->sigops_costs[0] = WITNESS_SCALE_FACTOR * static_cast<int64_t>(GetLegacySigOpCount(*pblock->vTransactions[0]));

    BlockValidationState state;
    if (!TestBlockValidity(state, m_chainparams, m_chainstate, *pblock, pindexPrev, /*fCheckPOW=*/false,
                           /*fCheckMerkleRoot=*/false)) {
        throw std::runtime_error(strprintf("%s: TestBlockValidity failed: %s", __func__, state.ToString()));
    }
    const int64_t nTime2 = GetTimeMicros();

    LogPrint(BCLog::BENCH,
             "CreateNewBlock() packages: %.2fms (%d packages, %d updated descendants), validity: %.2fms (total %.2fms)\n",
             0.001 * static_cast<double>(nTime1 - nTimeStart), nPackagesSelected, nDescendantsUpdated,
             0.001 * static_cast<double>(nTime2 - nTime1), 0.001 * static_cast<double>(nTime2 - nTimeStart));

    return std::move(m_template);
}

void IncrementExtraNonce(CBlock* pblock, const CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
{
    AssertLockHeld(::cs_main);
    // Shared by every caller; cs_main serialises them.
    static uint256 hashPrevBlock;
    if (hashPrevBlock != pblock->hashPrevBlock) {
        nExtraNonce = 0;
        hashPrevBlock = pblock->hashPrevBlock;
    }
    ++nExtraNonce;

    const int64_t nHeight = pindexPrev->nHeight + 1;
    CMutableTransaction txCoinbase(*pblock->vTransactions[0]);
    txCoinbase.vin[0].scriptSig = CScript() << nHeight << CScriptNum(nExtraNonce);
    assert(txCoinbase.vin[0].scriptSig.size() <= 100);

    pblock->vTransactions[0] = MakeTransactionRef(std::move(txCoinbase));
    pblock->hashMerkleRoot = BlockMerkleRoot(*pblock);
}
