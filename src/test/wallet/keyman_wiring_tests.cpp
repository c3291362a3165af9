// The wallet's key managers: which it owns, which are active for which output
// type on which chain, the activation records in the file (read back with the
// sqlite3 tool), lookups, signal forwarding, the once-only upgrades and the
// wallet-wide key-pool queries. The external-signer set-up talks to the test
// signing device (test/functional/test_framework/signer.py).

#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <random.h>
#include <script/standard.h>
#include <test/lib/paths.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/wallet_object_setup.h>
#include <univalue.h>
#include <wallet/external_signer_scriptpubkeyman.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// Base of the tests below, signer tests included. It builds wallets with their descriptor
// managers, reads activation records back from the file and turns a thrown error into text that
// can be compared.
class KeyManagerWiring : public WalletKeysTest
{
protected:
    /** A wallet with these flags, its descriptor managers set up. */
    std::unique_ptr<CWallet> DescriptorWallet(uint64_t flags = WALLET_FLAG_DESCRIPTORS, const std::string& name = "w")
    {
        auto w = MakeWallet(name);
        EXPECT_TRUE(w->AddWalletFlags(flags));
        // Held for the set-up only and released on return, so a test takes the lock again before
        // it touches the maps. The mutex lives in the heap object, which the returned pointer
        // keeps alive.
        LOCK(w->m_wallet_lock);
        w->SetupDescriptorScriptPubKeyMans();
        return w;
    }

    /** The hex of the 32 id bytes as stored. */
    static std::string IdHex(const uint256& id) { return HexStr(id); }
    /** The stored manager id of an activation record ("" if none). */
    std::string ActiveRecord(OutputType type, bool internal)
    {
        // The record key is the chain's name followed by one type byte. For BECH32, which is type
        // 2, on the receiving chain that is "activeexternalspk" and 02.
        return RecordHex(internal ? "activeinternalspk" : "activeexternalspk",
                         HexStr(std::vector<unsigned char>{static_cast<unsigned char>(type)}));
    }

    /** The text of the runtime error f throws; empty when none. */
    template <typename F>
    static std::string ErrorOf(F&& f)
    {
        // Only runtime errors are turned into text. A logic error such as std::out_of_range passes
        // through, which is why the test of an unknown id uses EXPECT_THROW instead.
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return {};
    }

    // As a fixture member it is in force before a test body creates its first wallet. The pool
    // counts below rest on this 5.
    ScopedArg m_keypool{"-keypool", "5"};
};

// Set-up makes one manager per chain for each of these: 3 types on 2 chains give 6, and the
// post-quantum manager makes 7.
const std::vector<OutputType> DESCRIPTOR_TYPES{OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32};

std::set<OutputType> Types(const std::map<OutputType, ScriptPubKeyMan*>& map)
{
    std::set<OutputType> types;
    for (const auto& [type, spkm] : map) types.insert(type);
    return types;
}

