// The address book over real wallet files: labels, purposes and destination data
// as stored, the write-failure rule, avoid-reuse marks, receive requests, new
// addresses, reservations and the change type.

#include <key_io.h>
#include <script/standard.h>
#include <test/lib/python_oracle.h>
#include <test/wallet/wallet_object_setup.h>
#include <util/args.h>
#include <util/settings.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

namespace test {
namespace {

using namespace wallet;

// Holds one wallet and keeps each address-book notification it sends in m_events, so a test can
// compare memory, stored records and signals for the same call.
class AddressBook : public WalletKeysTest
{
protected:
    void SetUp() override
    {
        // Has to come before MakeWallet so that the wallet is created with this pool size. A
        // forced setting belongs to the process, not the fixture, which is why TearDown erases it.
        gArgs.ForceSetArg("-keypool", "3");
        m_wallet = MakeWallet("book");
        // The slot writes to m_events through this, so the connection must be cut before the
        // fixture goes away.
        m_conn = m_wallet->NotifyAddressBookChanged.connect(
            [this](const CTxDestination& dest, const std::string& label, bool is_mine, const std::string& purpose,
                   ChangeType status) { m_events.emplace_back(dest, label, is_mine, purpose, status); });
    }
    void TearDown() override
    {
        // Disconnecting comes first, so that nothing sent while the wallet is being destroyed
        // reaches m_events.
        m_conn.disconnect();
        m_wallet.reset();
        gArgs.LockSettings([](util::Settings& s) { s.forced_settings.erase("keypool"); });
    }
    // Turns the wallet into a descriptor wallet; the flag is set before the managers are created.
    // A failed ASSERT_TRUE leaves this helper only, and the calling test would go on.
    void MakeDescriptorWallet()
    {
        ASSERT_TRUE(m_wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        LOCK(m_wallet->m_wallet_lock);
        m_wallet->SetupDescriptorScriptPubKeyMans();
    }
    /** The stored value of a record keyed by an address, as hex. */
    std::string AddressRecord(const std::string& type, const CTxDestination& dest)
    {
        // The record key is the type followed by the address as a serialized string: one length
        // byte, then the characters. A 34-character address thus begins with 22 in hex.
        const std::string address = EncodeDestination(dest);
        return RecordHex(type, HexStr(std::vector<unsigned char>{static_cast<unsigned char>(address.size())}) +
                                   HexStr(std::vector<unsigned char>(address.begin(), address.end())));
    }
    // Gives a string as it is serialized in a record, in hex: "send" becomes 0473656e64. The
    // single length byte holds for texts shorter than 253 characters, beyond which the length
    // prefix grows.
    static std::string Str(const std::string& text)
    {
        return HexStr(std::vector<unsigned char>{static_cast<unsigned char>(text.size())}) +
               HexStr(std::vector<unsigned char>(text.begin(), text.end()));
    }

    /** The address-book records of the file as the record codec decodes them:
     *  one "type fields value" line each, fields joined by "|". */
    std::vector<std::string> BookRecords()
    {
        // The script takes two words from its input, the directory to import from and the wallet
        // file, split at whitespace, so neither path may contain a space. An empty value is
        // printed as "-" to keep three fields on each line.
        static const char* const script = R"(import sys
lines = sys.stdin.read().split()
sys.path.insert(0, lines[0])
import wallet_records
for rtype, fields, value in wallet_records.read_records(lines[1]):
    if rtype in ("name", "purpose", "destdata"):
        f = "|".join(fields) if isinstance(fields, (list, tuple)) else fields
        print(rtype, f, value if value != "" else "-")
)";
        // The wrapped database is detached while Python reads the file, and a newly opened one is
        // put in its place afterwards. The wallet must not touch its records between the two
        // SetInner calls.
        Db().SetInner(nullptr);
        const auto lines = RunPython(script, {(SourceDir() / "test/functional/test_framework").string(), File().string()});
        Db().SetInner(Open(m_wallet_dir));
        return lines;
    }

    using Event = std::tuple<CTxDestination, std::string, bool, std::string, ChangeType>;
    std::unique_ptr<CWallet> m_wallet;
    std::vector<Event> m_events;
    boost::signals2::connection m_conn;
    // Two made-up hashes for which the wallet has no key: notifications report them as not its
    // own, and DelAddressBook accepts them.
    const CTxDestination m_other{PKHash(uint160(std::vector<unsigned char>(20, 0x11)))};
    const CTxDestination m_third{WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 0x22)))};
};

