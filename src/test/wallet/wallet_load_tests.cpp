// Loading whole wallet files: files written from the record layouts load into
// exactly their records' state, and damaged or crafted files give their load
// result without stopping the process.

#include <test/interfaces/chain_fixture.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/wallet_load_setup.h>

#include <crypto/sha256.h>
#include <key_io.h>
#include <shutdown.h>
#include <pubkey.h>
#include <util/strencodings.h>
#include <util/system.h>
#include <wallet/scriptpubkeyman/descriptor.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_descriptor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <cstdint>
#include <list>
#include <map>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wallet;

namespace {

// Takes the hex bytes in the order given, with no reversal, so an id from a codec line equals the
// one in the record's key. HexStr(txid) is the inverse. The digits GetHex() prints run the other
// way round and would name another id here.
uint256 RawId(const std::string& hex) { return uint256(ParseHex(hex)); }
// Keeps the parsed bytes in a named local because the Span only points at them; they have to live
// until the key has been built.
CPubKey PubKeyOf(const std::string& hex)
{
    const auto bytes = ParseHex(hex);
    return CPubKey(Span<const unsigned char>(bytes));
}

// Adds the comparison of a loaded wallet with the codec's spec to the file helpers. The tables of
// cases take this type by reference, which is why they reach the fixture through its public
// members only.
class WalletLoad : public test::WalletLoadTest
{
public:
    /** Every record of the spec is in the loaded wallet as written. */
    void ExpectSpecState(const std::vector<UniValue>& spec)
    {
        // Needs a wallet that Load() has already filled: m_wallet is dereferenced at once. The
        // lock is taken here and held over the whole walk, since the maps below are read directly.
        CWallet& w = *m_wallet;
        LOCK(w.m_wallet_lock);
        // Each record is a triple of type, key fields and value. The shape of the fields follows
        // the type: a string for an id, address or public key, a number for a pool index or master
        // key. A type without a branch below passes unchecked, so a new kind of record needs its
        // own branch to count.
        for (const UniValue& rec : spec) {
            const std::string type = rec[0].get_str();
            const UniValue& fields = rec[1];
            const UniValue& value = rec[2];
            SCOPED_TRACE(type);
            if (type == "flags") {
                EXPECT_EQ(w.m_wallet_flags.load(), static_cast<uint64_t>(value.get_int64()));
            } else if (type == "tx") {
                // An ASSERT in this helper returns from the helper alone; the calling test goes
                // on. The later records of the spec are then not compared, though the failure is
                // recorded.
                const auto it = w.mapWallet.find(RawId(fields.get_str()));
                ASSERT_NE(it, w.mapWallet.end());
                const CWalletTx& wtx = it->second;
                EXPECT_EQ(static_cast<int>(wtx.m_confirm.status), value["status"].get_int64());
                EXPECT_EQ(wtx.order_pos, value["order_pos"].get_int64());
                EXPECT_EQ(int64_t{wtx.time_received}, value["time_received"].get_int64());
                EXPECT_EQ(wtx.from_me, value["from_me"].get_bool());
                // Only the number of map entries is compared here, not their texts. The texts are
                // compared in the test of spends sharing one outpoint.
                EXPECT_EQ(wtx.mapValue.size(), value["map_value"].size());
                // The block hash is compared for confirmed transactions only; with another status
                // the record's hash field is left out of the comparison.
                if (wtx.isConfirmed()) {
                    EXPECT_EQ(wtx.m_confirm.hashBlock, RawId(value["hash_block"].get_str()));
                }
                EXPECT_TRUE(wtx.m_order_entry.has_value());
            } else if (type == "name" || type == "purpose") {
                // A "name" and a "purpose" record of one address meet in a single address-book
                // entry. The key holds the address as text while the book is keyed by destination,
                // hence the decoding first.
                const auto it = w.m_address_book.find(DecodeDestination(fields.get_str()));
                ASSERT_NE(it, w.m_address_book.end());
                EXPECT_EQ(type == "name" ? it->second.label : it->second.purpose, value.get_str());
            } else if (type == "key" || type == "ckey") {
                // A wallet with key records must have the legacy manager. Asking for the key by
                // its id works for plain and encrypted records alike, as no secret has to be read;
                // so the presence of the key is shown, not its secret.
                ASSERT_NE(w.GetLegacyScriptPubKeyMan(), nullptr);
                EXPECT_TRUE(w.GetLegacyScriptPubKeyMan()->HaveKey(PubKeyOf(fields.get_str()).GetID()));
            } else if (type == "pool") {
                const LegacyScriptPubKeyMan& legacy = *w.GetLegacyScriptPubKeyMan();
                // The record's internal flag picks the set its index must be in, so an index filed
                // under the wrong chain fails here.
                const auto& pool = value["internal"].get_bool() ? legacy.InternalKeyPool() : legacy.ExternalKeyPool();
                EXPECT_EQ(pool.count(fields.get_int64()), 1U);
            } else if (type == "hdchain") {
                const CHDChain& chain = w.GetLegacyScriptPubKeyMan()->GetHDChain();
                EXPECT_EQ(HexStr(chain.seed_id), value["seed_id"].get_str());
                EXPECT_EQ(int64_t{chain.nExternalChainCounter}, value["external"].get_int64());
                EXPECT_EQ(int64_t{chain.nInternalChainCounter}, value["internal"].get_int64());
            } else if (type == "mkey") {
                EXPECT_EQ(w.m_master_keys.count(static_cast<unsigned int>(fields.get_int64())), 1U);
            } else if (type == "walletdescriptor") {
                // The cast gives null both for an unknown id and for a manager of another class,
                // so the one assertion below covers the two.
                auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(w.GetScriptPubKeyMan(RawId(fields.get_str())));
                ASSERT_NE(spkm, nullptr);
                const WalletDescriptor desc = spkm->GetWalletDescriptor();
                EXPECT_EQ(int64_t{desc.next_index}, value["next_index"].get_int64());
                EXPECT_EQ(int64_t{desc.range_end}, value["range_end"].get_int64());
                EXPECT_EQ(desc.descriptor->ToString(), value["descriptor"].get_str());
            } else if (type == "activeexternalspk" || type == "activeinternalspk") {
                // The two halves of the slot come from different places: the output type is the
                // number in the key, while internal or external is told by the record type itself.
                ScriptPubKeyMan* spkm = w.GetScriptPubKeyMan(static_cast<OutputType>(fields.get_int()), type == "activeinternalspk");
                ASSERT_NE(spkm, nullptr);
                EXPECT_EQ(spkm->GetID(), RawId(value.get_str()));
            } else if (type == "orderposnext") {
                EXPECT_EQ(w.m_order_pos_next, value.get_int64());
            }
        }
    }
};

// The four kinds of whole file load into exactly the state their records hold;
// the scripts of every cached descriptor position and of every key are the wallet's.
TEST_F(WalletLoad, WrittenFilesLoadIntoTheirRecordsState)
{
    for (const std::string kind : {"legacy", "legacy-encrypted", "descriptor", "descriptor-encrypted"}) {
        SCOPED_TRACE(kind);
        // The wallet is closed before its directory is removed, as it holds the database file
        // open. Removing the whole directory also takes away whatever SQLite left beside the file,
        // so that no kind sees traces of the one before.
        Close();
        fs::remove_all(WalletDir());
        MakeFile(kind);
        ASSERT_EQ(Load(), DBLoadResult::LOADED) << m_log.Text();
        const auto spec = Spec(kind);
        // Guards the walk that follows: an empty or cut-down spec would otherwise make
        // ExpectSpecState succeed without comparing much.
        ASSERT_GT(spec.size(), 20U);
        ExpectSpecState(spec);
        LOCK(m_wallet->m_wallet_lock);
        EXPECT_EQ(m_wallet->mapWallet.size(), 4U);
        // The position index must have one entry per transaction: an entry missing or added twice
        // shows in the count.
        EXPECT_EQ(m_wallet->m_ordered_txs.size(), 4U);
        ASSERT_EQ(m_wallet->m_address_book.size(), 1U);
        // The expected answer is derived from the kind's name, so "legacy-encrypted" and
        // "descriptor-encrypted" must be crypted and the other two not.
        EXPECT_EQ(m_wallet->IsCrypted(), kind.find("encrypted") != std::string::npos);
        // The address-book script pays the wallet spendably, through whichever manager.
        for (const auto& [dest, entry] : m_wallet->m_address_book) EXPECT_EQ(m_wallet->IsMine(dest), ISMINE_SPENDABLE);
    }
}

// A second load of the same file, after the first load's writes, gives the same state.
TEST_F(WalletLoad, ReloadGivesTheSameState)
{
    for (const std::string kind : {"legacy", "descriptor"}) {
        SCOPED_TRACE(kind);
        Close();
        fs::remove_all(WalletDir());
        MakeFile(kind);
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        // The comma operator fixes the order: the wallet is closed first, then the file is dumped.
        // The dump is taken after a load, so what a first load writes belongs to the baseline, and
        // the second load must add nothing to it.
        const std::vector<std::string> first = (Close(), Dump());
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        ExpectSpecState(Spec(kind));
        Close();
        EXPECT_EQ(Dump(), first);
    }
}

/** One damaged or crafted file: a base kind, what is done to it, the result and a
 *  log part, and what else must hold after the load. */
struct FileCase {
    // Shown in the trace of a failure, since all the cases of a table run inside one test.
    const char* name;
    const char* base;
    // Runs on the finished, closed file, before the load. It must be set for each case, as
    // RunCases calls it without a test; a case that changes nothing passes an empty lambda.
    std::function<void(WalletLoad&)> damage;
    DBLoadResult result;
    // Searched in the text the load adds to the log. An empty string is found in any text, so such
    // a case makes no demand on the log.
    const char* log;
    // Optional, {} for none. It runs with the wallet still loaded; a check that reads the file
    // through SQLite closes the wallet first.
    std::function<void(WalletLoad&)> check;
};

// Has the form of a compressed public key, one prefix byte and 32 more. The records made with it
// are there for how the loader treats their place in the file, and none of the cases signs with
// it.
const char* const PUB_C = "02" "1111111111111111111111111111111111111111111111111111111111111111";
// Spends output 1 of the txid made of 33 bytes, which is the outpoint looked up in the spend index
// later. Other tests make variants by replacing digits at a position or by a pattern, so a change
// to this text has to keep those places where they are.
const char* const TX_PLAIN = "02000000013333333333333333333333333333333333333333333333333333333333333333"
                             "0100000000ffffffff01e8030000000000000151" "00000000";

// The key is passed apart from the transaction, so a case can file it under an id that is not its
// own. flag_word goes to time_received_is_tx_time, the field the repair and upgrade cases are
// about.
std::string TxJson(const std::string& key_hex, int flag_word, int order_pos = 0)
{
    return "[\"tx\", \"" + key_hex + "\", {\"tx\": \"" + std::string(TX_PLAIN) +
           "\", \"status\": 0, \"time_received_is_tx_time\": " + std::to_string(flag_word) +
           ", \"time_received\": 1700000500, \"order_pos\": " + std::to_string(order_pos) + "}]";
}

/** The key bytes of TX_PLAIN's txid. */
std::string TxPlainKey()
{
    const auto raw = ParseHex(TX_PLAIN);
    CMutableTransaction mtx;
    // Goes through a mutable transaction, as that is what the stream can fill; the id is then
    // computed from the finished one and written in storage order, ready for both a codec line and
    // RawId.
    CDataStream(raw, SER_NETWORK, PROTOCOL_VERSION) >> mtx;
    const uint256 txid = CTransaction(mtx).GetHash();
    return HexStr(txid);
}

// Each case gets a new file of its base kind, so the order of the cases does not matter and no
// damage carries over to the next one.
void RunCases(WalletLoad& t, const std::vector<FileCase>& cases)
{
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        t.Close();
        fs::remove_all(t.WalletDir());
        t.MakeFile(c.base);
        c.damage(t);
        // Measured after the damage and right before the load, so that a message from an earlier
        // case, or from making the file, cannot satisfy this one.
        const size_t log_before = t.LogText().size();
        EXPECT_EQ(t.Load(), c.result);
        const std::string log = t.LogText().substr(log_before);
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        if (c.check) c.check(t);
    }
}

} // namespace

