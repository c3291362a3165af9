// dumptxoutset: the unspent-output set as a snapshot file. The file is written
// under a temporary name that must not exist yet and moved into place only when
// complete, never over something that exists.

#include <rpc/blockchain.h>
#include <rpc/blockchain/commands.h>

#include <compat/files.h>
#include <fs.h>
#include <node/context.h>
#include <node/utxo_snapshot.h>
#include <rpc/file_args.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <streams.h>
#include <sync.h>
#include <util/args.h>
#include <validation.h>
#include <version.h>

#include <univalue.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

std::string AlreadyExists(const fs::path& path)
{
    return path.string() + " already exists. If you are sure this is what you want, move it out of the way first";
}

/** Moves from to to unless to exists. 0, or the errno of the failure (EEXIST when
 *  something is at to, which is then untouched). */
int RenameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a new hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

/** The final paths of the dumps being written; a second dump to one of them would
 *  share its temporary file. */
class DumpsInProgress
{
public:
    /** Claims path for the scope; -8 while another dump holds it. */
    class Claim
    {
    public:
        Claim(DumpsInProgress& set, const fs::path& path) : m_set(set), m_path(path.string())
        {
            std::lock_guard<std::mutex> lock(m_set.m_mutex);
            if (!m_set.m_paths.insert(m_path).second) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, m_path + " is already being written");
            }
        }
        ~Claim()
        {
            std::lock_guard<std::mutex> lock(m_set.m_mutex);
            m_set.m_paths.erase(m_path);
        }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        DumpsInProgress& m_set;
        const std::string m_path;
    };

private:
    std::mutex m_mutex;
    std::set<std::string> m_paths;
};

DumpsInProgress g_dumps_in_progress;

} // namespace

UniValue CreateUTXOSnapshot(node::NodeContext& node, CChainState& chainstate, CAutoFile& afile)
{
    const std::optional<node::UTXOSnapshotInfo> info =
        node::WriteUTXOSnapshot(chainstate, afile, node.rpc_interruption_point);
    if (!info) throw JSONRPCError(RPC_INTERNAL_ERROR, "Unable to read UTXO set");
    UniValue result(UniValue::VOBJ);
    result.pushKV("coins_written", info->coins_written);
    result.pushKV("base_hash", info->base_hash.ToString());
    result.pushKV("base_height", info->base_height);
    return result;
}

RPCHelpMan dumptxoutset()
{
    return RPCHelpMan{
        "dumptxoutset",
        "\nWrite the serialized UTXO set to disk.\n",
        {
            {"path", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "path to the output file. If relative, will be prefixed by datadir."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "coins_written", "the number of coins written in the snapshot"},
                      {RPCResult::Type::STR_HEX, "base_hash", "the hash of the base of the snapshot"},
                      {RPCResult::Type::NUM, "base_height", "the height of the base of the snapshot"},
                      {RPCResult::Type::STR, "path", "the absolute path that the snapshot was written to"},
                  }},
        RPCExamples{HelpExampleCli("dumptxoutset", "utxo.dat")},
        [&](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const fs::path& datadir = gArgs.GetDataDir(/*fNetSpecific=*/true);
            const std::string name = request.params[0].get_str();
            const fs::path path = fsbridge::AbsPathJoin(datadir, FileNameArgument(name, "path"));
            const fs::path temppath = fsbridge::AbsPathJoin(datadir, fs::path(name + ".incomplete"));

            // Anything under the name counts, a link to nowhere too.
            boost::system::error_code ec;
            const fs::file_type type = fs::symlink_status(path, ec).type();
            if (type != fs::file_not_found && type != fs::status_error) {
                throw JSONRPCError(RPC_INVALID_PARAMETER, AlreadyExists(path));
            }
            const DumpsInProgress::Claim claim(g_dumps_in_progress, path);

            node::NodeContext& node = EnsureAnyNodeContext(request.context);
            CChainState& chainstate = EnsureChainman(node).ActiveChainstate();
            UniValue result;
            {
                // Made new (owner only), never opened through a name someone
                // planted: a link would redirect the dump onto its target. A file
                // that cannot be opened otherwise makes the first write fail.
                FILE* file = compat::CreatePrivateFile(temppath.c_str());
                if (file == nullptr && compat::LastErrorCode() == EEXIST) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, AlreadyExists(temppath));
                }
                CAutoFile afile{file, SER_STORAGE, CLIENT_VERSION};
                result = CreateUTXOSnapshot(node, chainstate, afile);
            }
            const int err = RenameNoReplace(temppath, path);
            if (err == EEXIST) throw JSONRPCError(RPC_INVALID_PARAMETER, AlreadyExists(path));
            if (err != 0) {
                throw std::runtime_error("rename " + temppath.string() + " to " + path.string() + ": " + std::strerror(err));
            }
            result.pushKV("path", path.string());
            return result;
        },
    };
}
