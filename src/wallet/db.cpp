#include <wallet/db.h>

#include <chainparams.h>
#include <compat/files.h>
#include <logging.h>

#include <array>
#include <mutex>
#include <cstring>
#include <optional>
#include <limits>
#include <system_error>

namespace wallet {

namespace {
std::mutex g_loaded_positions_mutex;
int64_t g_loaded_positions{0}; // guarded by g_loaded_positions_mutex
} // namespace

bool LoadedPositions::Take(int64_t count, int64_t budget, int64_t& held_elsewhere)
{
    std::lock_guard<std::mutex> lock(g_loaded_positions_mutex);
    // A second load of the same file replaces its share.
    held_elsewhere = g_loaded_positions - m_taken;
    if (held_elsewhere + count > budget) return false;
    g_loaded_positions = held_elsewhere + count;
    m_taken = count;
    return true;
}

void LoadedPositions::Release()
{
    std::lock_guard<std::mutex> lock(g_loaded_positions_mutex);
    g_loaded_positions -= m_taken;
    m_taken = 0;
}

int64_t LoadedPositions::Held()
{
    std::lock_guard<std::mutex> lock(g_loaded_positions_mutex);
    return g_loaded_positions;
}

uint64_t DatabaseBatch::CountRecords()
{
    if (!StartCursor()) return 0;
    uint64_t count = 0;
    while (true) {
        CDataStream key(SER_STORAGE, CLIENT_VERSION);
        CDataStream value(SER_STORAGE, CLIENT_VERSION);
        bool complete = false;
        if (!ReadAtCursor(key, value, complete) || complete) break;
        ++count;
    }
    CloseCursor();
    return count;
}

namespace {

constexpr uintmax_t SQLITE_MIN_SIZE{512};
constexpr uintmax_t BDB_MIN_SIZE{4096};
constexpr uint32_t BDB_BTREE_MAGIC{0x00053162};
constexpr uint32_t BDB_BTREE_MAGIC_SWAPPED{0x62310500};

/** The file's size; a size that cannot be read is logged and counts as the
 *  largest, so the open that follows decides. */
uintmax_t ProbeSize(const fs::path& path, const char* probe)
{
    boost::system::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        LogPrintf("%s: %s %s\n", probe, ec.message(), path.string());
        return std::numeric_limits<uintmax_t>::max();
    }
    return size;
}

} // namespace

std::unique_ptr<WalletDatabase> CreateDummyWalletDatabase()
{
    return std::make_unique<DummyDatabase>();
}

fs::path SQLiteDataFile(const fs::path& path)
{
    return path / "wallet.dat";
}

fs::path BDBDataFile(const fs::path& path)
{
    if (fs::is_regular_file(path)) return path;
    return path / "wallet.dat";
}

bool IsSQLiteFile(const fs::path& path)
{
    if (!fs::exists(path)) return false;
    if (ProbeSize(path, "IsSQLiteFile") < SQLITE_MIN_SIZE) return false;

    // Read without blocking: a FIFO or a device under the name is no wallet.
    const std::optional<std::string> head = compat::ReadRegularFile(path.string().c_str(), 71);
    if (!head || head->size() < 72) return false;
    std::array<char, 16> magic{};
    std::memcpy(magic.data(), head->data(), magic.size());
    std::array<unsigned char, 4> app_id{};
    std::memcpy(app_id.data(), head->data() + 68, app_id.size());

    static constexpr char SQLITE_HEADER[16] = "SQLite format 3"; // with its zero byte
    if (std::memcmp(magic.data(), SQLITE_HEADER, sizeof(SQLITE_HEADER)) != 0) return false;
    const auto& start = Params().MessageStart();
    return std::memcmp(app_id.data(), start.data(), start.size()) == 0;
}

bool IsBDBFile(const fs::path& path)
{
    if (!fs::exists(path)) return false;
    if (ProbeSize(path, "IsBDBFile") < BDB_MIN_SIZE) return false;

    const std::optional<std::string> head = compat::ReadRegularFile(path.string().c_str(), 15);
    if (!head || head->size() < 16) return false;
    unsigned char bytes[4];
    std::memcpy(bytes, head->data() + 12, sizeof(bytes));
    const uint32_t data = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return data == BDB_BTREE_MAGIC || data == BDB_BTREE_MAGIC_SWAPPED;
}

namespace {

/** Lists the wallets in dir (depth levels below the wallet directory) and below,
 *  depth first in the order the platform's walk gives. */
void ListDirectory(const fs::path& wallet_dir, const fs::path& dir, int depth, std::vector<fs::path>& paths)
{
    boost::system::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        LogPrintf("%s: %s %s -- skipping.\n", "ListDatabases", ec.message(), dir.string());
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        bool descend = false;
        try {
            // Relative by path operation, not by cutting text, so a trailing
            // separator cannot shift the names.
            const fs::path rel = entry.lexically_relative(wallet_dir);
            if (rel.empty()) throw std::out_of_range("outside the wallet directory");
            if (fs::is_directory(entry) && (IsBDBFile(BDBDataFile(entry)) || IsSQLiteFile(SQLiteDataFile(entry)))) {
                paths.emplace_back(rel);
            } else if (depth == 0 && fs::symlink_status(entry).type() == fs::regular_file && IsBDBFile(entry)) {
                if (entry.filename() == "wallet.dat") {
                    paths.emplace_back();
                } else {
                    paths.emplace_back(rel);
                }
            }
            // Into directories, never through a symbolic link to one.
            descend = fs::symlink_status(entry).type() == fs::directory_file;
        } catch (const std::exception& e) {
            LogPrintf("%s: Error scanning %s: %s\n", "ListDatabases", entry.string(), e.what());
        }
        if (descend) ListDirectory(wallet_dir, entry, depth + 1, paths);
    }
    if (ec) LogPrintf("%s: %s %s\n", "ListDatabases", ec.message(), dir.string());
}

} // namespace

std::vector<fs::path> ListDatabases(const fs::path& wallet_dir)
{
    std::vector<fs::path> paths;
    // A walk that cannot start (no such directory) lists nothing, quietly.
    boost::system::error_code ec;
    if (!fs::is_directory(wallet_dir, ec)) return paths;
    fs::path base = wallet_dir;
    base.remove_trailing_separator();
    ListDirectory(base, base, 0, paths);
    return paths;
}

} // namespace wallet
