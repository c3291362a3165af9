#include <rpc/cookie.h>

#include <logging.h>
#include <random.h>
#include <util/args.h>
#include <util/fs_helpers.h>
#include <util/strencodings.h>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_cookie_written{false};

/** Creates (or truncates) path readable by the owner only before anything is
 *  written, and writes text; false on any failure. */
bool WriteOwnerOnlyFile(const fs::path& path, const std::string& text)
{
    const int fd = ::open(path.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    // An existing file keeps its mode on open; narrow it before the secret goes in.
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

} // namespace

fs::path GetAuthCookieFile(bool temp)
{
    std::string arg = gArgs.GetArg("-rpccookiefile", COOKIEAUTH_FILE);
    if (temp) arg += ".tmp";
    return AbsPathForConfigVal(fs::path(arg));
}

bool GenerateAuthCookie(std::string* cookie_out)
{
    unsigned char rand_pwd[32];
    GetRandBytes(rand_pwd, sizeof(rand_pwd));
    const std::string cookie = std::string(COOKIEAUTH_USER) + ":" + HexStr(rand_pwd);

    const fs::path filepath_tmp = GetAuthCookieFile(true);
    if (!WriteOwnerOnlyFile(filepath_tmp, cookie)) {
        LogPrintf("Unable to open cookie authentication file %s for writing\n", filepath_tmp.string());
        return false;
    }
    const fs::path filepath = GetAuthCookieFile(false);
    if (!RenameOver(filepath_tmp, filepath)) {
        LogPrintf("Unable to rename cookie authentication file %s to %s\n", filepath_tmp.string(), filepath.string());
        return false;
    }
    g_cookie_written = true;
    LogPrintf("Generated RPC authentication cookie %s\n", filepath.string());

    if (cookie_out) *cookie_out = cookie;
    return true;
}

bool GetAuthCookie(std::string* cookie_out)
{
    fsbridge::ifstream file(GetAuthCookieFile());
    if (!file.is_open()) return false;
    std::string cookie;
    std::getline(file, cookie);
    if (cookie_out) *cookie_out = cookie;
    return true;
}

void DeleteAuthCookie()
{
    try {
        fs::remove(GetAuthCookieFile());
        g_cookie_written = false;
    } catch (const fs::filesystem_error& e) {
        LogPrintf("%s: Unable to remove random auth cookie file: %s\n", __func__, fsbridge::get_filesystem_error_message(e));
    }
}

bool AuthCookieWrittenByUs() { return g_cookie_written; }
