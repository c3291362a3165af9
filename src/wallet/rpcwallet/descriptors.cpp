// A descriptor wallet's descriptors over RPC: listdescriptors exports them in the
// public form a watch-only copy can import.

#include <wallet/rpcwallet.h>

#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <sync.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/wallet.h>
#include <wallet/walletutil.h>

#include <univalue.h>

#include <set>

namespace wallet {
namespace {

RPCHelpMan listdescriptors()
{
    return RPCHelpMan{
        "listdescriptors",
        "\nList descriptors imported into a descriptor-enabled wallet.\n"
        "Post-quantum keys have no descriptor form and are not listed; backupwallet keeps them.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "wallet_name", "Name of wallet this operation was performed on"},
                      {RPCResult::Type::ARR, "descriptors", "Array of descriptor objects",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "desc", "Descriptor string representation"},
                                {RPCResult::Type::NUM, "timestamp", "The creation time of the descriptor"},
                                {RPCResult::Type::BOOL, "active", "Activeness flag"},
                                {RPCResult::Type::BOOL, "internal", /*optional=*/true,
                                 "Whether this is an internal or external descriptor; defined only for active "
                                 "descriptors"},
                                {RPCResult::Type::ARR_FIXED_SIZE, "range", /*optional=*/true,
                                 "Defined only for ranged descriptors",
                                 {
                                     {RPCResult::Type::NUM, "", "Range start inclusive"},
                                     {RPCResult::Type::NUM, "", "Range end inclusive"},
                                 }},
                                {RPCResult::Type::NUM, "next", /*optional=*/true,
                                 "The next index to generate addresses from; defined only for ranged descriptors"},
                            }},
                       }},
                  }},
        RPCExamples{HelpExampleCli("listdescriptors", "") + HelpExampleRpc("listdescriptors", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            if (!wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
                throw JSONRPCError(RPC_WALLET_ERROR, "listdescriptors is not available for non-descriptor wallets");
            }
            LOCK(wallet.m_wallet_lock);

            UniValue descriptors(UniValue::VARR);
            const std::set<ScriptPubKeyMan*> active = wallet.GetActiveScriptPubKeyMans();
            for (ScriptPubKeyMan* spk_man : wallet.GetAllScriptPubKeyMans()) {
                // The post-quantum manager holds keys, not a descriptor.
                if (dynamic_cast<DescriptorPQScriptPubKeyMan*>(spk_man)) continue;
                auto* desc_spk_man = dynamic_cast<DescriptorScriptPubKeyMan*>(spk_man);
                if (!desc_spk_man) throw JSONRPCError(RPC_WALLET_ERROR, "Unexpected ScriptPubKey manager type.");

                LOCK(desc_spk_man->m_desc_lock);
                const WalletDescriptor wallet_descriptor = desc_spk_man->GetWalletDescriptor();
                std::string text;
                if (!desc_spk_man->GetDescriptorString(text)) {
                    throw JSONRPCError(RPC_WALLET_ERROR, "Can't get normalized descriptor string.");
                }
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("desc", text);
                entry.pushKV("timestamp", wallet_descriptor.creation_time);
                const bool is_active = active.count(spk_man) > 0;
                entry.pushKV("active", is_active);
                const auto output_type = wallet_descriptor.descriptor->GetOutputType();
                if (is_active && output_type) {
                    entry.pushKV("internal", wallet.GetScriptPubKeyMan(*output_type, /*internal=*/true) == spk_man);
                }
                if (wallet_descriptor.descriptor->IsRange()) {
                    UniValue range(UniValue::VARR);
                    range.push_back(wallet_descriptor.range_start);
                    range.push_back(wallet_descriptor.range_end - 1);
                    entry.pushKV("range", range);
                    entry.pushKV("next", wallet_descriptor.next_index);
                }
                descriptors.push_back(entry);
            }

            UniValue response(UniValue::VOBJ);
            response.pushKV("wallet_name", wallet.GetName());
            response.pushKV("descriptors", descriptors);
            return response;
        },
    };
}

} // namespace

std::vector<WalletCommandRow> DescriptorCommandRows()
{
    return {
        {32, "wallet", &listdescriptors},
    };
}

} // namespace wallet
