#ifndef ZELNO_RPC_MINING_COMMANDS_H
#define ZELNO_RPC_MINING_COMMANDS_H

// Builders of the mining commands and the pieces they share, gathered into the
// command table by RegisterMiningRPCCommands. Private to rpc/.

#include <consensus/params.h>
#include <consensus/validation.h>
#include <rpc/util.h>
#include <uint256.h>
#include <validationinterface.h>

#include <string>

class CChain;
class ChainstateManager;
class UniValue;

/** The "algo" argument: null or "sha256d" gives ALGO_SHA256D, "randomx" gives
 *  ALGO_RANDOMX (with need_active: -8 "RandomX is not active yet" unless the
 *  block after the tip may use it; checked under cs_main); any other text, matched
 *  exactly, -8 "Unknown mining algorithm: <text>". */
int ParseMiningAlgo(const UniValue& value, bool need_active, ChainstateManager& chainman);

/** Hashes per second of algo over the lookup newest same-algorithm intervals
 *  ending at height (-1: the tip; lookup -1: the averaging window): a double, or
 *  the integer 0 when there is nothing to estimate from. Caller holds cs_main. */
UniValue GetNetworkHashPS(int lookup, int height, const CChain& active_chain, int algo);

/** The rule name of a deployment in block templates: its name, with "!" in
 *  front when clients must name it to receive templates. */
std::string gbt_vb_name(Consensus::DeploymentPos pos);

/** The mining-protocol answer to a validation state: null when valid, the reject
 *  reason (or "rejected" without one) when invalid; throws -25 with the state's
 *  text when it is an error. */
UniValue ZLP22ValidationResult(const BlockValidationState& state);

/** Keeps the last validation verdict on one block, told synchronously through
 *  BlockChecked while the listener is registered; verdicts on other blocks are
 *  ignored. No lock: validation writes it under cs_main, the submitter reads it
 *  after unregistering. */
class submitblock_StateCatcher final : public CValidationInterface
{
public:
    uint256 hash;
    bool found{false};
    BlockValidationState state;

    explicit submitblock_StateCatcher(const uint256& hashIn) : hash(hashIn) {}

    void BlockChecked(const CBlock& block, const BlockValidationState& stateIn) override;
};

/** Writes the block files and the block index now, so that the blocks this node
 *  produced and connected are found and reconnected after a crash; the coins
 *  follow the usual rules. A failed write is logged (and stops the node). Takes
 *  cs_main. */
void KeepProducedBlocks(ChainstateManager& chainman);

RPCHelpMan getnetworkhashps();
RPCHelpMan getmininginfo();
RPCHelpMan generatetoaddress();
RPCHelpMan generatetodescriptor();
RPCHelpMan generateblock();
RPCHelpMan generate();
RPCHelpMan getblocktemplate();
RPCHelpMan submitblock();
RPCHelpMan submitheader();
RPCHelpMan estimatesmartfee();
RPCHelpMan estimaterawfee();

#endif // ZELNO_RPC_MINING_COMMANDS_H
