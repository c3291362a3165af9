// Ownership over all key managers: the highest level any manager reports, for
// scripts, outputs, destinations, inputs and whole transactions.

#include <test/lib/scoped_arg.h>
#include <test/lib_node/validation_fixture.h>
#include <test/wallet/wallet_object_setup.h>

#include <outputtype.h>
#include <script/standard.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <string>

using namespace wallet;

namespace {

CMutableTransaction Paying(const CScript& script, const std::vector<COutPoint>& prevouts = {})
{
    CMutableTransaction mtx;
    for (const COutPoint& p : prevouts) mtx.vin.emplace_back(p);
    mtx.vout.emplace_back(1000, script);
    return mtx;
}

class WalletOwnership : public test::WalletObjectTest
{
protected:
    static void SetUpTestSuite() { test::InitValidationOnce(); }
    void Enter(CWallet& w, const CTransactionRef& tx)
    {
        LOCK(w.m_wallet_lock);
        ASSERT_TRUE(w.LoadToWallet(tx->GetHash(), [&](CWalletTx& wtx, bool) {
            wtx.tx = tx;
            return true;
        }));
    }
    const test::ScopedArg m_keypool{"-keypool", "3"};
};

// A wallet without managers owns nothing; inputs from outside or out of range
// are not the wallet's; a transaction without inputs is all from the wallet.
TEST_F(WalletOwnership, WalletWithoutManagersAndForeignInputs)
{
    auto w = MakeWallet();
    const CScript script = CScript() << OP_1;
    const CTransactionRef funding = MakeTransactionRef(Paying(script, {COutPoint(uint256::ONE, 0)}));
    Enter(*w, funding);
    LOCK(w->m_wallet_lock);
    EXPECT_EQ(w->IsMine(script), ISMINE_NO);
    EXPECT_EQ(w->IsMine(CTxDestination(WitnessV0KeyHash(uint160()))), ISMINE_NO);
    EXPECT_FALSE(w->IsMine(*funding));
    EXPECT_EQ(w->IsMine(CTxIn(COutPoint(funding->GetHash(), 0))), ISMINE_NO);
    EXPECT_EQ(w->IsMine(CTxIn(COutPoint(uint256::ONE, 7))), ISMINE_NO);
    EXPECT_TRUE(w->IsAllFromMe(CTransaction(Paying(script)), ISMINE_ALL));
}

// Watch-only against each filter: spendable fails, watch-only, all and all-with-
// used pass, the used bit alone matches nothing; and an input out of range or
// from outside fails every filter.
TEST_F(WalletOwnership, FiltersOfAWatchOnlyOutput)
{
    auto w = MakeWallet();
    const CScript watched = CScript() << OP_1 << OP_1;
    {
        LOCK(w->m_wallet_lock);
        w->SetupLegacyScriptPubKeyMan();
        ASSERT_TRUE(w->GetLegacyScriptPubKeyMan()->LoadWatchOnly(watched));
    }
    const CTransactionRef funding = MakeTransactionRef(Paying(watched, {COutPoint(uint256::ONE, 0)}));
    Enter(*w, funding);
    const CTransaction spend(Paying(CScript(), {COutPoint(funding->GetHash(), 0)}));
    {
        LOCK(w->m_wallet_lock);
        EXPECT_EQ(w->IsMine(watched), ISMINE_WATCH_ONLY);
        EXPECT_TRUE(w->IsMine(*funding));
    }
    const struct {
        isminetype filter;
        bool passes;
    } cases[] = {{ISMINE_SPENDABLE, false}, {ISMINE_WATCH_ONLY, true}, {ISMINE_ALL, true}, {ISMINE_ALL_USED, true}, {ISMINE_USED, false}};
    for (const auto& c : cases) EXPECT_EQ(w->IsAllFromMe(spend, c.filter), c.passes) << c.filter;
    const CTransaction out_of_range(Paying(CScript(), {COutPoint(funding->GetHash(), 1)}));
    const CTransaction mixed(Paying(CScript(), {COutPoint(funding->GetHash(), 0), COutPoint(uint256::ONE, 0)}));
    EXPECT_FALSE(w->IsAllFromMe(out_of_range, ISMINE_ALL));
    EXPECT_FALSE(w->IsAllFromMe(mixed, ISMINE_ALL));
}

// In a new descriptor wallet each of the seven managers' scripts is spendable
// through the wallet, whichever manager holds it, and a foreign script is not.
TEST_F(WalletOwnership, MaximumOverTheSevenManagersOfADescriptorWallet)
{
    auto w = MakeWallet();
    ASSERT_TRUE(w->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
    LOCK(w->m_wallet_lock);
    w->SetupDescriptorScriptPubKeyMans();
    ASSERT_EQ(w->m_spk_managers.size(), 7U);
    int asked = 0;
    for (const bool internal : {false, true}) {
        for (const OutputType type : OUTPUT_TYPES) {
            ScriptPubKeyMan* spkm = w->GetScriptPubKeyMan(type, internal);
            if (!spkm) continue;
            SCOPED_TRACE(FormatOutputType(type) + (internal ? " change" : ""));
            CTxDestination dest;
            std::string error;
            ASSERT_TRUE(spkm->GetNewDestination(type, dest, error)) << error;
            const CScript script = GetScriptForDestination(dest);
            EXPECT_EQ(spkm->IsMine(script), ISMINE_SPENDABLE);
            int owners = 0;
            for (const auto& [id, other] : w->m_spk_managers) owners += other->IsMine(script) != ISMINE_NO;
            EXPECT_EQ(owners, 1);
            EXPECT_EQ(w->IsMine(script), ISMINE_SPENDABLE);
            EXPECT_EQ(w->IsMine(dest), ISMINE_SPENDABLE);
            ++asked;
        }
    }
    EXPECT_EQ(asked, 8); // three types on each chain and the two post-quantum types
    EXPECT_EQ(w->IsMine(CScript() << OP_1), ISMINE_NO);
}

} // namespace
