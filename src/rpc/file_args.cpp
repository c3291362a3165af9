#include <rpc/file_args.h>

#include <rpc/protocol.h>
#include <rpc/request.h>

fs::path FileNameArgument(const std::string& text, const std::string& what)
{
    if (text.find('\0') != std::string::npos) {
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid " + what + ": a file name cannot hold a NUL character");
    }
    return fs::path(text);
}

void EnsureRegularFileOrNothing(const fs::path& path)
{
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A name that cannot be looked at (a parent without access) is left to the open.
    if (status.type() == fs::file_not_found || status.type() == fs::regular_file || status.type() == fs::status_error) {
        return;
    }
    throw JSONRPCError(RPC_INVALID_PARAMETER, path.string() + " is not a regular file");
}