// Follows one fresh set-up through memory, lookups and file. The counts fit together: 6 descriptor
// managers plus one post-quantum manager, which is active for two types on the receiving chain
// only.
TEST_F(KeyManagerWiring, NewDescriptorWalletHasSevenManagersAndTheirRecords)
{
    auto w = DescriptorWallet();
    LOCK(w->m_wallet_lock);
    EXPECT_EQ(w->m_spk_managers.size(), 7u);
    EXPECT_EQ(Types(w->m_external_spk_managers),
              (std::set<OutputType>{OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32, OutputType::MLDSA,
                                    OutputType::SLHDSA}));
    EXPECT_EQ(Types(w->m_internal_spk_managers), (std::set<OutputType>(DESCRIPTOR_TYPES.begin(), DESCRIPTOR_TYPES.end())));
    // The two maps hold 5 + 3 = 8 entries, but the result is a set, so the post-quantum manager
    // counts once.
    EXPECT_EQ(w->GetActiveScriptPubKeyMans().size(), 7u);
    EXPECT_EQ(w->GetAllScriptPubKeyMans().size(), 7u);

    DescriptorPQScriptPubKeyMan* pq = w->GetDescriptorPQScriptPubKeyMan();
    ASSERT_NE(pq, nullptr);
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::MLDSA, false), pq);
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::SLHDSA, false), pq);
    EXPECT_EQ(w->GetScriptPubKeyMan(DescriptorPQScriptPubKeyMan::FixedID()), pq);
    // The creating call must hand back the existing manager instead of making a second one.
    EXPECT_EQ(w->GetOrCreateDescriptorPQScriptPubKeyMan(), pq);
    EXPECT_EQ(w->GetLegacyScriptPubKeyMan(), nullptr);
    EXPECT_FALSE(w->IsLegacy());
    // The post-quantum seed is made at set-up, so every active manager is HD.
    EXPECT_TRUE(pq->IsHDEnabled());
    EXPECT_TRUE(w->IsHDEnabled());
    EXPECT_TRUE(w->CanGetAddresses(false));
    EXPECT_TRUE(w->CanGetAddresses(true));

    for (const bool internal : {false, true}) {
        EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::BECH32M, internal), nullptr);
        for (const OutputType type : DESCRIPTOR_TYPES) {
            // The cast proves the kind of manager as well as its presence. The next check makes
            // sure it is not the signer variant.
            auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(w->GetScriptPubKeyMan(type, internal));
            ASSERT_NE(desc, nullptr);
            EXPECT_EQ(dynamic_cast<ExternalSignerScriptPubKeyMan*>(desc), nullptr);
            EXPECT_EQ(w->GetDescriptorScriptPubKeyMan(desc->GetWalletDescriptor()), desc);
            EXPECT_EQ(w->GetScriptPubKeyMan(desc->GetID()), desc);
            // Ties memory to file: the stored id must be that of the manager which is active in
            // memory for the same type and chain.
            EXPECT_EQ(ActiveRecord(type, internal), IdHex(desc->GetID())) << FormatOutputType(type) << internal;
        }
    }

    // A manager active for two types counts twice.
    size_t external = 0;
    // Walks map entries, not distinct managers, so the post-quantum pool is added once for MLDSA
    // and once for SLHDSA.
    for (const auto& [type, spkm] : w->m_external_spk_managers) external += spkm->GetKeyPoolSize();
    EXPECT_EQ(w->KeypoolCountExternalKeys(), external);
    // The same total from the settings: three descriptor managers with 5 keys make 15, plus the
    // post-quantum pool twice.
    EXPECT_EQ(w->KeypoolCountExternalKeys(), 3 * 5 + 2 * pq->GetKeyPoolSize());

    // An address of the bech32 receiving manager is found by its script.
    ScriptPubKeyMan* bech32 = w->GetScriptPubKeyMan(OutputType::BECH32, false);
    CTxDestination dest;
    std::string error;
    ASSERT_TRUE(bech32->GetNewDestination(OutputType::BECH32, dest, error)) << error;
    const CScript script = GetScriptForDestination(dest);
    EXPECT_EQ(w->GetScriptPubKeyMan(script), bech32);
    SignatureData sigdata;
    EXPECT_EQ(w->GetScriptPubKeyMans(script, sigdata), std::set<ScriptPubKeyMan*>{bech32});
    // A script that belongs to no manager gives null, not a fallback to some active manager.
    EXPECT_EQ(w->GetScriptPubKeyMan(CScript() << OP_1), nullptr);

    // The file: six descriptors with their keys, the activation records, and the
    // post-quantum seed with a full window of 5 keys per type.
    EXPECT_EQ(CountRecords("walletdescriptor"), 6);
    EXPECT_EQ(CountRecords("walletdescriptorkey"), 6);
    // Three descriptor types plus the two post-quantum types; the change chain has only the three.
    EXPECT_EQ(CountRecords("activeexternalspk"), 5);
    EXPECT_EQ(CountRecords("activeinternalspk"), 3);
    for (const OutputType type : {OutputType::MLDSA, OutputType::SLHDSA}) {
        EXPECT_EQ(ActiveRecord(type, false), IdHex(pq->GetID()));
        EXPECT_EQ(ActiveRecord(type, true), "");
    }
    EXPECT_EQ(ActiveRecord(OutputType::BECH32M, false), "");
    EXPECT_EQ(CountRecords("hdchain"), 1);
    EXPECT_EQ(CountRecords("pqkey"), 10);
    EXPECT_EQ(CountRecords("pqhdchain"), 1);
}

