// A history listing made with the entries a listing before it kept equals one
// made fresh now, entry for entry, byte for byte as JSON: one table of every
// event that can change an entry, on a descriptor wallet in a real SQLite file.
// For each event and each request, a listing is made (keeping entries), the
// event happens, and the listing made from the kept entries is compared with a
// fresh one.

#include <test/wallet/rpc_send_setup.h>

#include <key.h>
#include <key_io.h>
#include <script/descriptor.h>
#include <txmempool.h>
#include <wallet/rpcwallet/listing_snapshot.h>

#include <functional>
#include <string>
#include <vector>

namespace test {
namespace {

using namespace wallet;

class ListingKeptEntries : public WalletSendTest
{
protected:
    ListingSnapshot Make(const ListingRequest& asked, const ListingSnapshot* before = nullptr)
    {
        LOCK(m_wallet->m_wallet_lock);
        return MakeListing(*m_wallet, asked, before);
    }

    /** Mines the mempool's wallet transactions into a block. */
    void MinePayments(CAmount extra = 0)
    {
        std::vector<CMutableTransaction> txs;
        {
            LOCK(m_wallet->m_wallet_lock);
            for (const auto& [pos, wtx] : m_wallet->m_ordered_txs) {
                if (wtx->GetDepthInMainChain() == 0 && wtx->InMempool()) txs.emplace_back(*wtx->tx);
            }
        }
        ConnectOrFail(BuildBlock(txs, ALGO_SHA256D, extra));
        SyncWithValidationInterfaceQueue();
    }

    std::string Pay(const std::string& address, const std::string& amount)
    {
        const std::string txid = RpcOk("sendtoaddress", "[\"" + address + "\", " + amount + "]").get_str();
        SyncWithValidationInterfaceQueue();
        return txid;
    }

