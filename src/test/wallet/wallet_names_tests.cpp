// Wallet names given over RPC against what they touch on disk: createwallet and
// loadwallet accept only paths inside the wallet directory, and nothing outside
// it is ever created or changed.

#include <test/wallet/wallet_rpc_setup.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace wallet;

namespace test {
namespace {

// Feeds one table of names to createwallet and then loadwallet over RPC, unloading after each
// call, and takes directory listings around the calls. The cases share one wallet directory and
// run in table order, so a wallet made by an earlier case is still on disk for the later ones.
class WalletNames : public WalletRpcTest
{
protected:
    /** Every path under the test's directories (the wallet directory's parent and
     *  the outside one) with its size, links not followed. */
    std::map<std::string, uintmax_t> Listing(bool inside_too) const
    {
        std::map<std::string, uintmax_t> out;
        for (const std::filesystem::path& root : {m_wallet_dir.path(), m_outside.path()}) {
            for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it){}; ++it) {
                const auto& p = it->path();
                if (!inside_too && p.string().rfind(m_wallet_dir.path().string(), 0) == 0) continue;
                // is_regular_file() follows a link, so the separate link test keeps a target's
                // size from being counted as the link's. Directories and links get 0, because
                // file_size() is meant for regular files.
                out[p.string()] = it->is_regular_file() && !it->is_symlink() ? it->file_size() : 0;
            }
        }
        return out;
    }
    TempDir m_outside;
};

TEST_F(WalletNames, OnlyPathsInsideTheWalletDirectory)
{
    const std::string dir = WalletDir().string();
    std::ofstream(dir + "/file") << "not a wallet";
    std::filesystem::create_directories(dir + "/full");
    std::ofstream(dir + "/full/notes") << "x";
    std::filesystem::create_directories(dir + "/empty");
    // A name below this link is inside the wallet directory as text but lands in m_outside on
    // disk.
    std::filesystem::create_symlink(m_outside.path(), dir + "/link");
    const std::string REFUSED = "a wallet name must be a path inside the wallet directory";
    struct Case {
        std::string name;
        std::string created; // createwallet's error part, "" when it succeeds
        std::string loaded;  // loadwallet's error part once created (or not)
    };
    // "a/../../x" climbs out only once resolved, while dir + "/y" is refused although it points
    // inside, being absolute. "w1/" is refused even though "w1" exists by then. The length 3 keeps
    // the zero byte in "a\0b", where a bare literal would end at "a".
    const std::vector<Case> cases{
        {"w1", "", ""},
        {"sub/w1", "", ""},
        {"", "", ""},
        {"../x", REFUSED, REFUSED},
        {"a/../../x", REFUSED, REFUSED},
        {m_outside.path().string() + "/abs", REFUSED, REFUSED},
        {dir + "/y", REFUSED, REFUSED},
        {std::string("a\0b", 3), REFUSED, REFUSED},
        {"w1/", REFUSED, REFUSED},
        {"a//b", REFUSED, REFUSED},
        {".", REFUSED, REFUSED},
        {"..", REFUSED, REFUSED},
        {"file", "Path exists and is not a wallet.", "Data is not in recognized format."},
        {"full", "Path exists and is not a wallet.", "Data is not in recognized format."},
        {"empty", "", ""},
        {"link/inner", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name '" + c.name + "'");
        const auto outside_before = Listing(false);
        UniValue params(UniValue::VARR);
        params.push_back(c.name);
        const WalletRpcOutcome created = Call("createwallet", params.write());
        if (c.created.empty()) {
            EXPECT_EQ(created.code, 0) << created.message;
        } else {
            EXPECT_EQ(created.code, RPC_WALLET_ERROR);
            EXPECT_NE(created.message.find(c.created), std::string::npos) << created.message;
        }
        // Unloaded first, so that loadwallet has to start from the files on disk.
        UnloadAll();
        const auto after_create = Listing(true);
        const WalletRpcOutcome loaded = Call("loadwallet", params.write());
        if (c.loaded.empty()) {
            EXPECT_EQ(loaded.code, 0) << loaded.message;
        } else {
            EXPECT_NE(loaded.code, 0);
            EXPECT_NE(loaded.message.find(c.loaded), std::string::npos) << loaded.message;
        }
        UnloadAll();
        const auto outside_after = Listing(false);
        // "link/inner" is exempt because its wallet is rightly written through the link into
        // m_outside, which the check after the loop confirms.
        if (c.name.rfind("link/", 0) != 0) {
            EXPECT_EQ(outside_after, outside_before) << "something outside the wallet directory changed";
        }
        // after_create was taken once createwallet had returned, so equal counts mean that the
        // failed load added no path.
        if (!c.created.empty()) {
            EXPECT_EQ(Listing(true).size(), after_create.size());
        }
    }
    EXPECT_TRUE(std::filesystem::exists(m_outside.path() / "inner" / "wallet.dat")) << "the link is followed";
    std::ifstream in(dir + "/file");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "not a wallet");
}

} // namespace
} // namespace test