// Running set-up twice replaces the six active descriptor managers but reuses the post-quantum
// one. The replaced managers stay owned by the wallet, so their addresses are not lost.
TEST_F(KeyManagerWiring, SecondSetUpActivatesSixNewManagers)
{
    auto w = DescriptorWallet();
    LOCK(w->m_wallet_lock);
    const std::set<ScriptPubKeyMan*> first = w->GetActiveScriptPubKeyMans();
    ScriptPubKeyMan* pq = w->GetDescriptorPQScriptPubKeyMan();
    w->SetupDescriptorScriptPubKeyMans();
    // 7 from the first run plus 6 new ones; a second post-quantum manager would make it 14.
    EXPECT_EQ(w->m_spk_managers.size(), 13u);
    const std::set<ScriptPubKeyMan*> second = w->GetActiveScriptPubKeyMans();
    EXPECT_EQ(second.size(), 7u);
    EXPECT_TRUE(second.count(pq));
    // Being active in both runs is allowed for the post-quantum manager alone. Another hit in
    // first would mean an old descriptor manager was still active.
    for (ScriptPubKeyMan* spkm : second) {
        if (spkm != pq) { EXPECT_FALSE(first.count(spkm)); }
    }
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::MLDSA, false), pq);
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::SLHDSA, false), pq);
    EXPECT_EQ(CountRecords("walletdescriptor"), 12);
    // Activation records are keyed by type and chain, so the second run overwrites them in place
    // and the counts stay at 5 and 3, while descriptor records double to 12.
    EXPECT_EQ(CountRecords("activeexternalspk"), 5);
    EXPECT_EQ(CountRecords("activeinternalspk"), 3);
    EXPECT_EQ(ActiveRecord(OutputType::LEGACY, true), IdHex(w->GetScriptPubKeyMan(OutputType::LEGACY, true)->GetID()));
    // The earlier managers stay, with their keys.
    EXPECT_EQ(CountRecords("walletdescriptorkey"), 12);
}

// The steps build on each other: the first load changes the maps, the copies taken after it are
// the reference for the failure cases, and the deactivated manager is the one activated again at
// the end.
TEST_F(KeyManagerWiring, ActivationMovesBetweenChainsAndDeactivationErases)
{
    auto w = DescriptorWallet();
    LOCK(w->m_wallet_lock);
    int signals = 0;
    boost::signals2::scoped_connection counter = w->NotifyCanGetAddressesChanged.connect([&] { ++signals; });
    ScriptPubKeyMan* legacy_external = w->GetScriptPubKeyMan(OutputType::LEGACY, false);

    // Loading activates in memory only, and takes the manager off the other chain.
    w->LoadActiveScriptPubKeyMan(legacy_external->GetID(), OutputType::LEGACY, true);
    // The manager takes the internal slot from the one that held it, and its own external slot
    // becomes empty.
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::LEGACY, true), legacy_external);
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::LEGACY, false), nullptr);
    EXPECT_EQ(signals, 1);
    // The file still lists it as external, which shows that the load wrote nothing.
    EXPECT_EQ(ActiveRecord(OutputType::LEGACY, false), IdHex(legacy_external->GetID()));
    EXPECT_TRUE(m_log.Has("[w] Setting spkMan to active: id = " + legacy_external->GetID().ToString() +
                          ", type = 0, internal = 1\n"))
        << m_log.Text();

    // An id that is not stored: the standard out-of-range error, nothing changed.
    const auto before_external = w->m_external_spk_managers;
    const auto before_internal = w->m_internal_spk_managers;
    EXPECT_THROW(w->LoadActiveScriptPubKeyMan(uint256::ONE, OutputType::BECH32, false), std::out_of_range);
    EXPECT_EQ(w->m_external_spk_managers, before_external);
    EXPECT_EQ(w->m_internal_spk_managers, before_internal);

    // A failed record write leaves memory as it was.
    ScriptPubKeyMan* bech32_internal = w->GetScriptPubKeyMan(OutputType::BECH32, true);
    // With no count given, the first matching write already fails.
    Db().FailWrites("activeexternalspk");
    // The manager is active on the change chain at this point. Had memory been changed before the
    // write, it would now be missing there and the internal map would differ from its copy.
    EXPECT_EQ(ErrorOf([&] { w->AddActiveScriptPubKeyMan(bech32_internal->GetID(), OutputType::BECH32, false); }),
              "AddActiveScriptPubKeyMan: writing active ScriptPubKeyMan id failed");
    // An empty record type turns the fault off, so that the later activation can write.
    Db().FailWrites("");
    EXPECT_EQ(w->m_external_spk_managers, before_external);
    EXPECT_EQ(w->m_internal_spk_managers, before_internal);

    // Deactivating a foreign id erases nothing and still signals.
    signals = 0;
    // Two ways to miss: an id the wallet does not have, and a manager that is active only on the
    // other chain. Neither is the active external BECH32 manager, so map and records stay.
    w->DeactivateScriptPubKeyMan(uint256::ONE, OutputType::BECH32, false);
    w->DeactivateScriptPubKeyMan(bech32_internal->GetID(), OutputType::BECH32, false);
    EXPECT_EQ(signals, 2);
    EXPECT_EQ(w->m_external_spk_managers, before_external);
    EXPECT_EQ(CountRecords("activeexternalspk"), 5);

    ScriptPubKeyMan* bech32_external = w->GetScriptPubKeyMan(OutputType::BECH32, false);
    w->DeactivateScriptPubKeyMan(bech32_external->GetID(), OutputType::BECH32, false);
    EXPECT_EQ(signals, 3);
    EXPECT_EQ(w->GetScriptPubKeyMan(OutputType::BECH32, false), nullptr);
    // Deactivation removes the role, not the manager: it is still owned and found by its id.
    EXPECT_EQ(w->GetScriptPubKeyMan(bech32_external->GetID()), bech32_external);
    EXPECT_EQ(ActiveRecord(OutputType::BECH32, false), "");
    // One of the five external records is gone; the slot emptied in memory by the earlier load
    // still has its record.
    EXPECT_EQ(CountRecords("activeexternalspk"), 4);
    EXPECT_TRUE(m_log.Has("[w] Deactivate spkMan: id = " + bech32_external->GetID().ToString() +
                          ", type = 2, internal = 0\n"));

    // Adding writes the record again.
    w->AddActiveScriptPubKeyMan(bech32_external->GetID(), OutputType::BECH32, false);
    EXPECT_EQ(ActiveRecord(OutputType::BECH32, false), IdHex(bech32_external->GetID()));
}