TEST_F(AddressBook, EntriesNotificationsAndRecords)
{
    CWallet& w = *m_wallet;
    // Destination data only: a change entry, hidden from lookups.
    w.LoadDestData(m_other, "used", "1");
    w.LoadDestData(m_other, "used", "2");
    EXPECT_EQ(w.FindAddressBookEntry(m_other), nullptr);
    ASSERT_NE(w.FindAddressBookEntry(m_other, /*allow_change=*/true), nullptr);
    EXPECT_EQ(w.FindAddressBookEntry(m_other, true)->destdata.at("used"), "1") << "the first loaded value stays";

    // One SetAddressBook call with its results. purpose is what the call passes and what the event
    // repeats; memory_purpose and stored_purpose are what the entry and the file hold afterwards.
    // In the third step the event carries the empty purpose while both of the others still say
    // "send".
    struct Step {
        const char* what;
        const char* label;
        const char* purpose;
        ChangeType status;
        const char* memory_purpose;
        const char* stored_purpose; // "" = no record
    };
    const Step steps[] = {
        {"labelling a data-only entry is new", "alice", "", CT_NEW, "unknown", ""},
        {"relabelling is an update", "bob", "send", CT_UPDATED, "send", "send"},
        {"an empty purpose keeps the stored one", "", "", CT_UPDATED, "send", "send"},
    };
    // The steps work on the same entry, so their order matters: the first is CT_NEW because the
    // entry had data but no label, and the later two are CT_UPDATED because it has one by then.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        m_events.clear();
        ASSERT_TRUE(w.SetAddressBook(m_other, s.label, s.purpose));
        ASSERT_EQ(m_events.size(), 1u);
        EXPECT_EQ(m_events[0], Event(m_other, s.label, false, s.purpose, s.status));
        const CAddressBookData* entry = w.FindAddressBookEntry(m_other);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->label, s.label);
        EXPECT_EQ(entry->purpose, s.memory_purpose);
        EXPECT_EQ(AddressRecord("name", m_other), Str(s.label));
        // Tells a missing record from a stored text: for the first step memory says "unknown", but
        // no purpose record exists at all.
        EXPECT_EQ(AddressRecord("purpose", m_other), *s.stored_purpose ? Str(s.stored_purpose) : "");
    }
    {
        LOCK(w.m_wallet_lock);
        // The last step replaced "bob" with the empty label, so the address is found under that
        // label and no longer under "bob".
        EXPECT_EQ(w.GetLabelAddresses(""), std::set<CTxDestination>{m_other});
        EXPECT_TRUE(w.GetLabelAddresses("bob").empty());
    }

    // Deleting with no entry still notifies and erases.
    m_events.clear();
    EXPECT_TRUE(w.DelAddressBook(m_third));
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(std::get<4>(m_events[0]), CT_DELETED);
    // The entry goes as a whole, destination data included, so the lookup that also accepts change
    // entries finds nothing either.
    EXPECT_TRUE(w.DelAddressBook(m_other));
    EXPECT_EQ(w.FindAddressBookEntry(m_other, true), nullptr);
    EXPECT_EQ(CountRecords("name"), 0);
    EXPECT_EQ(CountRecords("purpose"), 0);
}

TEST_F(AddressBook, FailedWriteChangesNothing)
{
    CWallet& w = *m_wallet;
    ASSERT_TRUE(w.SetAddressBook(m_other, "kept", "send"));
    const std::string name_before = AddressRecord("name", m_other);
    m_events.clear();

    // The refusal covers name records, while both calls also bring a purpose that could be written
    // by itself. One call targets an existing entry and the other a new one, so the checks below
    // cover a lost update as well as a half-made entry.
    Db().FailWrites("name");
    EXPECT_FALSE(w.SetAddressBook(m_other, "lost", "receive"));
    EXPECT_FALSE(w.SetAddressBook(m_third, "new", "receive"));
    Db().FailWrites("");
    EXPECT_TRUE(m_events.empty());
    EXPECT_EQ(w.FindAddressBookEntry(m_other)->label, "kept");
    EXPECT_EQ(w.FindAddressBookEntry(m_other)->purpose, "send");
    EXPECT_EQ(w.FindAddressBookEntry(m_third, true), nullptr);
    EXPECT_EQ(AddressRecord("name", m_other), name_before);
    EXPECT_EQ(AddressRecord("purpose", m_other), Str("send")) << "the purpose write was rolled back";
    // The one record belongs to m_other; the failed call for m_third left no purpose behind.
    EXPECT_EQ(CountRecords("purpose"), 1);
}

