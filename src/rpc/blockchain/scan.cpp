// scantxoutset: one walk over the coins database for the outputs that a set of
// descriptors describes. One scan runs at a time; other calls watch or stop it.

#include <rpc/blockchain/commands.h>

#include <chain.h>
#include <coins.h>
#include <core_io.h>
#include <node/context.h>
#include <node/cs_main.h>
#include <primitives/transaction.h>
#include <rpc/check.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <script/descriptor.h>
#include <script/script.h>
#include <script/signingprovider.h>
#include <sync.h>
#include <txdb.h>
#include <util/strencodings.h>
#include <validation.h>

#include <univalue.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

// The process-wide scan slot. Progress is 0 whenever the slot is free.
std::atomic<bool> g_scan_in_progress{false};
// Percentage written by the running scan and read by "status" calls on other threads, hence
// atomic.
std::atomic<int> g_scan_progress{0};
// Set by an "abort" call and polled by the running scan. It stays set after the scan it stopped,
// so each new scan has to clear it before walking.
std::atomic<bool> g_should_abort_scan{false};

/** Holds the scan slot for the scope once reserve() succeeded. */
class CoinsViewScanReserver
{
public:
    // Copying is ruled out because two objects would then both believe they own the slot, and the
    // first one destroyed would free it under the other.
    CoinsViewScanReserver() = default;
    CoinsViewScanReserver(const CoinsViewScanReserver&) = delete;
    CoinsViewScanReserver& operator=(const CoinsViewScanReserver&) = delete;

    /** False when another holder has the slot. */
    bool reserve()
    {
        // One object may take the slot only once; a second call after a success is a programming
        // error.
        CHECK_NONFATAL(!m_could_reserve);
        // The exchange tests and takes the slot in one atomic step, so of two simultaneous callers
        // just one sees the old value false. The loser returns with m_could_reserve still false,
        // and its destructor therefore leaves the winner's slot alone.
        if (g_scan_in_progress.exchange(true)) return false;
        // Holds because the destructor resets the progress before it gives the slot back.
        CHECK_NONFATAL(g_scan_progress == 0);
        m_could_reserve = true;
        return true;
    }

    // Frees the slot on each way out of the scope, including exceptions from descriptor parsing or
    // from the scan itself.
    ~CoinsViewScanReserver()
    {
        if (m_could_reserve) {
            // Progress first, so a free slot never shows a stale one.
            g_scan_progress = 0;
            // Must stay the last step: once this is false another thread may reserve at once, and
            // reserve() insists on a progress of 0.
            g_scan_in_progress = false;
        }
    }

private:
    // True only for the object that owns the slot; this decides whether the destructor frees
    // anything.
    bool m_could_reserve{false};
};

/** Walks cursor, collecting the coins whose script is a needle. False when stopped
 *  by an abort or an unreadable record; count ends at the coins visited. */
bool FindScriptPubKey(std::atomic<int>& progress, const std::atomic<bool>& should_abort, int64_t& count,
                      CCoinsViewCursor& cursor, const std::set<CScript>& needles,
                      std::map<COutPoint, Coin>& out_results, const std::function<void()>& interruption_point)
{
    // Both outputs are reset first, so an early return never leaves numbers from an earlier walk.
    progress = 0;
    count = 0;
    while (cursor.Valid()) {
        COutPoint key;
        Coin coin;
        // An unreadable record ends the walk at once. Coins already collected stay in out_results,
        // and the caller learns of the gap only through the false result.
        if (!cursor.GetKey(key) || !cursor.GetValue(coin)) return false;
        // The count goes up for each record read, matching or not. Interruption and abort are
        // polled once per 8192 coins to keep the loop cheap, so an abort takes effect at the next
        // multiple of 8192, not immediately.
        if (++count % 8192 == 0) {
            interruption_point();
            if (should_abort) return false;
        }
        if (count % 256 == 0) {
            // The database keys begin with the txid's stored bytes.
            const uint32_t high = 0x100 * *key.hash.begin() + *(key.hash.begin() + 1);
            // Keys are walked in order and txids are spread evenly, so the first two bytes tell
            // how far the walk has come. Bytes 0x80 0x00 give 32768, which is 50 percent; 0xff
            // 0xff gives 65535, which rounds to 100. The value can therefore read 100 shortly
            // before the walk ends.
            progress = static_cast<int>(high * 100.0 / 65536.0 + 0.5);
        }
        // The comparison is on the whole script, so a coin matches only if its script equals one
        // of the needles byte for byte.
        if (needles.count(coin.out.scriptPubKey)) out_results.emplace(key, coin);
        cursor.Next();
    }
    // Reached only when the cursor ran out, which also covers an empty database.
    progress = 100;
    return true;
}

} // namespace