// The wallet forwards signals of its active managers only. One is deactivated before the notifiers
// are connected and must stay unheard, while two active ones are heard.
TEST_F(KeyManagerWiring, ActiveManagersSignalsReachTheWallet)
{
    auto w = DescriptorWallet();
    LOCK(w->m_wallet_lock);
    ScriptPubKeyMan* inactive = w->GetScriptPubKeyMan(OutputType::P2SH_SEGWIT, true);
    w->DeactivateScriptPubKeyMan(inactive->GetID(), OutputType::P2SH_SEGWIT, true);
    w->ConnectScriptPubKeyManNotifiers();
    int can_get = 0;
    std::vector<bool> watch_only;
    // Subscribed after the deactivation above, because deactivating signals too and would add to
    // the count.
    boost::signals2::scoped_connection a = w->NotifyCanGetAddressesChanged.connect([&] { ++can_get; });
    boost::signals2::scoped_connection b = w->NotifyWatchonlyChanged.connect([&](bool have) { watch_only.push_back(have); });
    ScriptPubKeyMan* pq = w->GetDescriptorPQScriptPubKeyMan();
    pq->NotifyCanGetAddressesChanged();
    pq->NotifyWatchonlyChanged(true);
    w->GetScriptPubKeyMan(OutputType::LEGACY, true)->NotifyWatchonlyChanged(false);
    inactive->NotifyCanGetAddressesChanged();
    inactive->NotifyWatchonlyChanged(true);
    // The post-quantum manager is active for two types, yet its one emission arrives once: it is
    // connected per manager, not per type.
    EXPECT_EQ(can_get, 1);
    // Order counts too: true from the post-quantum manager, then false from the legacy-type one.
    // The inactive manager's true must not appear as a third entry.
    EXPECT_EQ(watch_only, (std::vector<bool>{true, false}));
}

// One legacy manager fills the slots of both chains, and its fixed id is uint256::ONE. Asking
// again returns the same object.
TEST_F(KeyManagerWiring, LegacyWalletHasOneManagerForEveryLegacyType)
{
    auto w = MakeWallet();
    LOCK(w->m_wallet_lock);
    LegacyScriptPubKeyMan* legacy = w->GetOrCreateLegacyScriptPubKeyMan();
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(w->GetOrCreateLegacyScriptPubKeyMan(), legacy);
    EXPECT_TRUE(w->IsLegacy());
    EXPECT_EQ(w->m_spk_managers.size(), 1u);
    EXPECT_EQ(w->GetScriptPubKeyMan(legacy->GetID()), legacy);
    EXPECT_EQ(legacy->GetID(), uint256::ONE);
    for (const bool internal : {false, true}) {
        for (const OutputType type : OUTPUT_TYPES) {
            // BECH32M is the one type in the list without a manager; the others share the same
            // pointer on both chains.
            EXPECT_EQ(w->GetScriptPubKeyMan(type, internal), type == OutputType::BECH32M ? nullptr : legacy)
                << FormatOutputType(type) << internal;
        }
    }
    // Many slots, one pointer: the set reduces them to a single manager.
    EXPECT_EQ(w->GetActiveScriptPubKeyMans(), std::set<ScriptPubKeyMan*>{legacy});
    // Legacy set-up writes no activation records.
    EXPECT_EQ(CountRecords("activeexternalspk") + CountRecords("activeinternalspk"), 0);

    // Not in a descriptor wallet.
    auto d = MakeWallet("d");
    ASSERT_TRUE(d->LoadWalletFlags(WALLET_FLAG_DESCRIPTORS));
    LOCK(d->m_wallet_lock);
    // With the descriptor flag set the call gives null and creates nothing, so callers must be
    // ready for null.
    EXPECT_EQ(d->GetOrCreateLegacyScriptPubKeyMan(), nullptr);
    EXPECT_TRUE(d->m_spk_managers.empty());
}