    CWalletTx& Record(const std::string& txid)
    {
        AssertLockHeld(m_wallet->m_wallet_lock);
        return m_wallet->mapWallet.at(uint256S(txid));
    }
};

TEST_F(ListingKeptEntries, EveryEventLeavesTheKeptListingEqualToAFreshOne)
{
    m_wallet->SetBroadcastTransactions(true);
    const std::vector<CTxDestination> funded = FundWallet({100000000, 200000000, 300000000});
    RpcOk("setlabel", "[\"" + EncodeDestination(funded[0]) + "\", \"pay\"]");
    // A key of no one yet, paid to, that an import later makes the wallet's.
    CKey outside;
    outside.MakeNewKey(true);
    const std::string outside_address = EncodeDestination(WitnessV0KeyHash(outside.GetPubKey()));
    // An address of the wallet's receiving descriptor past its keypool, paid
    // to: the wallet's once a top-up reaches it.
    std::string future_address;
    int keypool_reach = 0;
    const UniValue listed = RpcOk("listdescriptors", "[]");
    for (const UniValue& d : listed["descriptors"].getValues()) {
        if (d["internal"].isTrue() || !d["active"].isTrue() || d["desc"].get_str().rfind("wpkh(", 0) != 0) continue;
        FlatSigningProvider keys, out;
        std::string error;
        const auto desc = Parse(d["desc"].get_str(), keys, error, /*require_checksum=*/true);
        ASSERT_TRUE(desc) << error;
        const int end = d["range"][1].get_int();
        keypool_reach = end - d["next"].get_int() + 10;
        std::vector<CScript> scripts;
        ASSERT_TRUE(desc->Expand(end + 5, keys, scripts, out));
        CTxDestination dest;
        ASSERT_TRUE(ExtractDestination(scripts.at(0), dest));
        future_address = EncodeDestination(dest);
    }
    ASSERT_FALSE(future_address.empty());
    Pay(future_address, "0.03");
    const std::string first_pay = Pay(ForeignAddress(0x0a), "0.5");
    RpcOk("setlabel", "[\"" + outside_address + "\", \"theirs\"]");
    Pay(outside_address, "0.25");
    const std::string labelled = NewAddress();
    RpcOk("setlabel", "[\"" + labelled + "\", \"pay\"]");
    Pay(labelled, "0.125");
    MinePayments();
    std::string funding_txid;
    {
        LOCK(m_wallet->m_wallet_lock);
        funding_txid = Record(first_pay).tx->vin[0].prevout.hash.GetHex();
    }
    std::string last_pay;
    // A payment to the wallet from a coin of the fixture key, and another spend
    // of that coin.
    const Spendable coin = m_coinbases.front();
    CMutableTransaction received = MakeSpend({coin}, {CTxOut(50000000, GetScriptForDestination(funded[2])),
                                                      CTxOut(coin.txout.nValue - 50100000, m_keys.ScriptFor(SpendKind::P2WPKH))});
    m_keys.Sign(received, {coin});
    CMutableTransaction rival_spend = MakeSpend({coin}, {CTxOut(coin.txout.nValue - 200000, m_keys.ScriptFor(SpendKind::P2WPKH))});
    m_keys.Sign(rival_spend, {coin});

    const std::vector<ListingRequest> requests = {
        {1000, 0, ISMINE_SPENDABLE, std::nullopt},
        {1000, 0, ISMINE_ALL, std::nullopt},
        {1000, 0, ISMINE_SPENDABLE, std::string("pay")},
        {2, 1, ISMINE_SPENDABLE, std::nullopt},
    };
    struct Event {
        std::string name;
        std::function<void()> happen;
    };
    const std::vector<Event> events = {
        {"nothing", [] {}},
        {"a block: the tip moves", [&] { MinePayments(); }},
        {"a payment and its mempool notice", [&] { last_pay = Pay(ForeignAddress(0x0b), "0.0625"); }},
        {"the payment mined", [&] { MinePayments(); }},
        {"another payment", [&] { last_pay = Pay(ForeignAddress(0x0c), "0.03125"); }},
        {"it leaves the mempool: no longer trusted",
         [&] {
             const CTransactionRef tx = m_mempool->get(uint256S(last_pay));
             ASSERT_NE(tx, nullptr);
             {
                 LOCK(m_mempool->cs_pool);
                 m_mempool->removeRecursive(*tx, MemPoolRemovalReason::EXPIRY);
             }
             SyncWithValidationInterfaceQueue();
         }},
        {"it is abandoned", [&] { RpcOk("abandontransaction", "[\"" + last_pay + "\"]"); }},
        {"setlabel on a paid address", [&] { RpcOk("setlabel", "[\"" + labelled + "\", \"other\"]"); }},
        {"setlabel to the filtered label", [&] { RpcOk("setlabel", "[\"" + labelled + "\", \"pay\"]"); }},
        {"an address book entry deleted",
         [&] { ASSERT_TRUE(m_wallet->DelAddressBook(DecodeDestination(outside_address))); }},
        {"a record's value map edited",
         [&] {
             LOCK(m_wallet->m_wallet_lock);
             Record(first_pay).mapValue["comment"] = "edited";
         }},
        {"a record's times edited",
         [&] {
             LOCK(m_wallet->m_wallet_lock);
             Record(first_pay).smart_time += 7;
         }},
        {"a conflicting record comes in",
         [&] {
             CTransactionRef paid;
             {
                 LOCK(m_wallet->m_wallet_lock);
                 paid = Record(first_pay).tx;
             }
             CMutableTransaction rival;
             rival.vin.emplace_back(paid->vin[0].prevout);
             // To an address the wallet has: neither keys nor the address book change.
             rival.vout.emplace_back(1000, GetScriptForDestination(funded[1]));
             LOCK(m_wallet->m_wallet_lock);
             ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(rival), CWalletTx::Confirmation{}), nullptr);
             // The confirmed payment lists it among its conflicts now.
             EXPECT_EQ(Record(first_pay).GetConflicts().count(rival.GetHash()), 1u);
         }},
        {"an import makes a paid address the wallet's",
         [&] {
             const std::string desc = "wpkh(" + EncodeSecret(outside) + ")";
             const std::string request = "[[{\"desc\": \"" + desc + "#" + GetDescriptorChecksum(desc) +
                                         "\", \"timestamp\": \"now\"}]]";
             const UniValue result = RpcOk("importdescriptors", request);
             ASSERT_TRUE(result[0]["success"].get_bool()) << result.write();
         }},
        {"a new address", [&] { NewAddress(); }},
        {"a top-up reaches an address a payment paid",
         [&] {
             RpcOk("keypoolrefill", "[" + std::to_string(keypool_reach) + "]");
             ASSERT_TRUE(RpcOk("getaddressinfo", "[\"" + future_address + "\"]")["ismine"].get_bool());
         }},
        {"a reorganisation: the last block replaced by two",
         [&] {
             BlockValidationState state;
             ASSERT_TRUE(Chainstate().InvalidateBlock(state, Tip())) << state.ToString();
             SyncWithValidationInterfaceQueue();
             Mine(2);
             SyncWithValidationInterfaceQueue();
         }},
        {"the replaced payments mined again", [&] { MinePayments(); }},
        {"the last block replaced by one holding the same payments",
         [&] {
             BlockValidationState state;
             ASSERT_TRUE(Chainstate().InvalidateBlock(state, Tip())) << state.ToString();
             SyncWithValidationInterfaceQueue();
             // Another coinbase: another block at the same height.
             MinePayments(-1);
         }},
        {"removeprunedfunds of the funding record",
         [&] { RpcOk("removeprunedfunds", "[\"" + funding_txid + "\"]"); }},
        {"a rescan finds it again", [&] { RpcOk("rescanblockchain", "[]"); }},
        {"a payment from outside comes into the mempool",
         [&] {
             std::string error;
             ASSERT_TRUE(m_chain->broadcastTransaction(MakeTransactionRef(received), COIN, /*relay=*/false, error))
                 << error;
             SyncWithValidationInterfaceQueue();
         }},
        {"a block spends its coin otherwise: it gives no entries",
         [&] {
             ConnectOrFail(BuildBlock({rival_spend}));
             SyncWithValidationInterfaceQueue();
             LOCK(m_wallet->m_wallet_lock);
             EXPECT_LT(Record(received.GetHash().GetHex()).GetDepthInMainChain(), 0);
         }},
        {"that block disconnected: it gives them again",
         [&] {
             BlockValidationState state;
             ASSERT_TRUE(Chainstate().InvalidateBlock(state, Tip())) << state.ToString();
             SyncWithValidationInterfaceQueue();
             LOCK(m_wallet->m_wallet_lock);
             EXPECT_EQ(Record(received.GetHash().GetHex()).GetDepthInMainChain(), 0);
         }},
    };