TEST_F(AddressBook, ReceiveRequestsAndUsedMarks)
{
    CWallet& w = *m_wallet;
    LOCK(w.m_wallet_lock);
    {
        WalletBatch batch(w.GetDatabase());
        // A request can be attached only to an existing entry. m_other has none yet, so this
        // throws, while the same kind of call succeeds once SetAddressBook has run.
        EXPECT_THROW(w.SetAddressReceiveRequest(batch, m_other, "1", "x"), std::out_of_range);
        ASSERT_TRUE(w.SetAddressBook(m_third, "t", "receive"));
        ASSERT_TRUE(w.SetAddressBook(m_other, "o", "receive"));
        EXPECT_TRUE(w.SetAddressReceiveRequest(batch, m_third, "1", "third"));
        // Two writes under the same id: the second value replaces the first and does not add a
        // record.
        EXPECT_TRUE(w.SetAddressReceiveRequest(batch, m_other, "x", "other-old"));
        EXPECT_TRUE(w.SetAddressReceiveRequest(batch, m_other, "x", "other"));
        EXPECT_TRUE(w.SetAddressUsed(batch, m_other, true));
        // CNoDestination stands for no address, so the mark is refused with false rather than an
        // exception.
        EXPECT_FALSE(w.SetAddressUsed(batch, CNoDestination(), true));
    }
    // PKHash sorts before WitnessV0KeyHash: address-book order, not insertion order.
    EXPECT_EQ(w.GetAddressReceiveRequests(), (std::vector<std::string>{"other", "third"}));
    EXPECT_TRUE(w.IsAddressUsed(m_other));
    // One request for m_third, one for m_other and the used mark of m_other; the overwritten
    // request does not count twice.
    EXPECT_EQ(CountRecords("destdata"), 3);
    {
        WalletBatch batch(w.GetDatabase());
        // An empty value removes the request and false removes the mark. Two of the three records
        // go, which leaves the count of 1 checked at the end.
        EXPECT_TRUE(w.SetAddressReceiveRequest(batch, m_third, "1", ""));
        EXPECT_TRUE(w.SetAddressUsed(batch, m_other, false));
        // With destdata writes refused, "never" must reach neither the file nor memory, so "other"
        // is still the request listed below.
        Db().FailWrites("destdata");
        EXPECT_FALSE(w.SetAddressReceiveRequest(batch, m_other, "x", "never"));
        Db().FailWrites("");
    }
    EXPECT_FALSE(w.IsAddressUsed(m_other));
    EXPECT_EQ(w.GetAddressReceiveRequests(), std::vector<std::string>{"other"}) << "a failed write leaves memory";
    EXPECT_EQ(CountRecords("destdata"), 1);
}