/** A manager whose top-up gives a chosen answer and counts its calls. */
class TopUpProbe : public ScriptPubKeyMan
{
public:
    // The id comes from the test, which lets it choose where the probe sorts among the wallet's
    // managers.
    TopUpProbe(WalletStorage& storage, uint256 id, bool result) : ScriptPubKeyMan(storage), m_id(id), m_result(result) {}
    bool TopUp(unsigned int size) override
    {
        ++calls;
        // Keeps the argument as well as the count, so a test can tell that the requested size was
        // handed on unchanged.
        sizes.push_back(size);
        return m_result;
    }
    uint256 GetID() const override { return m_id; }
    int64_t GetOldestKeyPoolTime() const override { return oldest; }
    bool IsHDEnabled() const override { return hd; }
    bool CanGetAddresses(bool internal) const override { return internal ? can_change : can_receive; }
    unsigned int GetKeyPoolSize() const override { return pool; }
    // Public answers that the test changes between queries. By default a probe is HD, has an empty
    // pool and can give no address on either chain.
    int64_t oldest{0};
    bool hd{true};
    bool can_receive{false};
    bool can_change{false};
    unsigned int pool{0};
    int calls{0};
    std::vector<unsigned int> sizes;

private:
    uint256 m_id;
    bool m_result;
};

// Checks how the wallet combines its managers' answers, first with none and then with three
// probes: one active on the receiving chain, one on the change chain, one owned but inactive.
TEST_F(KeyManagerWiring, KeyPoolQueries)
{
    auto w = MakeWallet();
    LOCK(w->m_wallet_lock);
    // With no manager the result is the largest int64_t, the neutral start for a minimum. Likewise
    // no manager means no failed top-up, so TopUpKeyPool gives true.
    EXPECT_EQ(w->GetOldestKeyPoolTime(), 9'223'372'036'854'775'807);
    EXPECT_FALSE(w->IsHDEnabled());
    EXPECT_FALSE(w->CanGetAddresses(false));
    EXPECT_FALSE(w->CanGetAddresses(true));
    EXPECT_EQ(w->GetKeyPoolSize(), 0u);
    EXPECT_EQ(w->KeypoolCountExternalKeys(), 0u);
    EXPECT_TRUE(w->TopUpKeyPool());

    // Every active manager is topped up, also after one failed.
    for (const bool first_fails : {true, false}) {
        w->m_spk_managers.clear();
        w->m_external_spk_managers.clear();
        w->m_internal_spk_managers.clear();
        // The fill bytes 1 and 2 swap between the passes: the failing probe has the lower id in
        // the first and the higher in the second. The inactive probe keeps 3.
        auto failing = std::make_unique<TopUpProbe>(*w, uint256(std::vector<unsigned char>(32, first_fails ? 1 : 2)), false);
        auto working = std::make_unique<TopUpProbe>(*w, uint256(std::vector<unsigned char>(32, first_fails ? 2 : 1)), true);
        auto idle = std::make_unique<TopUpProbe>(*w, uint256(std::vector<unsigned char>(32, 3)), true);
        w->m_external_spk_managers[OutputType::LEGACY] = failing.get();
        w->m_internal_spk_managers[OutputType::BECH32] = working.get();
        // The raw pointers are taken before the moves below, which leave the three unique_ptrs
        // null.
        TopUpProbe *f = failing.get(), *g = working.get(), *i = idle.get();
        w->m_spk_managers[f->GetID()] = std::move(failing);
        w->m_spk_managers[g->GetID()] = std::move(working);
        w->m_spk_managers[i->GetID()] = std::move(idle);
        // One failure makes the whole result false, but both active probes must have been called
        // once with 7 and the inactive one not at all.
        EXPECT_FALSE(w->TopUpKeyPool(7));
        EXPECT_EQ(f->sizes, std::vector<unsigned int>{7});
        EXPECT_EQ(g->sizes, std::vector<unsigned int>{7});
        EXPECT_EQ(i->calls, 0);

        // The oldest time comes from every manager, the rest from the active ones.
        f->oldest = 500;
        g->oldest = 400;
        i->oldest = 300;
        // 300 is the inactive probe's time; the active probes alone would give 400.
        EXPECT_EQ(w->GetOldestKeyPoolTime(), 300);
        f->pool = 4;
        g->pool = 6;
        i->pool = 100;
        // 4 + 6, without the inactive probe's 100. The external count is 4, since only the failing
        // probe is on that chain.
        EXPECT_EQ(w->GetKeyPoolSize(), 10u);
        EXPECT_EQ(w->KeypoolCountExternalKeys(), 4u);
        // The inactive probe's answer is ignored, while a single active one without HD is enough
        // for false.
        i->hd = false;
        EXPECT_TRUE(w->IsHDEnabled());
        g->hd = false;
        EXPECT_FALSE(w->IsHDEnabled());
        // Each chain asks its own active managers.
        f->can_change = true;
        g->can_receive = true;
        i->can_receive = i->can_change = true;
        // Both answers come from the wrong side: the external probe can only give change and the
        // internal one only receive. The inactive probe offers both and must not help.
        EXPECT_FALSE(w->CanGetAddresses(false));
        EXPECT_FALSE(w->CanGetAddresses(true));
        f->can_receive = true;
        g->can_change = true;
        EXPECT_TRUE(w->CanGetAddresses(false));
        EXPECT_TRUE(w->CanGetAddresses(true));
    }
    // The active maps hold plain pointers into m_spk_managers, so they are emptied before the
    // probes are destroyed.
    w->m_external_spk_managers.clear();
    w->m_internal_spk_managers.clear();
    w->m_spk_managers.clear();
}

