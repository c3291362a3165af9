// Hostile wallet files: descriptor records with crafted ranges, encrypted keys
// without their master key, descriptor records of garbage. A refused file fails
// the load before anything is derived, with an error that names the file and the
// record, and is left byte for byte as it was; a legal range at the top of the
// index space derives its own positions only.

#include <test/lib/child_process.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/wallet_load_setup.h>

#include <outputtype.h>
#include <script/standard.h>
#include <util/strencodings.h>
#include <wallet/scriptpubkeyman/descriptor.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace wallet;

namespace {

constexpr int64_t TOP = std::numeric_limits<int32_t>::max(); // 2^31 - 1

class HostileLoad : public test::WalletLoadTest
{
public:
    std::string FileBytes() const
    {
        std::ifstream in(WalletFile().string(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    /** The codec record of the external wpkh descriptor of a "descriptor" file. */
    static UniValue ReceiveDescriptor()
    {
        for (const UniValue& rec : Spec("descriptor")) {
            if (rec[0].get_str() != "walletdescriptor") continue;
            const std::string text = rec[2]["descriptor"].get_str();
            if (text.rfind("wpkh(", 0) == 0 && text.find("/0/*") != std::string::npos) return rec;
        }
        ADD_FAILURE() << "no receive descriptor";
        return {};
    }

    /** That record with another range and next index (int32 fields: an end of
     *  2^31 is written as the negative number it reads as). */
    static std::string WithRange(const UniValue& rec, int64_t start, int64_t end, int64_t next)
    {
        return strprintf("[\"walletdescriptor\", \"%s\", {\"descriptor\": %s, \"creation_time\": 1700000000, "
                         "\"next_index\": %d, \"range_start\": %d, \"range_end\": %d}]",
                         rec[1].get_str(), UniValue(rec[2]["descriptor"].get_str()).write(), next, start, end);
    }

    /** A new "descriptor" file whose record rec has another range and next index. */
    void MakeFileWithRange(const UniValue& rec, int64_t start, int64_t end, int64_t next)
    {
        Close();
        fs::remove_all(WalletDir());
        MakeFile("descriptor");
        Put({WithRange(rec, start, end, next)});
    }

    /** The error a user reads: the wallet made on this file without a chain. */
    std::string CreateError()
    {
        m_wallet.reset();
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        const std::shared_ptr<CWallet> w = CWallet::Create(nullptr, "w", OpenWallet(), 0, error, warnings);
        EXPECT_FALSE(w);
        return error.original;
    }

    /** Loads a refused file: CORRUPT, the user's error holds every part of
     *  expected, and the file is as before. */
    void ExpectRefused(const std::vector<std::string>& expected)
    {
        const std::string before = FileBytes();
        EXPECT_EQ(Load(), DBLoadResult::CORRUPT) << LogText();
        Close();
        const std::string error = CreateError();
        EXPECT_EQ(error.rfind("Error loading " + WalletFile().string() + ": Wallet corrupted: ", 0), 0U) << error;
        for (const std::string& part : expected) EXPECT_NE(error.find(part), std::string::npos) << error;
        EXPECT_EQ(error.find("map::at"), std::string::npos) << error;
        EXPECT_EQ(FileBytes(), before);
    }

    /** Loads the file in a child whose address space may grow by 3 GB only, so
     *  that a load deriving without bound fails there and not this process:
     *  "watched N" with the scripts of descriptor id when it loads, else the
     *  error a user reads. */
    std::string LoadCapped(const uint256& id);
};

std::string DisplayId(const UniValue& rec) { return uint256(ParseHex(rec[1].get_str())).ToString(); }

/** The process's address space in bytes, from /proc (0 when unreadable). */
uint64_t AddressSpace()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    }
    return 0;
}

std::string HostileLoad::LoadCapped(const uint256& id)
{
    return test::InChild([&]() -> std::string {
        const uint64_t room = AddressSpace() + (uint64_t{3} << 30);
        const struct rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return "setrlimit failed";
        if (Load() != DBLoadResult::LOADED) {
            Close();
            return CreateError();
        }
        LOCK(m_wallet->m_wallet_lock);
        const auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(m_wallet->GetScriptPubKeyMan(id));
        return spkm ? "watched " + std::to_string(spkm->GetScriptPubKeys().size()) : "no manager";
    });
}

} // namespace

// Ranges no writer makes are refused at the record, whatever their cache would
// let derive: the hardened bit in the end or the start, an inverted range, a next
// index past the end. (A range merely too large loads: see the load table.)
TEST_F(HostileLoad, CraftedDescriptorRangesAreRefused)
{
    const UniValue rec = ReceiveDescriptor();
    struct Case {
        const char* name;
        int64_t start, end, next;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"range end 2^31", 0, -TOP - 1, 0, "descriptor range end out of range (2147483648)"},
        {"range end 2^32-1", 2147483640, -1, 2147483640, "descriptor range end out of range (4294967295)"},
        {"range start 2^31", -TOP - 1, 5, 0, "descriptor range start out of range (2147483648)"},
        {"start after end", 10, 5, 10, "descriptor range starts at 10, after its end 5"},
        {"next index past the end", 0, 5, 6, "descriptor next index 6 outside its range [0, 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFileWithRange(rec, c.start, c.end, c.next);
        ExpectRefused({"a descriptor record (\"walletdescriptor\") cannot be used: descriptor " + DisplayId(rec) + ": " + c.reason});
    }
}

// A next index far into a large range: the load derives up to it and its
// look-ahead when a wallet could have handed that out (at most 2,000,000 past
// the start, the most a range grows to), and refuses the record before deriving
// anything otherwise. Each load runs in a child whose address space may grow by
// 3 GB only, so that a load that derived without bound fails there.
TEST_F(HostileLoad, NextIndexFarIntoALargeRangeIsBounded)
{
    const test::ScopedArg keypool("-keypool", "10");
    const UniValue rec = ReceiveDescriptor();
    struct Case {
        const char* name;
        int64_t start, end, next;
        std::string outcome; //!< "watched N" or the refusal's reason
    };
    const std::vector<Case> cases{
        {"next index 10^5", 0, TOP, 100'000, "watched 100010"},
        {"next index 10^6", 0, TOP, 1'000'000, "watched 1000010"},
        {"next index 2^31-2", 0, TOP, TOP - 1, "descriptor range too large (2147483647 positions from 0, at most 2000000)"},
        {"next index 2,000,001 past a start near the top", TOP - 2'500'000, TOP, TOP - 499'999,
         "descriptor range too large (2500000 positions from 2144983647, at most 2000000)"},
        {"next index beyond the range end", 0, 3'000'000, 3'000'001, "descriptor next index 3000001 outside its range [0, 3000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFileWithRange(rec, c.start, c.end, c.next);
        const std::string before = FileBytes();
        std::string outcome = LoadCapped(uint256(ParseHex(rec[1].get_str())));
        if (outcome.rfind("watched ", 0) != 0) {
            const std::string marker = "descriptor " + DisplayId(rec) + ": ";
            const size_t at = outcome.find(marker);
            outcome = at == std::string::npos ? "not loaded: " + outcome : outcome.substr(at + marker.size());
        }
        EXPECT_EQ(outcome, c.outcome);
        // The process goes on, and a refused file is as it was and named to the user.
        if (c.outcome.rfind("watched ", 0) != 0 && outcome == c.outcome) {
            EXPECT_EQ(FileBytes(), before);
            ExpectRefused({"a descriptor record (\"walletdescriptor\") cannot be used: descriptor " + DisplayId(rec) + ": " + c.outcome});
        }
    }
}

// Ranges each within the bound of a record, but more in all than one load
// derives (2,500,000 positions): refused before anything is derived, naming the
// records with their sizes, largest first. Every ranged record at 10^6 or at
// 2,000,000 (-keypool=10 of look-ahead past it), as no wallet could have handed
// out, and one position over the budget.
TEST_F(HostileLoad, RangesOverTheFileBudgetAreRefused)
{
    const test::ScopedArg keypool("-keypool", "10");
    const UniValue receive = ReceiveDescriptor();
    std::vector<UniValue> ranged;
    for (const UniValue& rec : Spec("descriptor")) {
        if (rec[0].get_str() == "walletdescriptor" && rec[2]["descriptor"].get_str().find("/*") != std::string::npos) {
            ranged.push_back(rec);
        }
    }
    ASSERT_EQ(ranged.size(), 3U);
    struct Range {
        int64_t end, next;
        int64_t size; //!< as the error names it
    };
    struct Case {
        const char* name;
        Range receive, others;
        Range last; //!< of the last other record
    };
    const Range at_10_6{1'001'000, 1'000'000, 1'001'000};
    // Larger than a range grows: cut to the look-ahead past the next index.
    const Range at_2m{2'001'000, 2'000'000, 2'000'010};
    const std::vector<Case> cases{
        {"every range at 10^6", at_10_6, at_10_6, at_10_6},
        {"every range at 2,000,000", at_2m, at_2m, at_2m},
        {"one position over", {2'000'000, 1'999'990, 2'000'000}, {250'000, 0, 250'000}, {250'001, 0, 250'001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        fs::remove_all(WalletDir());
        MakeFile("descriptor");
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, int64_t>> named;
        int64_t total = 0;
        for (size_t i = 0, others = 0; i < ranged.size(); ++i) {
            const bool is_receive = ranged[i][1].get_str() == receive[1].get_str();
            const Range& r = is_receive ? c.receive : ++others == ranged.size() - 1 ? c.last : c.others;
            lines.push_back(WithRange(ranged[i], 0, r.end, r.next));
            named.emplace_back(strprintf("descriptor %s (%d)", DisplayId(ranged[i]), r.size), r.size);
            total += r.size;
        }
        Put(lines);
        const std::string before = FileBytes();
        const std::string error = LoadCapped(uint256(ParseHex(receive[1].get_str())));
        const std::string head = strprintf("Wallet corrupted: its descriptor records (\"walletdescriptor\") hold %d "
                                           "positions in all, more than the 2500000 one load derives: ",
                                           total);
        EXPECT_EQ(error.rfind("Error loading " + WalletFile().string() + ": " + head, 0), 0U) << error;
        // Each named once with its size, the larger before the smaller.
        for (const auto& [a, a_size] : named) {
            EXPECT_NE(error.find(a), std::string::npos) << error;
            for (const auto& [b, b_size] : named) {
                if (a_size > b_size) {
                    EXPECT_LT(error.find(a), error.find(b)) << error;
                }
            }
        }
        EXPECT_EQ(FileBytes(), before);
    }
}

// A legal range ending at 2^31 - 1 loads with its seven positions, keeps them
// through a top-up, hands out exactly those and then runs out: no position past
// the range, no wrap of the next index.
TEST_F(HostileLoad, RangeAtTheTopDerivesOnlyItsOwnPositions)
{
    const UniValue rec = ReceiveDescriptor();
    MakeFile("descriptor");
    Put({WithRange(rec, TOP - 7, TOP, TOP - 7)});
    ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
    CWallet& w = *m_wallet;
    LOCK(w.m_wallet_lock);
    auto* spkm = dynamic_cast<DescriptorScriptPubKeyMan*>(w.GetScriptPubKeyMan(uint256(ParseHex(rec[1].get_str()))));
    ASSERT_NE(spkm, nullptr);
    EXPECT_EQ(spkm->GetScriptPubKeys().size(), 7U);
    EXPECT_TRUE(spkm->TopUp());
    EXPECT_EQ(spkm->GetScriptPubKeys().size(), 7U);
    EXPECT_EQ(spkm->GetKeyPoolSize(), 7U);

    std::vector<CTxDestination> handed;
    for (int i = 0; i < 7; ++i) {
        CTxDestination dest;
        std::string error;
        ASSERT_TRUE(spkm->GetNewDestination(OutputType::BECH32, dest, error)) << i << ": " << error;
        EXPECT_EQ(spkm->IsMine(GetScriptForDestination(dest)), ISMINE_SPENDABLE) << i;
        handed.push_back(dest);
    }
    CTxDestination dest;
    std::string error;
    EXPECT_FALSE(spkm->GetNewDestination(OutputType::BECH32, dest, error));
    EXPECT_EQ(error, "Error: Keypool ran out, please call keypoolrefill first");
    const WalletDescriptor desc = spkm->GetWalletDescriptor();
    EXPECT_EQ(int64_t{desc.range_start}, TOP - 7);
    EXPECT_EQ(int64_t{desc.range_end}, TOP);
    EXPECT_EQ(int64_t{desc.next_index}, TOP);
    EXPECT_EQ(spkm->GetScriptPubKeys().size(), 7U);
    // Seven different addresses: none was handed out twice.
    for (size_t i = 0; i < handed.size(); ++i) {
        for (size_t j = i + 1; j < handed.size(); ++j) EXPECT_FALSE(handed[i] == handed[j]) << i << " " << j;
    }
}

// Encrypted keys (legacy, post-quantum or descriptor) without the master key that
// decrypts them: a wallet that could never be unlocked is not loaded.
TEST_F(HostileLoad, EncryptedKeysWithoutTheirMasterKeyAreRefused)
{
    for (const std::string kind : {"legacy-encrypted", "descriptor-encrypted"}) {
        SCOPED_TRACE(kind);
        Close();
        fs::remove_all(WalletDir());
        MakeFile(kind);
        ASSERT_EQ(Count(OfType("mkey")), "1");
        EraseWhere(OfType("mkey"));
        ExpectRefused({"encrypted keys but no master key record (\"mkey\"), so it could never be unlocked"});
    }
}

// A descriptor record that does not decode fails the load naming it, also when
// an active record points at it (which once surfaced as "map::at").
TEST_F(HostileLoad, GarbageDescriptorRecordsAreNamed)
{
    const UniValue rec = ReceiveDescriptor();
    const std::string key = Encode(WithRange(rec, 0, 5, 0)).first;
    const std::string good_value = Encode(WithRange(rec, 0, 5, 0)).second;
    struct Case {
        const char* name;
        std::string value_hex;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"four bytes of garbage", "DEADBEEF", "descriptor " + DisplayId(rec) + ": "},
        {"cut short after the text", good_value.substr(0, good_value.size() - 16), "end of data"},
        {"text that does not parse", Encode(strprintf("[\"walletdescriptor\", \"%s\", {\"descriptor\": \"wpkh(nonsense)#00000000\"}]",
                                                      rec[1].get_str())).second,
         "Invalid descriptor: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        fs::remove_all(WalletDir());
        MakeFile("descriptor");
        PutRaw(key, c.value_hex);
        ExpectRefused({"a descriptor record (\"walletdescriptor\") cannot be used: descriptor " + DisplayId(rec) + ": ", c.detail});
    }
}

namespace {

// One budget over every loaded wallet of the process: a file within the one-load
// line is refused while other loaded wallets hold the rest (LOAD_FAILURE, the
// counts named, the file left as it was), and loads once they give it back
// (unloaded). Rows: the others' share just below what this file needs, exactly
// what it leaves, and none.
TEST_F(HostileLoad, OneBudgetOverEveryLoadedWallet)
{
    const test::ScopedArg keypool("-keypool", "10");
    MakeFile("descriptor");
    ASSERT_EQ(Load(), DBLoadResult::LOADED) << LogText();
    const int64_t own = LoadedPositions::Held();
    ASSERT_GT(own, 0);
    Close();
    EXPECT_EQ(LoadedPositions::Held(), 0);
    struct Row {
        const char* name;
        int64_t elsewhere;
        bool loads;
    };
    const int64_t budget = WalletBatch::MAX_LOADED_POSITIONS;
    const std::vector<Row> rows{
        {"the others hold one position too many", budget - own + 1, false},
        {"the others hold what it leaves", budget - own, true},
        {"no other wallet", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedPositions others;
        int64_t none = 0;
        ASSERT_TRUE(others.Take(row.elsewhere, budget, none));
        const std::string before = FileBytes();
        m_wallet = std::make_unique<CWallet>(nullptr, "w", OpenWallet());
        bilingual_str error;
        const DBLoadResult result = m_wallet->LoadWallet(error);
        if (row.loads) {
            EXPECT_EQ(result, DBLoadResult::LOADED) << error.original;
            EXPECT_EQ(LoadedPositions::Held(), row.elsewhere + own);
        } else {
            EXPECT_EQ(result, DBLoadResult::LOAD_FAILURE);
            EXPECT_EQ(error.original,
                      strprintf("its descriptor records (\"walletdescriptor\") hold %d positions, and the node's other "
                                "loaded wallets hold %d: more than the %d the node derives for all its wallets at "
                                "once; unload another wallet first",
                                own, row.elsewhere, budget));
            EXPECT_EQ(LoadedPositions::Held(), row.elsewhere);
        }
        // Unloaded, it gives its share back.
        Close();
        EXPECT_EQ(LoadedPositions::Held(), row.elsewhere);
        EXPECT_EQ(FileBytes(), before);
    }
    EXPECT_EQ(LoadedPositions::Held(), 0);
}

} // namespace
