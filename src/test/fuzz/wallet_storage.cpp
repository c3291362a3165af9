#include <test/fuzz/fuzz.h>
#include <test/fuzz/scratch_dir.h>

#include <chainparams.h>
#include <logging.h>
#include <util/translation.h>
#include <wallet/db.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Init()
{
    SelectParams("regtest");
    // Log nowhere instead of buffering every line in memory.
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
}

void WriteFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/** A small wallet file with a few hundred records, made once. */
const std::vector<unsigned char>& ValidWalletFile()
{
    static const std::vector<unsigned char> bytes = [] {
        const std::filesystem::path dir = fuzz_files::ScratchDir() / "template";
        {
            wallet::DatabaseStatus status;
            bilingual_str error;
            auto db = wallet::MakeSQLiteDatabase(fs::path(dir.string()), wallet::DatabaseOptions{}, status, error);
            assert(db);
            auto batch = db->MakeBatch();
            assert(batch->TxnBegin());
            for (int i = 0; i < 300; ++i) {
                assert(batch->Write(std::string("key") + std::to_string(i), std::string(i % 97, static_cast<char>('a' + i % 26))));
            }
            assert(batch->TxnCommit());
        }
        std::ifstream in(dir / "wallet.dat", std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

/** The input as changes to base, leaving its first keep bytes alone: pairs of a
 *  16-bit position and an XOR mask, then (optionally) a length cut in 64ths. */
std::vector<unsigned char> Mutate(FuzzBufferType buffer, std::vector<unsigned char> out, size_t keep)
{
    if (out.size() <= keep) return out;
    size_t i = 0;
    for (; i + 2 < buffer.size(); i += 3) {
        const size_t pos = keep + (size_t(buffer[i]) << 8 | buffer[i + 1]) % (out.size() - keep);
        out[pos] ^= buffer[i + 2];
    }
    if (i < buffer.size() && buffer[i] < 64) out.resize(std::max(keep, out.size() * buffer[i] / 64));
    return out;
}

} // namespace

// Any file contents and sizes: the probes answer, never crash or read past the file.
FUZZ_TARGET_INIT(wallet_file_probe, Init)
{
    const std::filesystem::path file = fuzz_files::ScratchDir() / "probe.dat";
    std::vector<unsigned char> bytes;
    if (buffer.size() >= 4 && buffer[0] == 0x01) {
        // A shaped file (first byte 1): an SQLite or old-format header, per the
        // flags byte, at a size near the limits, then byte changes.
        const unsigned char flags = buffer[1];
        const size_t size = (size_t(buffer[2]) << 8 | buffer[3]) % 8192;
        bytes.assign(size, 0);
        const std::string sqlite("SQLite format 3\0", 16);
        if (flags & 1) {
            std::copy(sqlite.begin(), sqlite.begin() + std::min(size, sqlite.size()), bytes.begin());
            const auto& start = Params().MessageStart();
            for (size_t i = 0; i < 4 && 68 + i < size; ++i) bytes[68 + i] = start[i];
        } else {
            const unsigned char magic[4] = {0x62, 0x31, 0x05, 0x00};
            for (size_t i = 0; i < 4 && 12 + i < size; ++i) bytes[12 + i] = magic[(flags & 2) ? 3 - i : i];
        }
        bytes = Mutate(buffer.subspan(4), bytes, 0);
    } else {
        bytes.assign(buffer.begin(), buffer.end());
    }
    WriteFile(file, bytes);
    const fs::path path(file.string());
    const bool sqlite = wallet::IsSQLiteFile(path);
    const bool old_format = wallet::IsBDBFile(path);
    assert(!sqlite || bytes.size() >= 512);
    assert(!old_format || bytes.size() >= 4096);
}

// A valid wallet file's header followed by fuzzed pages, through the factory with
// verification and then walked to the end: a status or an open database whose
// walk ends, never a crash, a hang or an assertion.
FUZZ_TARGET_INIT(wallet_sqlite_file, Init)
{
    const std::filesystem::path dir = fuzz_files::ScratchDir() / "wallet";
    std::filesystem::create_directories(dir);
    WriteFile(dir / "wallet.dat", Mutate(buffer, ValidWalletFile(), 100));
    std::error_code ec;
    for (const char* leftover : {"wallet.dat-journal", "wallet.dat-wal"}) std::filesystem::remove(dir / leftover, ec);

    wallet::DatabaseOptions options;
    options.must_exist = true;
    wallet::DatabaseStatus status;
    bilingual_str error;
    auto db = wallet::MakeDatabase(fs::path(dir.string()), options, status, error);
    if (!db) {
        assert(status != wallet::DatabaseStatus::OK);
        return;
    }
    assert(status == wallet::DatabaseStatus::OK);
    std::unique_ptr<wallet::DatabaseBatch> batch;
    try {
        batch = db->MakeBatch();
    } catch (const std::runtime_error&) {
        return; // a damaged schema the statements cannot be prepared against
    }
    if (!batch->StartCursor()) return;
    const size_t max_records = ValidWalletFile().size(); // a record takes at least a byte
    for (size_t n = 0; n <= max_records; ++n) {
        CDataStream key(SER_STORAGE, CLIENT_VERSION), value(SER_STORAGE, CLIENT_VERSION);
        bool complete = false;
        if (!batch->ReadAtCursor(key, value, complete) || complete) break;
        assert(n < max_records);
    }
    batch->CloseCursor();
}