// Each upgrade is tried on the kind of wallet it does not apply to, then while locked, then
// unlocked, with its flag as the sign that it ran. The descriptor wallet takes the cache upgrade,
// the legacy wallet the metadata one.
TEST_F(KeyManagerWiring, UpgradesRunOnlyOnUnlockedWallets)
{
    // Descriptor cache: a locked wallet stays as it is; an unlocked one gets the
    // flag whether or not a manager changed.
    auto d = DescriptorWallet();
    LOCK(d->m_wallet_lock);
    // A master key entry with no unlocked key is enough to make the wallet count as locked;
    // clearing the map makes it a plain wallet again.
    d->m_master_keys[1] = CMasterKey();
    ASSERT_TRUE(d->IsLocked());
    d->UpgradeDescriptorCache();
    EXPECT_FALSE(d->IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
    d->m_master_keys.clear();
    d->UpgradeDescriptorCache();
    EXPECT_TRUE(d->IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
    // The wallet is unlocked here, so it is its kind and not a lock that keeps the flag unset.
    d->UpgradeKeyMetadata();
    EXPECT_FALSE(d->IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA));
    // The 64-bit flags are stored low byte first: 4 in byte 0 is bit 2, and 4 in byte 4 is bit 34.
    // Those are the two flags this wallet has, descriptors and the finished cache upgrade.
    EXPECT_EQ(RecordHex("flags"), HexStr(std::vector<unsigned char>{4, 0, 0, 0, 4, 0, 0, 0}));

    // Key metadata: only a legacy wallet, only unlocked.
    auto l = MakeWallet("legacy");
    LOCK(l->m_wallet_lock);
    ASSERT_NE(l->GetOrCreateLegacyScriptPubKeyMan(), nullptr);
    l->UpgradeDescriptorCache();
    EXPECT_FALSE(l->IsWalletFlagSet(WALLET_FLAG_LAST_HARDENED_XPUB_CACHED));
    l->m_master_keys[1] = CMasterKey();
    l->UpgradeKeyMetadata();
    EXPECT_FALSE(l->IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA));
    l->m_master_keys.clear();
    l->UpgradeKeyMetadata();
    EXPECT_TRUE(l->IsWalletFlagSet(WALLET_FLAG_KEY_ORIGIN_METADATA));
    // 2 in the first byte is bit 1, the only flag this wallet has.
    EXPECT_EQ(RecordHex("flags"), HexStr(std::vector<unsigned char>{2, 0, 0, 0, 0, 0, 0, 0}));
}

