#ifndef ZELNO_CHAINPARAMS_H
#define ZELNO_CHAINPARAMS_H

#include <consensus/params.h>
#include <primitives/block.h>
#include <uint256.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ArgsManager;

/** Block hashes the node insists on at given heights. */
typedef std::map<int, uint256> MapCheckpoints;

struct CCheckpointData {
    MapCheckpoints mapCheckpoints;

    /** The highest checkpointed height; 0 without checkpoints. */
    int GetHeight() const { return mapCheckpoints.empty() ? 0 : mapCheckpoints.rbegin()->first; }
};

/** What a UTXO snapshot taken at a height must match. */
struct AssumeutxoData {
    /** Hash of the serialized unspent-output set. */
    uint256 hash_serialized;
    /** Transactions in the chain up to the snapshot's block. */
    unsigned int nChainTx{0};
};

typedef std::map<int, const AssumeutxoData> MapAssumeutxo;

/** Figures of a recent block, for estimating verification progress. */
struct ChainTxData {
    int64_t nTime{0};    //!< its time
    int64_t nTxCount{0}; //!< transactions up to it
    double dTxRate{0};   //!< transactions per second around it
};

/** The parameters of one network: its consensus rules, identity on the wire and in
 *  addresses, genesis block and defaults. Built once at start-up and never changed
 *  afterwards, so every thread may read it. */
class CChainParams
{
public:
    /** Slots of the Base58 version prefixes. */
    enum Base58PrefixKind {
        PREFIX_KEY_HASH = 0,    //!< key-hash addresses
        PREFIX_SCRIPT_HASH = 1, //!< script-hash addresses
        PREFIX_EXTRA_2 = 2,     //!< read by no codec
        PREFIX_SECRET_KEY = 3,  //!< secret keys
        PREFIX_EXTRA_4 = 4,     //!< read by no codec
        PREFIX_EXT_PUBLIC = 5,  //!< extended public keys
        PREFIX_EXT_SECRET = 6,  //!< extended secret keys
        MAX_BASE58_TYPES
    };

    /** The 4 bytes that start every P2P message and every record in the block and
     *  undo files. */
    typedef std::array<unsigned char, 4> MessageStartChars;

    virtual ~CChainParams() = default;

    const Consensus::Params& GetConsensus() const { return consensus; }
    const MessageStartChars& MessageStart() const { return messageStart; }
    uint16_t GetDefaultPort() const { return nP2PPort; }
    /** Pruning deletes nothing while the tip is at most this high. */
    uint64_t PruneAfterHeight() const { return nPruneStartHeight; }
    /** Estimated gigabytes of the block files and of the chain state. */
    uint64_t AssumedBlockchainSize() const { return nAssumedBlocksSizeGB; }
    uint64_t AssumedChainStateSize() const { return nAssumedStateSizeGB; }
    const std::vector<std::string>& DNSSeeds() const { return seedHosts; }
    const std::vector<unsigned char>& Base58Prefix(Base58PrefixKind kind) const { return addressPrefixes[kind]; }
    /** The human-readable part of bech32 and bech32m addresses. */
    const std::string& Bech32HRP() const { return bech32Prefix; }
    /** "main", "test", "signet" or "regtest". */
    const std::string& NetworkIDString() const { return networkId; }
    const CBlock& GenesisBlock() const { return genesis; }
    const std::vector<uint8_t>& FixedSeeds() const { return fixedSeeds; }
    /** Default of -checkblockindex and -checkmempool. */
    bool DefaultConsistencyChecks() const { return fConsistencyChecksByDefault; }
    /** Whether only standard transactions are relayed by default. */
    bool RequireStandard() const { return fRequireStandardByDefault; }
    /** Only a test chain may turn the standardness rules off. */
    bool IsTestChain() const { return fTestChain; }
    /** Whether the clock may be mocked. */
    bool IsMockableChain() const { return fMockableChain; }
    const CCheckpointData& Checkpoints() const { return checkpoints; }
    const MapAssumeutxo& Assumeutxo() const { return assumeutxoByHeight; }
    const ChainTxData& TxData() const { return txStatistics; }

protected:
    /** Every hash and both target limits zero, every minimum activation height 0,
     *  the work ratio 1/1, no signet, all containers and strings empty. */
    CChainParams() = default;

    Consensus::Params consensus;
    MessageStartChars messageStart{};
    uint16_t nP2PPort{0};
    uint64_t nPruneStartHeight{0};
    uint64_t nAssumedBlocksSizeGB{0};
    uint64_t nAssumedStateSizeGB{0};
    std::vector<std::string> seedHosts;
    std::vector<unsigned char> addressPrefixes[MAX_BASE58_TYPES];
    std::string bech32Prefix;
    std::string networkId;
    CBlock genesis;
    std::vector<uint8_t> fixedSeeds;
    bool fConsistencyChecksByDefault{false};
    bool fRequireStandardByDefault{false};
    bool fTestChain{false};
    bool fMockableChain{false};
    CCheckpointData checkpoints;
    MapAssumeutxo assumeutxoByHeight;
    ChainTxData txStatistics;
};

/** The genesis block: one transaction paying reward to outputScript from an input
 *  whose script pushes 486604799, 4 and the message; the header carries nTime,
 *  nNonce, nBits and nVersion, a zero previous hash and that transaction's txid as
 *  merkle root. */
CBlock CreateGenesisBlock(const std::string& message, const CScript& outputScript, uint32_t nTime, uint32_t nNonce,
                          uint32_t nBits, int32_t nVersion, const CAmount& reward);

/** A new parameter set for chain ("main", "test", "signet" or "regtest"); signet
 *  and regtest read their options from args. An unknown name, and every malformed
 *  option, raises std::runtime_error. */
std::unique_ptr<const CChainParams> CreateChainParams(const ArgsManager& args, const std::string& chain);

/** The selected parameter set. Selecting comes first; before it this is a fatal
 *  error. */
const CChainParams& Params();

/** Selects the base parameters of chain, then replaces the selected parameter set
 *  with CreateChainParams(gArgs, chain). Start-up only, before other threads read
 *  the parameters. Raises what those two raise. */
void SelectParams(const std::string& chain);

/** Replaces the selected parameter set with params and hands back the one it
 *  replaces, which whatever read it (a chain state keeps a reference) may still
 *  need. For tests that need a network no option describes, such as one with an
 *  assumed-UTXO row. */
std::unique_ptr<const CChainParams> ReplaceParamsForTesting(std::unique_ptr<const CChainParams> params);

/** On regtest, whose rules come from options, the words to add where the node
 *  refuses another chain's header or block ("whose": "the peer's", "the block's"):
 *  the options its rules may differ by. Elsewhere nothing. */
std::string OtherRulesHint(const CChainParams& params, const std::string& whose);

#endif // ZELNO_CHAINPARAMS_H