namespace {

// Ordering by key makes the choice the same on each run. The shell ends its output with a newline,
// which is cut off; with no record of the type the result is an empty string.
std::string FirstKeyHex(WalletLoad& t, const std::string& type)
{
    std::string out = t.Sqlite3(t.WalletFile(), "SELECT hex(key) FROM main WHERE " + WalletLoad::OfType(type) + " ORDER BY key LIMIT 1");
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Meant for a type with a single record, such as "version": several values would come back joined
// by newlines. A missing record gives an empty string, which is how a case tells that nothing was
// written.
std::string StoredValue(WalletLoad& t, const std::string& type)
{
    std::string out = t.Sqlite3(t.WalletFile(), "SELECT hex(value) FROM main WHERE " + WalletLoad::OfType(type));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Replaces the version record the codec wrote. The file must be closed, as the codec writes to it
// from outside the wallet.
void SetVersion(WalletLoad& t, int version) { t.Put({"[\"version\", null, " + std::to_string(version) + "]"}); }

// A master key record by itself. No case unlocks with it: its presence beside the plain keys of a
// legacy file is the contradiction being tested.
const char* const MKEY_JSON = "[\"mkey\", 1, {\"encrypted_key\": \"" "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
                              "\", \"salt\": \"0102030405060708\", \"method\": 0, \"iterations\": 25000, \"other\": \"\"}]";

} // namespace

// Each single damaged record of the list gives its result; the walk reads on.
TEST_F(WalletLoad, DamagedRecords)
{
    // Builds a damage function for the first record of a type. The text in set is an SQL
    // expression and may refer to the old value, as in substr(value, ...). Both strings are
    // captured by copy, because the returned function runs long after this call has ended.
    const auto update_first = [](const std::string& type, const std::string& set) {
        return [type, set](WalletLoad& t) {
            t.Sqlite3(t.WalletFile(), "UPDATE main SET value = " + set + " WHERE key = x'" + FirstKeyHex(t, type) + "'");
        };
    };
    // A refused transaction record soft-sets -rescan in the arguments shared by the whole process;
    // the scope keeps that from reaching the tests that run after this one.
    const test::ScopedArg rescan("-rescan", "");
    // The last 32 bytes of a key value are its checksum, which the cases cut off, zero, or replace
    // by 31 zero bytes and a 01. Only the last of these is corrupt. For the version record, 300 is
    // stored as 301 after the load (2D010000, low byte first), 302 stays 302 (2E010000), and a
    // missing record is not created. With minversion, 169900 loads and 169901 is too new.
    const std::vector<FileCase> cases{
        {"minversion 169901", "legacy", [](WalletLoad& t) { t.Put({"[\"minversion\", null, 169901]"}); },
         DBLoadResult::TOO_NEW, "", [](WalletLoad& t) { EXPECT_TRUE(t.m_wallet->mapWallet.empty()); }},
        {"minversion 169900", "legacy", [](WalletLoad&) {}, DBLoadResult::LOADED, "Wallet File Version = 169900", {}},
        {"flag bit 36", "descriptor", [](WalletLoad& t) { t.Put({"[\"flags\", null, " + std::to_string((1ULL << 36) | (1ULL << 34) | 4) + "]"}); },
         DBLoadResult::CORRUPT, "Unknown non-tolerable wallet flags found", {}},
        {"ckey checksum wrong", "legacy-encrypted", update_first("ckey", "substr(value, 1, length(value) - 32) || zeroblob(31) || x'01'"),
         DBLoadResult::CORRUPT, "Error reading wallet database: Encrypted key corrupt", {}},
        {"ckey without checksum", "legacy-encrypted", update_first("ckey", "substr(value, 1, length(value) - 32)"),
         DBLoadResult::LOADED, "", {}},
        {"key checksum zero", "legacy", update_first("key", "substr(value, 1, length(value) - 32) || zeroblob(32)"),
         DBLoadResult::LOADED, "", {}},
        {"key checksum wrong", "legacy", update_first("key", "substr(value, 1, length(value) - 32) || zeroblob(31) || x'01'"),
         DBLoadResult::CORRUPT, "Error reading wallet database: CPubKey/CPrivKey corrupt", {}},
        {"pqkey type 3", "legacy",
         [](WalletLoad& t) { t.Put({"[\"pqkey\", \"" + std::string(64, '1') + "\", {\"type\": 3, \"pubkey\": \"3434\", \"secret\": \"5656\"}]"}); },
         DBLoadResult::CORRUPT, "Error reading wallet database: invalid PQ key type", {}},
        {"pqhdchain short", "legacy",
         [](WalletLoad& t) {
             // Keeps the first 20 hex digits, 10 bytes, of a valid value, so the record starts out
             // readable and then runs out. Encoding a good record first keeps the key valid, and
             // the failure comes from the value alone.
             const auto [key, value] = WalletLoad::Encode("[\"pqhdchain\", null, {\"mldsa_index\": 1, \"slhdsa_index\": 2}]");
             t.PutRaw(key, value.substr(0, 20));
         },
         DBLoadResult::NONCRITICAL_ERROR, "end of data", {}},
        {"name undecodable", "legacy",
         [](WalletLoad& t) { t.PutRaw(WalletLoad::Encode("[\"name\", \"x\", \"label\"]").first, "05AB"); },
         DBLoadResult::NONCRITICAL_ERROR, "", {}},
        {"tx undecodable soft-sets -rescan", "legacy",
         [](WalletLoad& t) { t.PutRaw(WalletLoad::Encode(TxJson(std::string(64, 'a'), 0)).first, "00"); },
         DBLoadResult::NONCRITICAL_ERROR, "",
         [](WalletLoad&) { EXPECT_TRUE(gArgs.GetBoolArg("-rescan", false)); }},
        {"second active record of one type", "descriptor",
         [](WalletLoad& t) {
             // The byte 00 added to the key makes it a different row for SQLite, while the loader
             // still reads the same type and slot from its front. Without it the statement would
             // replace the existing row and there would be no second record.
             const auto [key, value] = WalletLoad::Encode("[\"activeexternalspk\", 2, \"" + std::string(64, 'b') + "\"]");
             t.PutRaw(key + "00", value);
         },
         DBLoadResult::NONCRITICAL_ERROR, "Multiple ScriptPubKeyMans specified for a single type", {}},
        {"unknown type", "legacy", [](WalletLoad& t) { t.PutRaw("077A7A7A7A7A7A7A", "00"); }, DBLoadResult::LOADED,
         "Unknown wallet records: 1", {}},
        {"tx flag word 31500 repaired", "legacy", [](WalletLoad& t) { t.Put({TxJson(TxPlainKey(), 31500)}); }, DBLoadResult::LOADED,
         "LoadWallet() repairing tx ver=31500 ",
         [](WalletLoad& t) {
             // The value is copied out under the lock, and the lock is gone at the end of the
             // expression, ahead of the Close() below.
             EXPECT_EQ(WITH_LOCK(t.m_wallet->m_wallet_lock,
                                 return t.m_wallet->mapWallet.at(RawId(TxPlainKey())).time_received_is_tx_time),
                       0U);
             // Closing frees the wallet and its lock: never with the lock held.
             t.Close();
             // Reads the record back from the closed file, to show that the repaired flag was
             // written there and is not just a state of the loaded wallet.
             for (const std::string& line : test::RunRecordCodec("--decode '" + t.WalletFile().string() + "'")) {
                 if (line.find(TxPlainKey()) != std::string::npos) { EXPECT_NE(line.find("\"time_received_is_tx_time\": 0"), std::string::npos) << line; }
             }
         }},
        {"tx flag word 31500 upgraded", "legacy",
         [](WalletLoad& t) {
             // The three bytes appended to the value separate an upgrade from a repair. With bytes
             // left over, the first of them, 01, becomes the flag word; without them, as in the
             // case before, the word is set to 0.
             const auto [key, value] = WalletLoad::Encode(TxJson(TxPlainKey(), 31500));
             t.PutRaw(key, value + "010000");
         },
         DBLoadResult::LOADED, "LoadWallet() upgrading tx ver=31500 1 ",
         [](WalletLoad& t) {
             LOCK(t.m_wallet->m_wallet_lock);
             EXPECT_EQ(t.m_wallet->mapWallet.at(RawId(TxPlainKey())).time_received_is_tx_time, 1U);
         }},
        {"post-quantum manager activated", "descriptor", [](WalletLoad& t) { EXPECT_EQ(t.Count(WalletLoad::OfType("activeexternalspk")), "2"); },
         DBLoadResult::LOADED, "",
         [](WalletLoad& t) {
             // The damage function changes nothing but confirms the file starts with 2 such
             // records; after the load there must be 4.
             t.Close();
             EXPECT_EQ(t.Count(WalletLoad::OfType("activeexternalspk")), "4");
             // The count alone does not tell which slots were added, so the two new keys are named
             // in full; they differ in their last byte, the output type, 04 and 05.
             EXPECT_EQ(t.Count("hex(key) IN ('116163746976656578746572' || '6E616C73706B04', '116163746976656578746572' || '6E616C73706B05')"), "2");
         }},
        {"version 50000 encrypted", "legacy-encrypted", [](WalletLoad& t) { SetVersion(t, 50000); }, DBLoadResult::NEEDS_REWRITE, "",
         [](WalletLoad& t) { t.Close(); EXPECT_EQ(StoredValue(t, "version"), "50C30000"); }},
        {"version 300 rewritten", "legacy", [](WalletLoad& t) { SetVersion(t, 300); }, DBLoadResult::LOADED, "",
         [](WalletLoad& t) { t.Close(); EXPECT_EQ(StoredValue(t, "version"), "2D010000"); }},
        {"version 302 kept", "legacy", [](WalletLoad& t) { SetVersion(t, 302); }, DBLoadResult::LOADED, "",
         [](WalletLoad& t) { t.Close(); EXPECT_EQ(StoredValue(t, "version"), "2E010000"); }},
        {"version absent", "legacy", [](WalletLoad& t) { t.EraseWhere(WalletLoad::OfType("version")); }, DBLoadResult::LOADED, "",
         [](WalletLoad& t) { t.Close(); EXPECT_EQ(StoredValue(t, "version"), ""); }},
        {"descriptor without checksum", "descriptor",
         [](WalletLoad& t) {
             // The descriptor text has no "#" and checksum at its end, which a stored descriptor
             // must carry; the rest of the record is well formed.
             t.Put({"[\"walletdescriptor\", \"" + std::string(64, 'e') +
                    "\", {\"descriptor\": \"raw(51)\", \"creation_time\": 1, \"next_index\": 0, \"range_start\": 0, \"range_end\": 0}]"});
         },
         DBLoadResult::CORRUPT, "Invalid descriptor: ", {}},
    };
    RunCases(*this, cases);
}

// Files no writer makes, each refused with its result, the process going on.
TEST_F(WalletLoad, CraftedFiles)
{
    // The refused "tx" record soft-sets -rescan: kept to this test.
    const test::ScopedArg rescan("-rescan", "");
    // The results follow what the record is for. Contradictory keys, a key without its descriptor
    // and an active slot naming a manager that is not there are corrupt; a cache, pool or
    // transaction record that does not fit is noncritical. The two cache cases differ in size: 146
    // hex digits are 73 bytes, one short, while 148 are the accepted 74, so that the second one
    // gets as far as the search for its descriptor.
    const std::vector<FileCase> cases{
        {"plain key beside mkey", "legacy", [](WalletLoad& t) { t.Put({MKEY_JSON}); }, DBLoadResult::CORRUPT,
         "Error reading wallet database: plain and encrypted keys in one wallet", {}},
        {"walletdescriptorkey beside walletdescriptorckey", "descriptor",
         [](WalletLoad& t) {
             // Cuts the descriptor id out of the key. One length byte and the 19 letters of
             // "walletdescriptorkey" make 20 bytes, or 40 hex digits; the 64 digits after them are
             // the 32-byte id. Another record type would need another offset.
             const std::string id = FirstKeyHex(t, "walletdescriptorkey").substr(2 * 20, 64);
             // Gives the same descriptor an encrypted key next to its plain one, so the conflict
             // lies within one manager and not between two.
             t.Put({"[\"walletdescriptorckey\", [\"" + id + "\", \"" + PUB_C + "\"], \"" + std::string(96, 'b') + "\"]"});
         },
         DBLoadResult::CORRUPT, "Error reading wallet database: plain and encrypted keys in one wallet", {}},
        {"active record naming an unknown id", "descriptor",
         [](WalletLoad& t) { t.Put({"[\"activeexternalspk\", 1, \"" + std::string(64, '9') + "\"]"}); },
         DBLoadResult::CORRUPT, "Error loading wallet: LoadActiveScriptPubKeyMan: no descriptor ", {}},
        {"active record in a legacy wallet", "legacy",
         [](WalletLoad& t) { t.Put({"[\"activeexternalspk\", 2, \"" + std::string(64, '9') + "\"]"}); },
         DBLoadResult::CORRUPT, "Error loading wallet: LoadActiveScriptPubKeyMan: ", {}},
        {"73-byte cache value", "descriptor",
         [](WalletLoad& t) { t.PutRaw(FirstKeyHex(t, "walletdescriptorcache"), "49" + std::string(146, 'B')); },
         DBLoadResult::NONCRITICAL_ERROR, "wrong size", {}},
        {"cache record of a missing descriptor", "descriptor",
         [](WalletLoad& t) { t.Put({"[\"walletdescriptorcache\", [\"" + std::string(64, 'e') + "\", 0], \"" + std::string(148, 'b') + "\"]"}); },
         DBLoadResult::NONCRITICAL_ERROR, "without its descriptor", {}},
        {"key record of a missing descriptor", "descriptor",
         [](WalletLoad& t) { t.Put({"[\"walletdescriptorckey\", [\"" + std::string(64, 'e') + "\", \"" + PUB_C + "\"], \"bb\"]"}); },
         DBLoadResult::CORRUPT, "", {}},
        {"pool in a descriptor wallet", "descriptor",
         [](WalletLoad& t) { t.Put({"[\"pool\", 7, {\"time\": 1, \"pubkey\": \"" + std::string(PUB_C) + "\", \"internal\": false}]"}); },
         DBLoadResult::NONCRITICAL_ERROR, "pool record without a key manager", {}},
        {"tx under the wrong txid", "legacy", [](WalletLoad& t) { t.Put({TxJson(std::string(64, 'a'), 0)}); },
         DBLoadResult::NONCRITICAL_ERROR, "",
         [](WalletLoad& t) {
             // The transaction must be found neither under the id it was filed with nor under the
             // one it hashes to: it is dropped, not moved.
             LOCK(t.m_wallet->m_wallet_lock);
             EXPECT_EQ(t.m_wallet->mapWallet.count(uint256(ParseHex(std::string(64, 'a')))), 0U);
             EXPECT_EQ(t.m_wallet->mapWallet.count(RawId(TxPlainKey())), 0U);
         }},
    };
    RunCases(*this, cases);
}

namespace {

// Texts the earlier version stored, made by Python's codec: bech32m addresses of
// witness version 2 and 3 programs of another length than 32 bytes (refused by
// today's decoder), and addr() descriptors of two of them with their checksums.
const char* const EARLIER_TEXTS = R"PY(import sys
sys.path.insert(0, sys.stdin.read().split()[0])
import wallet_records as wr
for version, length, byte in ((2, 20, 0x5a), (3, 33, 0x5b), (2, 31, 0x5c), (3, 20, 0x5d)):
    address = wr.bech32_address(wr.REGTEST_HRP, version, bytes([byte]) * length)
    text = "addr(%s)" % address
    print(address, text + "#" + wr.descriptor_checksum(text))
)PY";

// Opened as binary so that no byte is changed on the way. A file that cannot be opened gives an
// empty string.
std::string FileBytes(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DescriptorLine(const std::string& text, int64_t start, int64_t end, int64_t next)
{
    // The id is a single SHA-256 of the descriptor text as passed, checksum included. For a
    // descriptor the file already has, this gives the existing id, so that Put replaces that
    // record and does not add a second one.
    const std::string id = HexStr(Span<const unsigned char>(
        [&] { uint256 h; CSHA256().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(h.begin()); return h; }()));
    // The text is written through UniValue, which adds the quotes and escapes what JSON requires;
    // the id is plain hex and needs neither.
    return strprintf("[\"walletdescriptor\", \"%s\", {\"descriptor\": %s, \"creation_time\": 1700000000, "
                     "\"next_index\": %d, \"range_start\": %d, \"range_end\": %d}]",
                     id, UniValue(text).write(), next, start, end);
}

} // namespace

// Records an earlier version wrote load as they are, the file untouched: addr()
// descriptors, address-book and destination-data records of witness version 2
// and 3 addresses of another length than 32 bytes (unknown programs, watch-only,
// under their own text, relabelled and deleted like any entry), and descriptor
// ranges larger than a top-up makes (loaded up to the look-ahead only).
TEST_F(WalletLoad, RecordsOfTheEarlierVersionLoadAsStored)
{
    // Sets the look-ahead to 10, from which the watched counts of the range rows follow: next
    // index 2 gives 2 + 10 = 12 scripts, next index 0 gives 10.
    const test::ScopedArg keypool("-keypool", "10");
    std::vector<std::string> address, descriptor;
    for (const std::string& line : test::RunPython(EARLIER_TEXTS, {(test::SourceDir() / "test/functional/test_framework").string()})) {
        const size_t blank = line.find(' ');
        // Each line is an address, a blank and its addr() descriptor. The lists keep the script's
        // order, and the rows below rely on it: 0 is version 2 with 20 bytes, 1 is version 3 with
        // 33, 2 is version 2 with 31.
        address.push_back(line.substr(0, blank));
        descriptor.push_back(line.substr(blank + 1));
    }
    ASSERT_EQ(address.size(), 4U);
    // The decoder refuses what the file holds.
    for (const std::string& a : address) EXPECT_FALSE(IsValidDestinationString(a)) << a;

    // Finds an entry by encoding each destination of the book and comparing texts, as the ordinary
    // decoder refuses these addresses. The result points into the book: it is good only while the
    // lock is held and the entry exists.
    const auto entry_text = [](WalletLoad& t, const std::string& text) -> const CAddressBookData* {
        AssertLockHeld(t.m_wallet->m_wallet_lock);
        // A refused address decodes to the empty destination. If the loader had used that result,
        // the entry would be filed under it, so that key must be absent.
        EXPECT_EQ(t.m_wallet->m_address_book.count(CNoDestination()), 0U);
        for (const auto& [dest, entry] : t.m_wallet->m_address_book) {
            if (EncodeDestination(dest) == text) {
                EXPECT_TRUE(std::holds_alternative<WitnessUnknown>(dest)) << text;
                return &entry;
            }
        }
        // ADD_FAILURE and a null result stand in for an assertion, which cannot be used in a
        // function that returns a value; the callers assert on the pointer.
        ADD_FAILURE() << "no entry " << text;
        return nullptr;
    };
    const auto receive_descriptor = [](WalletLoad& t) {
        for (const UniValue& rec : WalletLoad::Spec("descriptor")) {
            // Other records have values that are no objects or lack this member, so the descriptor
            // is read only after the type has been checked; the empty text matches neither
            // condition below.
            const std::string text = rec[0].get_str() == "walletdescriptor" ? rec[2]["descriptor"].get_str() : "";
            if (text.rfind("wpkh(", 0) == 0 && text.find("/0/*") != std::string::npos) return rec;
        }
        ADD_FAILURE() << "no receive descriptor";
        return UniValue();
    };
    struct Row {
        std::string name;
        std::vector<std::string> records;
        std::function<void(WalletLoad&)> check;
    };
    const UniValue wpkh = receive_descriptor(*this);
    // Makes a row that replaces the receiving descriptor's record by one with a far larger range.
    // The check captures by copy, as the parameters are gone by the time it runs.
    const auto range_row = [&](const std::string& name, int64_t end, int64_t next, size_t watched) {
        return Row{name, {DescriptorLine(wpkh[2]["descriptor"].get_str(), 0, end, next)}, [=](WalletLoad& t) {
                       LOCK(t.m_wallet->m_wallet_lock);
                       auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(
                           t.m_wallet->GetScriptPubKeyMan(RawId(wpkh[1].get_str())));
                       ASSERT_NE(spkm, nullptr);
                       // Were the whole stored range expanded, this would be millions of scripts;
                       // only the positions up to the look-ahead may be there, while the stored
                       // next index is kept.
                       EXPECT_EQ(spkm->GetScriptPubKeys().size(), watched);
                       EXPECT_EQ(int64_t{spkm->GetWalletDescriptor().next_index}, next);
                       EXPECT_NE(t.LogText().find("positions from 0, the " + std::to_string(watched) +
                                                  " up to the look-ahead are watched"),
                                 std::string::npos);
                   }};
    };
    const std::vector<Row> rows{
        {"addr() of v2 20-byte and v3 33-byte programs",
         {DescriptorLine(descriptor[0], 0, 1, 0), DescriptorLine(descriptor[1], 0, 1, 0)},
         [&](WalletLoad& t) {
             LOCK(t.m_wallet->m_wallet_lock);
             for (const int i : {0, 1}) {
                 // These addresses go through DecodeStoredDestination, which accepts what
                 // IsValidDestinationString turned down above.
                 const CScript script = GetScriptForDestination(DecodeStoredDestination(address[i]));
                 // The script is the version opcode, one length byte and the program: 2 + 20 = 22
                 // bytes for the first address, 2 + 33 = 35 for the second.
                 EXPECT_EQ(script.size(), 2 + (i == 0 ? 20U : 33U));
                 auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(t.m_wallet->GetScriptPubKeyMan(script));
                 ASSERT_NE(spkm, nullptr) << address[i];
                 EXPECT_EQ(spkm->GetWalletDescriptor().descriptor->ToString(), descriptor[i]);
                 // An addr() descriptor covers exactly one script, whatever range its record
                 // states, and has no further address to hand out.
                 EXPECT_EQ(spkm->GetScriptPubKeys(), std::vector<CScript>{script});
                 EXPECT_FALSE(spkm->CanGetAddresses());
             }
         }},
        {"name and purpose of a v3 33-byte address",
         {"[\"name\", \"" + address[1] + "\", \"burnt\"]", "[\"purpose\", \"" + address[1] + "\", \"send\"]"},
         [&](WalletLoad& t) {
             {
                 // The lock is confined to this block because the Load() after it destroys the
                 // wallet, and the lock with it.
                 LOCK(t.m_wallet->m_wallet_lock);
                 const CAddressBookData* entry = entry_text(t, address[1]);
                 ASSERT_NE(entry, nullptr);
                 EXPECT_EQ(entry->label, "burnt");
                 EXPECT_EQ(entry->purpose, "send");
                 // Changes the entry through the wallet's own call; the reload that follows shows
                 // that the change reached the file under the same address text.
                 EXPECT_TRUE(t.m_wallet->SetAddressBook(DecodeStoredDestination(address[1]), "relabelled", "send"));
             }
             ASSERT_EQ(t.Load(), DBLoadResult::LOADED);
             {
                 LOCK(t.m_wallet->m_wallet_lock);
                 const CAddressBookData* entry = entry_text(t, address[1]);
                 ASSERT_NE(entry, nullptr);
                 EXPECT_EQ(entry->label, "relabelled");
                 EXPECT_TRUE(t.m_wallet->DelAddressBook(DecodeStoredDestination(address[1])));
             }
             ASSERT_EQ(t.Load(), DBLoadResult::LOADED);
             // The wallet's lock goes with the wallet: released before Close.
             EXPECT_EQ(WITH_LOCK(t.m_wallet->m_wallet_lock, return t.m_wallet->m_address_book.size()),
                       1U); // the file's own labelled address
             t.Close();
             // One record of each type is left, those of the file's own address. Deleting the
             // entry has thus removed both the name and the purpose record, not just the label.
             EXPECT_EQ(t.Count(WalletLoad::OfType("name")), "1");
             EXPECT_EQ(t.Count(WalletLoad::OfType("purpose")), "1");
         }},
        {"destination data of a v2 31-byte address",
         {"[\"destdata\", [\"" + address[2] + "\", \"rr1\"], \"request\"]"},
         [&](WalletLoad& t) {
             LOCK(t.m_wallet->m_wallet_lock);
             const CAddressBookData* entry = entry_text(t, address[2]);
             ASSERT_NE(entry, nullptr);
             // at() throws when the key is missing, so a lost record fails the test instead of
             // being taken for an empty text.
             EXPECT_EQ(entry->destdata.at("rr1"), "request");
         }},
        range_row("a range of 3,000,000 positions", 3'000'000, 2, 12),
        range_row("the range end 2^31 - 1 from 0", std::numeric_limits<int32_t>::max(), 0, 10),
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Close();
        fs::remove_all(WalletDir());
        MakeFile("descriptor");
        // The base file as a load leaves it, so that only the rows' records differ.
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        Close();
        Put(row.records);
        // Compares raw bytes and not a dump of the records: a load that rewrote a record with the
        // same content could pass a dump but change the file.
        const std::string before = FileBytes(WalletFile());
        ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
        Close();
        EXPECT_EQ(FileBytes(WalletFile()), before);
        // Loaded a second time because the comparison needed the wallet closed, while the row's
        // check needs it open. The check comes last, as it may write to the file.
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        row.check(*this);
    }
}

namespace {

/** A codec line of a stored transaction, distinct by n, with this flag word. */
std::string RepairedTxLine(int n, int flag_word)
{
    // Writes n over the first four bytes of the spent txid, which follow 8 digits of version and 2
    // of input count, hence offset 10. A different outpoint gives a different txid, so the lines
    // do not replace one another and spend nothing in common.
    std::string hex = TX_PLAIN;
    hex.replace(10, 8, strprintf("%08x", n));
    const auto raw = ParseHex(hex);
    CMutableTransaction mtx;
    CDataStream(raw, SER_NETWORK, PROTOCOL_VERSION) >> mtx;
    return "[\"tx\", \"" + HexStr(CTransaction(mtx).GetHash()) + "\", {\"tx\": \"" + hex +
           "\", \"time_received_is_tx_time\": " + std::to_string(flag_word) + ", \"time_received\": " +
           std::to_string(1700001000 + n) + ", \"order_pos\": " + std::to_string(10 + n) + "}]";
}

} // namespace

// A load that writes (transaction repairs, the post-quantum chain's reconcile
// write, the version) killed at random points: every next load succeeds and
// leaves the file as an uninterrupted load does.
TEST_F(WalletLoad, KilledLoadsLeaveALoadableFile)
{
    // A killed process leaves its writes in the page cache: syncing adds nothing here.
    const test::ScopedArg no_sync("-unsafesqlitesync", "1");
    MakeFile("legacy");
    std::vector<std::string> lines;
    // The flag words run from 31404 to 31404 + 5 * 59 = 31699, each of them to be repaired. This
    // gives the load 60 writes for a kill to fall between; the version of 300 below adds one more.
    for (int n = 0; n < 60; ++n) lines.push_back(RepairedTxLine(n, 31404 + 5 * n));
    Put(lines);
    SetVersion(*this, 300);
    // Kept outside the wallet's directory as the untouched starting point of each round.
    const fs::path original = Dir() / "original.dat";
    fs::copy_file(WalletFile(), original);

    const auto start = std::chrono::steady_clock::now();
    // An uninterrupted load serves twice: its duration sets the range of the delays, and the file
    // it leaves is the state each interrupted one must reach in the end.
    ASSERT_EQ(Load(), DBLoadResult::LOADED);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    Close();
    const std::vector<std::string> reference = Dump();
    // Shows that the version was indeed rewritten, so the reference is the result of a load that
    // had something to write.
    ASSERT_EQ(StoredValue(*this, "version"), "2D010000");

    // The seed is fixed, but the delays also depend on the measured window, so the kills do not
    // land at the same points on each run.
    std::mt19937 rng(67);
    int killed = 0;
    // The parent's load time only guesses the child's: a child that finished
    // before its kill halves the window, until some kills land (at most 20
    // extra rounds).
    int64_t window = took.count();
    // Twenty rounds are run in any case. Up to twenty more follow only while no child has been
    // killed in time, and they stop at the first kill.
    for (int round = 0; round < 20 || (killed == 0 && round < 40); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(WalletFile());
        fs::copy_file(original, WalletFile());
        // The delay lies between 0 and the window, both included. The added 1 also keeps the
        // modulus from being zero once halving has brought the window down to 0.
        const auto delay = std::chrono::microseconds(rng() % (window + 1));
        // The pipe lets the child report that its database is open, so that the delay counts from
        // the start of the load and not from the fork.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit in each branch: it must not run the test framework's
        // remaining code, exit handlers or destructors copied from the parent.
        if (child == 0) {
            ::close(ready[0]);
            CWallet w(nullptr, "w", OpenWallet());
            if (::write(ready[1], "r", 1) != 1) ::_exit(2);
            bilingual_str error;
            w.LoadWallet(error);
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte;
        // The parent closes its own write end first. A child that ends before reporting then gives
        // end of file here, where the read would otherwise wait forever.
        const bool got_ready = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (got_ready) std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Counts only children ended by the signal. One that had finished already keeps its normal
        // exit status, although the kill was sent, and shows that the window was too long.
        killed += WIFSIGNALED(status);
        if (!WIFSIGNALED(status)) window /= 2;
        // Runs on whatever the killed child left behind. This load has to undo or complete the
        // interrupted writes and then do the remaining repairs itself.
        ASSERT_EQ(Load(), DBLoadResult::LOADED);
        {
            LOCK(m_wallet->m_wallet_lock);
            EXPECT_EQ(m_wallet->mapWallet.size(), 4U + 60U);
            // No flag word from the damaged range may survive, whichever of the two processes
            // repaired the record.
            for (const auto& [hash, wtx] : m_wallet->mapWallet) EXPECT_LT(wtx.time_received_is_tx_time, 31404U);
        }
        Close();
        // The records must equal the reference exactly, however far the child got: repairs done in
        // two parts may leave nothing doubled or missing.
        EXPECT_EQ(Dump(), reference);
    }
    // Without a single kill the rounds above would have tested ordinary loads only.
    EXPECT_GT(killed, 0);
}

// Erasing chosen transaction records: absent txids remove nothing, a present one
// is removed and reported, the others stay.
TEST_F(WalletLoad, ZapSelectTxRemovesOnlyPresentRecords)
{
    MakeFile("legacy");
    std::vector<uint256> present;
    const uint256 absent = uint256(ParseHex(std::string(64, '7')));
    // Opens the database with no wallet object on it, so no load runs and the records are as the
    // codec wrote them. The batch below lives in its own block, as it must end before the database
    // is closed.
    auto db = OpenWallet();
    {
        WalletBatch batch(*db);
        std::list<CWalletTx> wtxs;
        ASSERT_EQ(batch.FindWalletTx(present, wtxs), DBLoadResult::LOADED);
        ASSERT_EQ(present.size(), 4U);
        // The two results describe the same records, so each transaction returned must have its id
        // in the list.
        for (const CWalletTx& wtx : wtxs) EXPECT_NE(std::find(present.begin(), present.end(), wtx.GetHash()), present.end());
        std::vector<uint256> to_remove{absent}, removed;
        EXPECT_EQ(batch.ZapSelectTx(to_remove, removed), DBLoadResult::LOADED);
        EXPECT_TRUE(removed.empty());
        // Mixes an absent id with a present one: the absent one must neither stop the removal of
        // the other nor be listed as removed.
        to_remove = {absent, present[2]};
        EXPECT_EQ(batch.ZapSelectTx(to_remove, removed), DBLoadResult::LOADED);
        EXPECT_EQ(removed, std::vector<uint256>{present[2]});
    }
    // Closed before the count, which reads the file from outside. Of the 4 transactions 3 must
    // remain.
    db.reset();
    EXPECT_EQ(Count(OfType("tx")), "3");
    // A newer file than this program reads is refused before any record.
    Put({"[\"minversion\", null, 169901]"});
    std::vector<uint256> hashes;
    std::list<CWalletTx> wtxs;
    db = OpenWallet();
    EXPECT_EQ(WalletBatch(*db).FindWalletTx(hashes, wtxs), DBLoadResult::TOO_NEW);
}

namespace {

/** The txid, in key byte order, of a raw transaction in hex. */
std::string TxKey(const std::string& raw_hex)
{
    // Does for any raw transaction what TxPlainKey does for TX_PLAIN; the variants below need
    // their own ids to be filed correctly.
    CMutableTransaction mtx;
    CDataStream(ParseHex(raw_hex), SER_NETWORK, PROTOCOL_VERSION) >> mtx;
    return HexStr(CTransaction(mtx).GetHash());
}

} // namespace

// Several records spending one outpoint, and positions out of file order: every
// spender is in the spend index in file order, equivalent spends (differing only
// in their input scripts) share the metadata of the earliest position, and the
// position index runs by position, file order within one. The count of records is
// SQLite's.
TEST_F(WalletLoad, SpendersOfOneOutpointAndPositionsOutOfOrder)
{
    MakeFile("descriptor");
    // Two variants of one spend. The first turns the empty input script into a one-byte script,
    // which changes the txid but leaves the spend equivalent. The second raises the output amount
    // by one, e803 to e903, which makes it a different payment.
    std::string malleated = TX_PLAIN, other = TX_PLAIN;
    malleated.replace(malleated.find("00ffffffff"), 10, "0151ffffffff");
    other.replace(other.find("01e803"), 6, "01e903");
    // Written in this order: the earliest position comes last.
    const std::vector<std::tuple<std::string, int, std::string>> spends{
        {TX_PLAIN, 5, "late"}, {other, 9, "other"}, {malleated, 2, "first"}};
    std::vector<std::string> lines;
    for (const auto& [raw, pos, comment] : spends) {
        lines.push_back("[\"tx\", \"" + TxKey(raw) + "\", {\"tx\": \"" + raw + "\", \"status\": 0, \"order_pos\": " +
                        std::to_string(pos) + ", \"time_received\": 1700000500, \"map_value\": {\"comment\": \"" + comment +
                        "\"}}]");
    }
    Put(lines);
    std::vector<uint256> file_order;
    // File order is the order of rowid, not of the keys. The key starts with a length byte and the
    // letters "tx", three bytes, and substr counts from 1, so the txid begins at 4.
    std::istringstream keys(Sqlite3(WalletFile(), "SELECT hex(substr(key, 4)) FROM main WHERE " + OfType("tx") + " ORDER BY rowid"));
    for (std::string hex; std::getline(keys, hex);) file_order.push_back(RawId(hex));
    // Four transactions of the base file and the three added ones. If two variants had the same
    // id, one would have replaced the other and the count would be lower.
    ASSERT_EQ(file_order.size(), 7U);
    const std::string records = Count("1 = 1");
    // The database opened for this count is a temporary and closed again at the end of the
    // statement, before the loads below open the file.
    EXPECT_EQ(std::to_string(OpenWallet()->MakeBatch(false)->CountRecords()), records);

    // The second pass reads the file after the first load has finished with it, and must come to
    // the same result. The lock is taken inside the loop body, so it is released before the next
    // Load() destroys the wallet.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        ASSERT_EQ(Load(), DBLoadResult::LOADED) << m_log.Text();
        CWallet& w = *m_wallet;
        LOCK(w.m_wallet_lock);
        ASSERT_EQ(w.mapWallet.size(), 7U);
        const auto range = w.m_tx_spends.equal_range(COutPoint(RawId(std::string(64, '3')), 1));
        std::vector<uint256> spenders;
        for (auto it = range.first; it != range.second; ++it) spenders.push_back(it->second);
        std::vector<uint256> expected_spenders;
        // Filters the file order down to the three spenders. This order differs from that of their
        // positions, so an index sorted by position would fail.
        for (const uint256& txid : file_order) {
            for (const auto& [raw, pos, comment] : spends) {
                if (RawId(TxKey(raw)) == txid) expected_spenders.push_back(txid);
            }
        }
        EXPECT_EQ(spenders, expected_spenders);
        // TX_PLAIN was stored with "late" at position 5, its equivalent with "first" at position
        // 2. The lower position wins, so both now say "first". The third pays another amount and
        // keeps its own text.
        for (const auto& [raw, comment] : std::vector<std::pair<std::string, std::string>>{
                 {TX_PLAIN, "first"}, {malleated, "first"}, {other, "other"}}) {
            EXPECT_EQ(w.mapWallet.at(RawId(TxKey(raw))).mapValue, (mapValue_t{{"comment", comment}})) << raw;
        }
        EXPECT_TRUE(w.IsSpent(RawId(std::string(64, '3')), 1));

        std::vector<uint256> by_position = file_order;
        // Builds the expected order independently of the index. The sort is stable, so
        // transactions with equal positions stay in file order, which is the tie rule being
        // tested.
        std::stable_sort(by_position.begin(), by_position.end(), [&](const uint256& a, const uint256& b) {
            return w.mapWallet.at(a).order_pos < w.mapWallet.at(b).order_pos;
        });
        std::vector<uint256> ordered;
        for (const auto& [pos, wtx] : w.m_ordered_txs) {
            EXPECT_EQ(pos, wtx->order_pos);
            // Each transaction keeps an iterator to its own index entry. Following it must lead
            // back to the same transaction, or a later change of position would touch the wrong
            // entry.
            EXPECT_EQ(wtx->m_order_entry.value()->second, wtx);
            ordered.push_back(wtx->GetHash());
        }
        EXPECT_EQ(ordered, by_position);
    }
}

// More than 10,000 records report each tenth; fewer report nothing.
TEST_F(WalletLoad, ProgressOfALargeFile)
{
    MakeFile("legacy");
    ASSERT_EQ(Load(), DBLoadResult::LOADED);
    EXPECT_FALSE(m_log.Has("Loading wallet records"));
    Close();
    // Inserts 10,000 records of an unknown type, with a running number of eight digits to keep the
    // keys distinct. With the records of the base file the total is above 10,000.
    Sqlite3(WalletFile(), "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 10000) "
                          "INSERT INTO main SELECT x'057A7A7A7A7A' || CAST(printf('%08d', i) AS BLOB), x'00' FROM c");
    ASSERT_EQ(Load(), DBLoadResult::LOADED);
    for (int percent = 10; percent <= 100; percent += 10) {
        // Each tenth must be logged exactly once; a step reported twice fails as much as one left
        // out.
        EXPECT_EQ(m_log.Count("[w] Loading wallet records: " + std::to_string(percent) + "%\n"), 1U) << percent;
    }
    EXPECT_TRUE(m_log.Has("Unknown wallet records: 10000"));
}

// Files the wallet itself wrote load into the managers, activations and records
// it held.
TEST_F(WalletLoad, FilesWrittenByTheWalletLoadTheSame)
{
    const test::ScopedArg keypool("-keypool", "3");
    fs::create_directories(WalletDir());
    // Keyed by output type and by whether the slot is internal, as both together select a manager.
    std::map<std::pair<OutputType, bool>, uint256> active;
    std::map<uint256, std::string> texts;
    uint256 txid;
    {
        // The writing wallet is confined to this block: it must be destroyed, and its file closed,
        // before Load() opens the same file.
        CWallet w(nullptr, "w", OpenWallet());
        // The flag is set before the managers are created, as it is what makes this a descriptor
        // wallet.
        ASSERT_TRUE(w.AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        LOCK(w.m_wallet_lock);
        w.SetupDescriptorScriptPubKeyMans();
        for (const bool internal : {false, true}) {
            for (const OutputType type : OUTPUT_TYPES) {
                // Slots without a manager are skipped, so only those that are active now are
                // looked for after the load.
                if (ScriptPubKeyMan* spkm = w.GetScriptPubKeyMan(type, internal)) active[{type, internal}] = spkm->GetID();
            }
        }
        for (const auto& [id, spkm] : w.m_spk_managers) {
            if (auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(spkm.get())) texts[id] = desc->GetWalletDescriptor().descriptor->ToString();
        }
        CTxDestination dest;
        std::string error;
        ASSERT_TRUE(w.GetScriptPubKeyMan(OutputType::BECH32, false)->GetNewDestination(OutputType::BECH32, dest, error));
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
        mtx.vout.emplace_back(5000, GetScriptForDestination(dest));
        CWalletTx wtx(&w, MakeTransactionRef(mtx));
        // The transaction goes straight to the file through the batch, past the wallet's own
        // bookkeeping, so its position is set by hand. WriteOrderPosNext(1) below continues from
        // it.
        wtx.order_pos = 0;
        txid = wtx.GetHash();
        WalletBatch batch(w.GetDatabase());
        ASSERT_TRUE(batch.WriteTx(wtx));
        ASSERT_TRUE(batch.WriteName(EncodeDestination(dest), "mine"));
        ASSERT_TRUE(batch.WriteOrderPosNext(1));
    }
    ASSERT_EQ(Load(), DBLoadResult::LOADED) << m_log.Text();
    LOCK(m_wallet->m_wallet_lock);
    EXPECT_EQ(m_wallet->m_spk_managers.size(), 7U);
    for (const auto& [slot, id] : active) {
        ScriptPubKeyMan* spkm = m_wallet->GetScriptPubKeyMan(slot.first, slot.second);
        ASSERT_NE(spkm, nullptr);
        EXPECT_EQ(spkm->GetID(), id);
    }
    for (const auto& [id, text] : texts) {
        auto* desc = dynamic_cast<DescriptorScriptPubKeyMan*>(m_wallet->GetScriptPubKeyMan(id));
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->GetWalletDescriptor().descriptor->ToString(), text);
    }
    const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
    ASSERT_NE(wtx, nullptr);
    // The output pays an address handed out before the file was closed, so recognising it shows
    // that the restored manager watches the same scripts.
    EXPECT_EQ(m_wallet->IsMine(*wtx->tx), true);
    EXPECT_EQ(m_wallet->m_order_pos_next, 1);
    ASSERT_EQ(m_wallet->m_address_book.size(), 1U);
    EXPECT_EQ(m_wallet->m_address_book.begin()->second.label, "mine");
}

namespace {

/** A wallet file loaded by a wallet on the chain fixture. */
class WalletLoadChain : public test::ChainInterfaceTest
{
protected:
    // Declared before the log capture, whose initializer uses its path. Members are destroyed in
    // reverse order, so the capture ends before the directory goes.
    test::TempDir m_dir;
    test::LogCapture m_log{m_dir.path()};
};

} // namespace

// A shutdown request seen during the walk fails the load and writes nothing.
TEST_F(WalletLoadChain, ShutdownDuringTheWalkFailsTheLoadWritingNothing)
{
    const fs::path dir = fs::path(m_dir.path().string()) / "w";
    fs::create_directories(dir);
    test::RunRecordCodec("--make legacy '" + (dir / "wallet.dat").string() + "'");
    // A version of 300 is one that a completed load rewrites. The unchanged dump at the end
    // therefore means that a pending write was held back, not that there was none.
    test::RunRecordCodec("--write '" + (dir / "wallet.dat").string() + "'", {"[\"version\", null, 300]"});
    const auto dump = [&] {
        int status = -1;
        return test::RunCommand("sqlite3 '" + (dir / "wallet.dat").string() + "' \"SELECT hex(key) || hex(value) FROM main ORDER BY key\"", &status);
    };
    const std::string before = dump();
    // The request is a state of the whole process. No assertion that could leave the test stands
    // between here and AbortShutdown(), so it is withdrawn again and later tests do not see it.
    StartShutdown();
    DBLoadResult result;
    bilingual_str error;
    {
        wallet::DatabaseStatus status;
        bilingual_str open_error;
        // The wallet lives only within this block, so the file is closed before it is dumped for
        // the comparison.
        CWallet w(m_chain.get(), "w", wallet::MakeSQLiteDatabase(dir, wallet::DatabaseOptions{}, status, open_error));
        result = w.LoadWallet(error);
    }
    AbortShutdown();
    EXPECT_EQ(result, DBLoadResult::CORRUPT);
    EXPECT_EQ(error.original, "Wallet loading interrupted by shutdown");
    EXPECT_TRUE(m_log.Has("Wallet loading interrupted by shutdown"));
    EXPECT_EQ(dump(), before);
}

// Post-quantum destinations in the address book or paid by a loaded transaction
// raise the post-quantum manager's hand-out positions past them.
TEST_F(WalletLoad, HandedOutPostQuantumDestinationsRaiseTheHandOut)
{
    const test::ScopedArg keypool("-keypool", "3");
    fs::create_directories(WalletDir());
    {
        CWallet w(nullptr, "w", OpenWallet());
        ASSERT_TRUE(w.AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        LOCK(w.m_wallet_lock);
        w.SetupDescriptorScriptPubKeyMans();
        ScriptPubKeyMan* pq = w.GetDescriptorPQScriptPubKeyMan();
        ASSERT_NE(pq, nullptr);
        std::vector<CTxDestination> mldsa, slhdsa;
        // Hands out three ML-DSA destinations, positions 0 to 2, and two SLH-DSA ones, positions 0
        // and 1.
        for (int i = 0; i < 3; ++i) {
            CTxDestination dest;
            std::string error;
            ASSERT_TRUE(pq->GetNewDestination(OutputType::MLDSA, dest, error)) << error;
            mldsa.push_back(dest);
            if (i < 2) {
                ASSERT_TRUE(pq->GetNewDestination(OutputType::SLHDSA, dest, error)) << error;
                slhdsa.push_back(dest);
            }
        }
        WalletBatch batch(w.GetDatabase());
        // Only the last destination of each kind leaves a trace: the third ML-DSA one as an
        // address-book name, the second SLH-DSA one as the output of a transaction. The two ways
        // of recognising a used destination are thus tested apart.
        ASSERT_TRUE(batch.WriteName(EncodeDestination(mldsa[2]), "third"));
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
        mtx.vout.emplace_back(5000, GetScriptForDestination(slhdsa[1]));
        CWalletTx wtx(&w, MakeTransactionRef(mtx));
        wtx.order_pos = 0;
        ASSERT_TRUE(batch.WriteTx(wtx));
    }
    ASSERT_EQ(Load(), DBLoadResult::LOADED) << m_log.Text();
    LOCK(m_wallet->m_wallet_lock);
    const PQHandOut hand_out = m_wallet->GetDescriptorPQScriptPubKeyMan()->GetPQHandOut();
    // The hand-out stands one past the highest position seen: 2 + 1 = 3 for the address-book entry
    // and 1 + 1 = 2 for the payment, although the earlier positions are named nowhere in these
    // records.
    EXPECT_EQ(hand_out.mldsa, 3U);
    EXPECT_EQ(hand_out.slhdsa, 2U);
}

// Key metadata of another seed rebuilds that seed's chain as an inactive one; a
// path the chains cannot have fails its record.
TEST_F(WalletLoad, InactiveChainsFromKeyMetadata)
{
    const std::string seed(40, 'c');
    // The seed id is the same in each line, so all of them describe one chain, which is not the
    // chain of the file's own seed.
    const auto meta = [&](const std::string& pub, const std::string& path) {
        return "[\"keymeta\", \"" + pub + "\", {\"version\": 12, \"create_time\": 5, \"hdkeypath\": \"" + path +
               "\", \"seed_id\": \"" + seed + "\"}]";
    };
    MakeFile("legacy");
    // The second path element selects the chain, 0' external and 1' internal, and the third is the
    // key's index. The external keys have indices 4 and 2 and the internal one 6, so the counters
    // must be 4 and 6: the highest index seen, whatever the order of the records.
    Put({meta("02" + std::string(64, '3'), "m/0'/0'/4'"), meta("02" + std::string(64, '4'), "m/0'/1'/6'"),
         meta("02" + std::string(64, '5'), "m/0'/0'/2'")});
    ASSERT_EQ(Load(), DBLoadResult::LOADED) << m_log.Text();
    {
        LOCK(m_wallet->m_wallet_lock);
        const auto chain = m_wallet->GetLegacyScriptPubKeyMan()->GetInactiveHDChain(CKeyID(uint160(ParseHex(seed))));
        ASSERT_TRUE(chain.has_value());
        EXPECT_EQ(chain->nVersion, CHDChain::VERSION_HD_CHAIN_SPLIT);
        EXPECT_EQ(chain->nExternalChainCounter, 4U);
        EXPECT_EQ(chain->nInternalChainCounter, 6U);
    }
    Close();
    // The first element is a plain 1 where 0' is required. Hardening sets the top bit, which is
    // why the message expects 0x80000000 and reports 0x00000001. The good records stay in the
    // file, so this one alone changes the result.
    Put({meta("02" + std::string(64, '6'), "m/1/0'/0'")});
    EXPECT_EQ(Load(), DBLoadResult::NONCRITICAL_ERROR);
    EXPECT_TRUE(m_log.Has("Unexpected path index of 0x00000001 (expected 0x80000000) for the element at index 0"));
}