// The wallet counts as encrypted before any manager exists, first without its master key and then
// with it, so the same set-up call is refused once and then succeeds.
TEST_F(KeyManagerWiring, EncryptedWalletSetUp)
{
    auto w = MakeWallet();
    ASSERT_TRUE(w->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
    LOCK(w->m_wallet_lock);
    w->m_master_keys[1] = CMasterKey();
    EXPECT_EQ(ErrorOf([&] { w->SetupDescriptorScriptPubKeyMans(); }),
              "SetupDescriptorScriptPubKeyMans: Wallet is locked, cannot setup new descriptors");
    // The refusal comes before the first manager is made, so the second attempt starts from an
    // empty wallet.
    EXPECT_TRUE(w->m_spk_managers.empty());

    // Filling in the key unlocks the wallet. The buffer gets its 32 bytes first, because the
    // random call writes through a bare pointer.
    w->m_master_key.assign(32, 0);
    GetStrongRandBytes(w->m_master_key.data(), 32);
    w->SetupDescriptorScriptPubKeyMans();
    EXPECT_EQ(w->m_spk_managers.size(), 7u);
    // No private key reaches the file in the clear.
    EXPECT_EQ(CountRecords("walletdescriptorckey"), 6);
    EXPECT_EQ(CountRecords("walletdescriptorkey"), 0);
    EXPECT_EQ(CountRecords("key"), 0);
    EXPECT_EQ(CountRecords("pqkey"), 0);
}

// Runs wallet set-up against the test signing device. Device writes the state the tool reads, so
// it must come before the wallet asks for descriptors.
class SignerWiring : public KeyManagerWiring
{
protected:
    SignerWiring() { fs::create_directories(StateDir()); }

    fs::path StateDir() const { return Dir() / "signer"; }
    /** The device answers getdescriptors with these purposes per chain and extra texts. */
    void Device(const std::string& purposes_json, const std::string& extra_json = "{}")
    {
        // A fresh random master key on each call, so calling this again also changes the
        // descriptors the device lists.
        CExtKey master;
        std::vector<unsigned char> seed(32);
        GetStrongRandBytes(seed.data(), 32);
        master.SetSeed(seed.data(), seed.size());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the tool is started.
        std::ofstream(StateDir() / "signer.json")
            << "{\"devices\": [{\"xprv\": \"" << EncodeExtKey(master) << "\", \"model\": \"probe\"}], \"purposes\": "
            << purposes_json << ", \"extra\": " << extra_json << "}";
    }
    std::unique_ptr<CWallet> SignerWallet()
    {
        auto w = MakeWallet();
        EXPECT_TRUE(w->AddWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER |
                                      WALLET_FLAG_DISABLE_PRIVATE_KEYS | WALLET_FLAG_BLANK_WALLET));
        return w;
    }

    // Initialised before the constructor body creates the state directory, which works because
    // only the path's text is needed here.
    ScopedArg m_signer{"-signer", Python3() + " " +
                                      (SourceDir() / "test" / "functional" / "test_framework" / "signer.py").string() +
                                      " --state " + StateDir().string()};
};

TEST_F(SignerWiring, DeviceDescriptorsBecomeTheActiveManagers)
{
    // The purposes give two receiving descriptors, LEGACY and BECH32, and one for change. The
    // extra raw(51) must not become a manager.
    Device(R"j({"receive": [44, 84], "internal": [84]})j", R"j({"receive": ["raw(51)"]})j");
    auto w = SignerWallet();
    LOCK(w->m_wallet_lock);
    w->SetupDescriptorScriptPubKeyMans();
    // 2 + 1: the extra text adds nothing, and no post-quantum manager is made for a signer wallet.
    EXPECT_EQ(w->m_spk_managers.size(), 3u);
    EXPECT_EQ(Types(w->m_external_spk_managers), (std::set<OutputType>{OutputType::LEGACY, OutputType::BECH32}));
    EXPECT_EQ(Types(w->m_internal_spk_managers), (std::set<OutputType>{OutputType::BECH32}));
    EXPECT_EQ(w->GetDescriptorPQScriptPubKeyMan(), nullptr);
    for (ScriptPubKeyMan* spkm : w->GetAllScriptPubKeyMans()) {
        EXPECT_NE(dynamic_cast<ExternalSignerScriptPubKeyMan*>(spkm), nullptr);
    }
    EXPECT_EQ(CountRecords("activeexternalspk"), 2);
    EXPECT_EQ(CountRecords("activeinternalspk"), 1);
    EXPECT_EQ(ActiveRecord(OutputType::BECH32, true), IdHex(w->GetScriptPubKeyMan(OutputType::BECH32, true)->GetID()));
    EXPECT_EQ(CountRecords("walletdescriptor"), 3);
    // The keys stay on the device, so neither plain nor encrypted key records may appear.
    EXPECT_EQ(CountRecords("walletdescriptorkey") + CountRecords("walletdescriptorckey"), 0);
}