// Dispatches on the action. "status" and "abort" only probe the scan slot, while "start" keeps it
// until the handler returns, so the scan runs inside the calling request and the other actions
// must come from separate requests.
RPCHelpMan scantxoutset()
{
    return RPCHelpMan{
        "scantxoutset",
        "\nScans the unspent transaction output set for entries that match certain output descriptors.\n"
        "Examples of output descriptors are:\n"
        "    addr(<address>)                      Outputs whose scriptPubKey corresponds to the specified address (does not include P2PK)\n"
        "    raw(<hex script>)                    Outputs whose scriptPubKey equals the specified hex scripts\n"
        "    combo(<pubkey>)                      P2PK, P2PKH, P2WPKH, and P2SH-P2WPKH outputs for the given pubkey\n"
        "    pkh(<pubkey>)                        P2PKH outputs for the given pubkey\n"
        "    sh(multi(<n>,<pubkey>,<pubkey>,...)) P2SH-multisig outputs for the given threshold and pubkeys\n"
        "\nA <pubkey> above is either a fixed public key in hexadecimal, or an extended public or private key, optionally followed\n"
        "by path elements separated by \"/\" and optionally ending in \"/*\" (unhardened), or \"/*'\" or \"/*h\" (hardened).\n"
        "In the latter case, a range needs to be specified by below if different from 1000.\n"
        "For more information on output descriptors, see the documentation in the doc/descriptors.md file.\n",
        {
            {"action", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The action to execute\n"
                                                                      "\"start\" for starting a scan\n"
                                                                      "\"abort\" for aborting the current scan (returns true when abort was successful)\n"
                                                                      "\"status\" for progress report (in %) of the current scan"},
            {"scanobjects", RPCArg::Type::ARR, RPCArg::Optional::OPTIONAL_NULL, "Array of scan objects. Required for \"start\" action\n"
                                                                                "Every scan object is either a string descriptor or an object:",
             {
                 {"descriptor", RPCArg::Type::STR, RPCArg::Optional::OPTIONAL_NULL, "An output descriptor"},
                 {"", RPCArg::Type::OBJ, RPCArg::Optional::OPTIONAL_NULL, "An object with output descriptor and metadata",
                  {
                      {"desc", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "An output descriptor"},
                      {"range", RPCArg::Type::RANGE, RPCArg::Default{1000}, "The range of HD chain indexes to explore (either end or [begin,end])"},
                  }},
             },
             "[scanobjects,...]"},
        },
        {
            RPCResult{"When action=='abort'", RPCResult::Type::BOOL, "", ""},
            RPCResult{"When action=='status' and no scan is in progress", RPCResult::Type::NULL_VALUE, "", ""},
            RPCResult{"When action=='status' and scan is in progress", RPCResult::Type::OBJ, "", "",
                      {{RPCResult::Type::NUM, "progress", "The scan progress"}}},
            RPCResult{"When action=='start'", RPCResult::Type::OBJ, "", "",
                      {
                          {RPCResult::Type::BOOL, "success", "Whether the scan was completed"},
                          {RPCResult::Type::NUM, "txouts", "The number of unspent transaction outputs scanned"},
                          {RPCResult::Type::NUM, "height", "The current block height (index)"},
                          {RPCResult::Type::STR_HEX, "bestblock", "The hash of the block at the tip of the chain"},
                          {RPCResult::Type::ARR, "unspents", "",
                           {
                               {RPCResult::Type::OBJ, "", "",
                                {
                                    {RPCResult::Type::STR_HEX, "txid", "The transaction id"},
                                    {RPCResult::Type::NUM, "vout", "The vout value"},
                                    {RPCResult::Type::STR_HEX, "scriptPubKey", "The script key"},
                                    {RPCResult::Type::STR, "desc", "A specialized descriptor for the matched scriptPubKey"},
                                    {RPCResult::Type::AMOUNT, "amount", "The total amount in " + CURRENCY_UNIT + " of the unspent output"},
                                    {RPCResult::Type::NUM, "height", "Height of the unspent transaction output"},
                                }},
                           }},
                          {RPCResult::Type::AMOUNT, "total_amount", "The total amount of all found unspent outputs in " + CURRENCY_UNIT},
                      }},
        },
        RPCExamples{""},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RPCTypeCheck(request.params, {UniValue::VSTR, UniValue::VARR});

            const std::string& action = request.params[0].get_str();
            if (action == "status") {
                CoinsViewScanReserver reserver;
                // Being able to take the slot proves that no scan is running. The probe holds it
                // only until this return, when the reserver's destructor frees it again.
                if (reserver.reserve()) return NullUniValue; // no scan running
                UniValue result(UniValue::VOBJ);
                result.pushKV("progress", g_scan_progress.load());
                return result;
            }
            if (action == "abort") {
                CoinsViewScanReserver reserver;
                if (reserver.reserve()) return false; // nothing to stop
                // This only raises the flag and returns without waiting; the scan itself stops at
                // its next poll in FindScriptPubKey.
                g_should_abort_scan = true;
                return true;
            }
            if (action != "start") throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid command");

            // Declared at handler scope so that the slot stays taken through parsing, walking and
            // building the result.
            CoinsViewScanReserver reserver;
            if (!reserver.reserve()) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Scan already in progress, use action \"abort\" or \"status\"");
            }
            // The argument is optional in the declaration because the other two actions do without
            // it, so its presence is checked here.
            if (request.params.size() < 2) {
                throw JSONRPCError(RPC_MISC_ERROR, "scanobjects argument is required for the start action");
            }

            // needles drives the matching and descriptors supplies the text for the report. Both
            // are filled in the same loop, so each needle has a text.
            std::set<CScript> needles;
            std::map<CScript, std::string> descriptors;
            for (const UniValue& scanobject : request.params[1].get_array().getValues()) {
                // A fresh provider per scan object, filled by the expansion and then used to infer
                // descriptors for exactly those scripts.
                FlatSigningProvider provider;
                // One scan object can yield many scripts: a ranged descriptor gives some for each
                // index, and combo() gives several per key.
                for (const CScript& script : EvalDescriptorStringOrObject(scanobject, provider)) {
                    // Inferred from the single script, so the report names the concrete output and
                    // not the ranged descriptor the caller passed.
                    const std::string text = InferDescriptor(script, provider)->ToString();
                    needles.emplace(script);
                    descriptors.emplace(script, text); // the first text for a script stays
                }
            }
            // Clears what an abort of an earlier scan left behind; otherwise this walk would stop
            // at its first poll.
            g_should_abort_scan = false;

            node::NodeContext& node = EnsureAnyNodeContext(request.context);
            ChainstateManager& chainman = EnsureChainman(node);
            std::unique_ptr<CCoinsViewCursor> cursor;
            const CBlockIndex* tip;
            {
                // The flush, the cursor and the tip are taken under one lock, so the reported
                // height and block hash belong to the state the cursor was opened on. The lock
                // ends before the long walk, which would otherwise stall the node.
                LOCK(cs_main);
                CChainState& chainstate = chainman.ActiveChainstate();
                // The cursor reads the database, not the in-memory cache, so coins still only in
                // the cache must be written out first or the scan would miss them.
                chainstate.ForceFlushStateToDisk();
                cursor = chainstate.m_coins_views->m_dbview.Cursor();
                CHECK_NONFATAL(cursor);
                tip = chainstate.m_chain.Tip();
                CHECK_NONFATAL(tip);
            }

            int64_t count = 0;
            std::map<COutPoint, Coin> coins;
            // Passing the global progress and abort flag by reference is what links this walk to
            // "status" and "abort" calls.
            const bool success = FindScriptPubKey(g_scan_progress, g_should_abort_scan, count, *cursor, needles,
                                                  coins, node.rpc_interruption_point);

            UniValue result(UniValue::VOBJ);
            // A stopped scan still returns a full object: success is false, and the list and total
            // cover only the coins found up to that point.
            result.pushKV("success", success);
            result.pushKV("txouts", count);
            result.pushKV("height", tip->nHeight);
            result.pushKV("bestblock", tip->GetBlockHash().GetHex());
            UniValue unspents(UniValue::VARR);
            CAmount total_in = 0;
            // The map is ordered by outpoint, so the outputs of one transaction appear together
            // and in index order.
            for (const auto& [outpoint, coin] : coins) {
                const CTxOut& txo = coin.out;
                total_in += txo.nValue;
                UniValue unspent(UniValue::VOBJ);
                unspent.pushKV("txid", outpoint.hash.GetHex());
                unspent.pushKV("vout", static_cast<int64_t>(outpoint.n));
                unspent.pushKV("scriptPubKey", HexStr(txo.scriptPubKey));
                // The lookup finds an entry for each coin, since only scripts in needles were
                // collected and each of those has a text.
                unspent.pushKV("desc", descriptors[txo.scriptPubKey]);
                unspent.pushKV("amount", ValueFromAmount(txo.nValue));
                unspent.pushKV("height", static_cast<int64_t>(coin.nHeight));
                unspents.push_back(unspent);
            }
            result.pushKV("unspents", unspents);
            result.pushKV("total_amount", ValueFromAmount(total_in));
            return result;
        },
    };
}
