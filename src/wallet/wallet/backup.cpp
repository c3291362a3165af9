// Online backups that never leave a half-written file where a good one was, and
// never write over anything that is not a wallet backup.

#include <wallet/wallet.h>

#include <random.h>
#include <sync.h>
#include <util/strencodings.h>

namespace wallet {
namespace {

/** Whether path lies in dir or below it, both taken as they are on disk. */
bool IsInside(const fs::path& path, const fs::path& dir)
{
    boost::system::error_code ec;
    const fs::path canonical_dir = fs::canonical(dir, ec);
    if (ec) return false;
    const fs::path canonical_path = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto d = canonical_dir.begin();
    auto p = canonical_path.begin();
    for (; d != canonical_dir.end(); ++d, ++p) {
        if (p == canonical_path.end() || *d != *p) return false;
    }
    return true;
}

} // namespace

bool BackupWalletTo(const CWallet& wallet, const std::string& destination, std::string& reason)
{
    boost::system::error_code ec;
    const fs::path dest = fs::absolute(fs::path(destination), ec);
    if (ec || destination.empty()) {
        reason = "the destination is not a valid path";
        return false;
    }
    if (fs::is_directory(dest, ec)) {
        reason = strprintf("%s is a directory", dest.string());
        return false;
    }
    const fs::path wallet_dir = GetWalletDir();
    if (!wallet_dir.empty() && IsInside(dest, wallet_dir)) {
        reason = "the destination is inside the wallet directory";
        return false;
    }
    // Looked at without opening: a FIFO or a device would block the check itself.
    const fs::file_type type = fs::symlink_status(dest, ec).type();
    if (type != fs::file_not_found && type != fs::regular_file) {
        reason = strprintf("%s is not a regular file", dest.string());
        return false;
    }
    if (type == fs::regular_file && !IsSQLiteFile(dest)) {
        reason = strprintf("%s exists and is not a wallet file", dest.string());
        return false;
    }

    // A name no other file has: the copy is written there, then renamed over dest.
    const fs::path tmp = dest.parent_path() / (dest.filename().string() + "." + HexStr(GetRandHash()).substr(0, 16) + ".tmp");
    bool copied;
    {
        LOCK(wallet.m_wallet_lock);
        copied = wallet.BackupWallet(tmp.string());
    }
    if (!copied) {
        fs::remove(tmp, ec);
        return false;
    }
    fs::rename(tmp, dest, ec);
    if (ec) {
        reason = strprintf("cannot move the copy into place: %s", ec.message());
        fs::remove(tmp, ec);
        return false;
    }
    return true;
}

} // namespace wallet