// A device that lists one descriptor twice, in one chain or in both: every chain
// made active for it points at the one manager the wallet keeps, never at one the
// second listing replaced and destroyed.
TEST_F(SignerWiring, ADescriptorListedTwiceKeepsOneManagerForEveryChain)
{
    Device(R"j({"receive": [84], "internal": [84]})j");
    // Asks the device directly for its list, so that the cases below can repeat the exact texts it
    // gives.
    const UniValue listed = ExternalSignerScriptPubKeyMan::GetExternalSigner().GetDescriptors(0);
    const std::string receive = listed["receive"][0].get_str();
    const std::string change = listed["internal"][0].get_str();
    struct Case {
        const char* name;
        std::string purposes, extra;
        size_t managers;
    };
    // The first case lists receive twice and change once, which makes 2 managers. In the others a
    // single descriptor appears in both chains, which makes 1.
    const std::vector<Case> cases{
        {"twice in the receiving chain", R"j({"receive": [84], "internal": [84]})j",
         "{\"receive\": [\"" + receive + "\"]}", 2},
        {"the receiving descriptor in both chains", R"j({"receive": [84]})j", "{\"internal\": [\"" + receive + "\"]}",
         1},
        {"the change descriptor in both chains", R"j({"internal": [84]})j", "{\"receive\": [\"" + change + "\"]}", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device keeps its key: the texts above stay what it lists.
        std::ifstream in(StateDir() / "signer.json");
        UniValue state;
        ASSERT_TRUE(state.read(std::string(std::istreambuf_iterator<char>(in), {})));
        UniValue purposes, extra;
        ASSERT_TRUE(purposes.read(c.purposes));
        ASSERT_TRUE(extra.read(c.extra));
        state.pushKV("purposes", purposes);
        state.pushKV("extra", extra);
        // Opening for output empties the file, so this must follow the complete read above. Only
        // purposes and extra differ from what was read.
        std::ofstream(StateDir() / "signer.json") << state.write();

        auto w = SignerWallet();
        LOCK(w->m_wallet_lock);
        w->SetupDescriptorScriptPubKeyMans();
        EXPECT_EQ(w->m_spk_managers.size(), c.managers);
        std::set<ScriptPubKeyMan*> kept;
        for (const auto& [id, spkm] : w->m_spk_managers) kept.insert(spkm.get());
        // A manager is active in one chain at most: the later listing takes it.
        int active_chains = 0;
        for (const bool internal : {false, true}) {
            ScriptPubKeyMan* active = w->GetScriptPubKeyMan(OutputType::BECH32, internal);
            if (!active) continue;
            ++active_chains;
            // Compares addresses only: a pointer to a destroyed manager is reported here without
            // being followed.
            EXPECT_EQ(kept.count(active), 1u) << "the active manager of chain " << internal << " is not one the wallet keeps";
        }
        // With two managers each chain has its own. With one, only a single chain stays active, so
        // the counts agree in all three cases.
        EXPECT_EQ(active_chains, static_cast<int>(c.managers));
    }
}

// A bad entry ends set-up with an error, but nothing is rolled back: managers made from earlier
// entries stay in the wallet and active in the file.
TEST_F(SignerWiring, MalformedAnswersEndTheSetUpAndKeepWhatWasStored)
{
    struct Case {
        std::string name;
        std::string purposes;
        std::string extra;
        size_t stored;
    };
    // The stored counts follow the reading order. Without the internal member both receiving
    // entries are in already: 2. The bad receiving text comes after one good entry and before the
    // change chain: 1. The number 5 comes after one good entry in each chain: 2.
    const std::vector<Case> cases{
        {"no internal member", R"j({"receive": [44, 84]})j", "{}", 2},
        {"a descriptor that does not parse", R"j({"receive": [84], "internal": [84]})j", R"j({"receive": ["pkh(nokey)"]})j", 1},
        {"a text that is no string", R"j({"receive": [84], "internal": [84]})j", R"j({"internal": [5]})j", 2},
    };
    for (const Case& c : cases) {
        Device(c.purposes, c.extra);
        // c refers into the vector, so the pointer difference is its index. The wallets are named
        // w0, w1 and w2, which keeps records of one case out of the next one's counts.
        auto w = MakeWallet("w" + std::to_string(&c - cases.data()));
        ASSERT_TRUE(w->AddWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER |
                                      WALLET_FLAG_DISABLE_PRIVATE_KEYS | WALLET_FLAG_BLANK_WALLET));
        LOCK(w->m_wallet_lock);
        EXPECT_EQ(ErrorOf([&] { w->SetupDescriptorScriptPubKeyMans(); }),
                  "SetupDescriptorScriptPubKeyMans: Unexpected result")
            << c.name;
        EXPECT_EQ(w->m_spk_managers.size(), c.stored) << c.name;
        // One activation record per manager: an entry was activated before the next one was read.
        EXPECT_EQ(CountRecords("activeexternalspk") + CountRecords("activeinternalspk"), static_cast<int>(c.stored))
            << c.name;
    }
}

TEST_F(SignerWiring, WithoutSignerCommandTheSignerErrorPassesThrough)
{
    // Overrides the fixture's signer command for the length of this test.
    ScopedArg no_signer("-signer", "");
    auto w = SignerWallet();
    LOCK(w->m_wallet_lock);
    // The text names GetExternalSigner, not the set-up function, so the error arrives unwrapped.
    EXPECT_EQ(ErrorOf([&] { w->SetupDescriptorScriptPubKeyMans(); }),
              "GetExternalSigner: restart zelnod with -signer=<cmd>");
    EXPECT_TRUE(w->m_spk_managers.empty());
}

} // namespace
} // namespace test