TEST_F(AddressBook, RecordsReadBackByTheCodec)
{
    CWallet& w = *m_wallet;
    ASSERT_TRUE(w.SetAddressBook(m_other, "alice", "send"));
    // Both texts are empty here, but only the label leaves a record. That is why the wanted lines
    // hold two names and a single purpose.
    ASSERT_TRUE(w.SetAddressBook(m_third, "", ""));
    {
        LOCK(w.m_wallet_lock);
        WalletBatch batch(w.GetDatabase());
        ASSERT_TRUE(w.SetAddressReceiveRequest(batch, m_other, "7", "req"));
        ASSERT_TRUE(w.SetAddressUsed(batch, m_third, true));
    }
    const std::string other = EncodeDestination(m_other), third = EncodeDestination(m_third);
    // A request is stored under "rr" plus its id, so id "7" gives "rr7"; the used mark is stored
    // under "used" with the value 1.
    std::vector<std::string> want{"destdata " + other + "|rr7 req", "destdata " + third + "|used 1",
                                  "name " + other + " alice", "name " + third + " -", "purpose " + other + " send"};
    // Both sides are sorted, so the comparison does not depend on the order in which the codec
    // walks the file.
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = BookRecords();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

TEST_F(AddressBook, DestroyedReservationReturnsItsKey)
{
    CWallet& w = *m_wallet;
    LOCK(w.m_wallet_lock);
    w.SetMinVersion(FEATURE_LATEST);
    LegacyScriptPubKeyMan* legacy = w.GetOrCreateLegacyScriptPubKeyMan();
    // The reservations below take their keys from this manager, so it has to be able to generate
    // them first.
    ASSERT_TRUE(legacy->SetupGeneration());
    std::string error;
    CTxDestination first, second, kept;
    {
        // KeepDestination is not called in this scope, so the destructor of reserve hands the key
        // back to the pool.
        ReserveDestination reserve(&w, OutputType::BECH32);
        ASSERT_TRUE(reserve.GetReservedDestination(first, false, error)) << error;
    }
    {
        ReserveDestination reserve(&w, OutputType::BECH32);
        ASSERT_TRUE(reserve.GetReservedDestination(second, false, error)) << error;
        EXPECT_EQ(second, first) << "the destroyed reservation put its key back";
        // Ends the hold for good: when reserve is destroyed at the end of this scope, it has
        // nothing to put back.
        reserve.KeepDestination();
    }
    ReserveDestination reserve(&w, OutputType::BECH32);
    ASSERT_TRUE(reserve.GetReservedDestination(kept, false, error));
    EXPECT_NE(kept, first) << "a kept key is gone from the pool";
}

TEST_F(AddressBook, NewAddressesReservationsAndChangeType)
{
    MakeDescriptorWallet();
    CWallet& w = *m_wallet;
    std::string error;
    CTxDestination pq;
    // GetNewDestination does two jobs: it draws an address of the wanted type and enters it in the
    // address book with purpose "receive", both in memory and in the file.
    ASSERT_TRUE(w.GetNewDestination(OutputType::MLDSA, "pq", pq, error)) << error;
    EXPECT_TRUE(std::holds_alternative<WitnessV2MLDSA>(pq));
    ASSERT_NE(w.FindAddressBookEntry(pq), nullptr);
    EXPECT_EQ(w.FindAddressBookEntry(pq)->purpose, "receive");
    EXPECT_EQ(AddressRecord("purpose", pq), Str("receive"));
    CTxDestination none;
    // The wallet has no addresses of this type to give, so the call returns false and error names
    // the type.
    EXPECT_FALSE(w.GetNewDestination(OutputType::BECH32M, "", none, error));
    EXPECT_EQ(error, "Error: No bech32m addresses available.");

    LOCK(w.m_wallet_lock);
    CTxDestination first, again, next;
    {
        ReserveDestination reserve(&w, OutputType::BECH32);
        ASSERT_TRUE(reserve.GetReservedDestination(first, true, error)) << error;
        // A reservation holds one destination at a time, so asking again returns the one already
        // held. After KeepDestination nothing is held, and the next request draws a new address.
        ASSERT_TRUE(reserve.GetReservedDestination(again, true, error));
        EXPECT_EQ(first, again);
        reserve.KeepDestination();
        reserve.ReturnDestination(); // nothing left to return
        ASSERT_TRUE(reserve.GetReservedDestination(next, true, error));
        EXPECT_NE(next, first);
    }
    CTxDestination change;
    ASSERT_TRUE(w.GetNewChangeDestination(OutputType::BECH32, change, error));
    EXPECT_EQ(w.FindAddressBookEntry(change, true), nullptr) << "change gets no entry";

    // OP_2 followed by 32 bytes is a version 2 witness program. The P2PKH script is the contrast,
    // a recipient that is no witness program.
    const CScript v2 = CScript() << OP_2 << std::vector<unsigned char>(32, 7);
    const CScript p2pkh = GetScriptForDestination(m_other);
    // One choice of change type. A given type wins outright. Without one, a LEGACY default stays
    // LEGACY even for a witness recipient, while a P2SH_SEGWIT default becomes BECH32 for v2 and
    // stays as it is for p2pkh.
    struct Case {
        std::optional<OutputType> given;
        OutputType default_type;
        CScript recipient;
        OutputType expected;
    };
    const Case cases[] = {
        {OutputType::MLDSA, OutputType::BECH32, v2, OutputType::MLDSA},
        {std::nullopt, OutputType::BECH32, v2, OutputType::BECH32},
        {std::nullopt, OutputType::P2SH_SEGWIT, v2, OutputType::BECH32},
        {std::nullopt, OutputType::P2SH_SEGWIT, p2pkh, OutputType::P2SH_SEGWIT},
        {std::nullopt, OutputType::LEGACY, v2, OutputType::LEGACY},
    };
    for (const Case& c : cases) {
        // The default type is read from the wallet and not passed to the call, so it is set anew
        // for each case.
        w.m_default_address_type = c.default_type;
        EXPECT_EQ(w.TransactionChangeType(c.given, {CRecipient{c.recipient, 1, false}}), c.expected)
            << FormatOutputType(c.expected);
    }
}

TEST_F(AddressBook, DeletingOwnAddressIsRefused)
{
    MakeDescriptorWallet();
    CWallet& w = *m_wallet;
    std::string error;
    CTxDestination mine;
    ASSERT_TRUE(w.GetNewDestination(OutputType::BECH32, "me", mine, error));
    // GetNewDestination has already sent an event for the new entry; it is dropped so that the
    // check below sees only what DelAddressBook sends.
    m_events.clear();
    // The refusal must come before any change: no event goes out, the entry stays, and the reason
    // is logged. Ownership decides this, since deleting an address that had no entry succeeds in
    // another test.
    EXPECT_FALSE(w.DelAddressBook(mine));
    EXPECT_TRUE(m_events.empty());
    EXPECT_NE(w.FindAddressBookEntry(mine), nullptr);
    EXPECT_TRUE(m_log.Has("DelAddressBook called with IsMine address, NOT SUPPORTED"));
}

TEST_F(AddressBook, LegacyKeyUsedThroughItsNestedWitnessForm)
{
    CWallet& w = *m_wallet;
    LOCK(w.m_wallet_lock);
    LegacyScriptPubKeyMan* legacy = w.GetOrCreateLegacyScriptPubKeyMan();
    CKey key;
    key.MakeNewKey(true);
    ASSERT_TRUE(legacy->AddKeyPubKey(key, key.GetPubKey()));
    // Three destinations of one key: its plain hash, its witness form, and that witness form
    // wrapped in a script hash. The coin below pays plain, while the mark is put on nested.
    const PKHash plain(key.GetPubKey());
    const WitnessV0KeyHash witness(key.GetPubKey());
    const ScriptHash nested(GetScriptForDestination(witness));

    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    mtx.vout.emplace_back(1000, GetScriptForDestination(plain));
    const CTransactionRef tx = MakeTransactionRef(mtx);
    // The callback fills the new wallet entry, and returning true accepts it. The transaction is
    // loaded as it is, although its input refers to a transaction the wallet does not hold.
    ASSERT_TRUE(w.LoadToWallet(tx->GetHash(), [&](CWalletTx& wtx, bool) {
        wtx.SetTx(tx);
        return true;
    }));
    EXPECT_FALSE(w.IsSpentKey(tx->GetHash(), 0));
    EXPECT_FALSE(w.IsSpentKey(uint256::ONE, 0)) << "no such transaction";
    WalletBatch batch(w.GetDatabase());
    ASSERT_TRUE(w.SetAddressUsed(batch, nested, true));
    // The coin pays plain, yet the mark on nested counts for it: IsSpentKey also looks at the
    // other address forms of the same key.
    EXPECT_TRUE(w.IsSpentKey(tx->GetHash(), 0));
    // Cleared first, so that the state checked at the end can come only from SetSpentKeyState.
    ASSERT_TRUE(w.SetAddressUsed(batch, nested, false));
    std::set<CTxDestination> collected;
    // Works from the coin and not from an address: it finds the destination that output 0 pays,
    // marks it as used and adds it to collected. That is plain, not the nested form marked before.
    w.SetSpentKeyState(batch, tx->GetHash(), 0, true, collected);
    EXPECT_EQ(collected, std::set<CTxDestination>{plain});
    EXPECT_TRUE(w.IsAddressUsed(plain));
}

} // namespace
} // namespace test