    std::vector<std::string> unchanged;
    for (const Event& event : events) {
        std::vector<ListingSnapshot> kept;
        for (const ListingRequest& asked : requests) kept.push_back(Make(asked));
        event.happen();
        bool changed = false;
        for (size_t i = 0; i < requests.size(); ++i) {
            const ListingSnapshot again = Make(requests[i], &kept[i]);
            const ListingSnapshot fresh = Make(requests[i]);
            const std::string answer = ListingAnswer(*m_wallet, fresh).write();
            EXPECT_EQ(ListingAnswer(*m_wallet, again).write(), answer) << event.name << ", " << requests[i].Text();
            // The reply the server writes from the kept texts, too.
            EXPECT_EQ(WriteListingAnswer(*m_wallet, again), answer) << event.name << ", " << requests[i].Text();
            EXPECT_EQ(WriteListingAnswer(*m_wallet, fresh), answer) << event.name << ", " << requests[i].Text();
            EXPECT_EQ(WriteListingAnswer(*m_wallet, kept[i]), ListingAnswer(*m_wallet, kept[i]).write()) << event.name;
            EXPECT_EQ(again.size, fresh.size) << event.name;
            changed = changed || answer != ListingAnswer(*m_wallet, kept[i]).write();
            if (event.name == "nothing" || event.name == "a block: the tip moves") {
                // The control: the entries are given again, not made (a page
                // past skip keeps only the records it took whole), also when
                // only their confirmations changed.
                if (requests[i].skip == 0) {
                    EXPECT_GE(kept[i].records.size(), 3u) << requests[i].Text();
                }
                for (const auto& [txid, entries] : kept[i].records) {
                    EXPECT_EQ(again.records.at(txid), entries) << requests[i].Text();
                }
            }
        }
        if (!changed) unchanged.push_back(event.name);
    }
    // Every other event changes what is listed: the table compares listings that differ.
    EXPECT_EQ(unchanged, (std::vector<std::string>{"nothing", "a new address"}));
}

// An entry's kept text, with the members written when answered put in, is the
// entry's own text after those pushKV calls: every shape of entry (members
// present in either order, missing, an empty object, not an object) by every
// combination of the members given, on values that need escaping.
TEST(ListingWrittenEntry, TextIsTheEntryWrittenAfterItsAnswerMembers)
{
    UniValue conflicts(UniValue::VARR);
    conflicts.push_back("ab\"cd");
    conflicts.push_back(UniValue(UniValue::VOBJ));
    const auto object = [&](std::vector<std::string> keys) {
        UniValue entry(UniValue::VOBJ);
        for (const std::string& key : keys) {
            if (key == "confirmations") entry.pushKV(key, 3);
            else if (key == "zlp125-replaceable") entry.pushKV(key, "unknown");
            else if (key == "amount") entry.pushKV(key, UniValue(UniValue::VNUM, "-0.00100000"));
            else if (key == "walletconflicts") entry.pushKV(key, conflicts);
            else if (key == "abandoned") entry.pushKV(key, false);
            else entry.pushKV(key, "quote\" back\\ line\n tab\t ctl\x01 \xc3\xbc \xe2\x82\xac");
        }
        return entry;
    };
    const std::vector<std::pair<std::string, UniValue>> entries{
        {"both, in the order a record gives them",
         object({"address", "amount", "confirmations", "walletconflicts", "label\"\\", "zlp125-replaceable", "abandoned"})},
        {"both, replaceability first", object({"zlp125-replaceable", "amount", "confirmations"})},
        {"confirmations only", object({"confirmations", "address"})},
        {"replaceability only, last", object({"amount", "zlp125-replaceable"})},
        {"neither", object({"address", "amount", "walletconflicts"})},
        {"an empty object", UniValue(UniValue::VOBJ)},
        {"not an object", conflicts},
    };
    const std::string confirmations = UniValue(12).write();
    const std::string replaceable = UniValue("no").write();
    for (const auto& [name, entry] : entries) {
        const WrittenEntry written(entry);
        EXPECT_EQ(written.text, entry.write()) << name;
        for (int given = 0; given < 4; ++given) {
            UniValue expected = entry;
            if (given & 1) expected.pushKV("confirmations", 12);
            if (given & 2) expected.pushKV("zlp125-replaceable", "no");
            std::string out = "[";
            written.AppendTo(out, (given & 1) ? &confirmations : nullptr, (given & 2) ? &replaceable : nullptr);
            EXPECT_EQ(out, "[" + expected.write()) << name << ", members given " << given;
        }
    }
}

} // namespace
} // namespace test
