// dumpwallet and importwallet: a legacy wallet's secp256k1 keys and redeem
// scripts out to, and in from, the dump file of rpcwallet/dump_format.h. The
// file's content holds private keys, so it is built in secure memory, written
// owner-only, and never logged.

#include <wallet/rpcwallet/dump_format.h>

#include <clientversion.h>
#include <compat/file_open.h>
#include <extkey.h>
#include <hdkeypath.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <outputtype.h>
#include <rpc/check.h>
#include <rpc/file_args.h>
#include <rpc/protocol.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <support/cleanse.h>
#include <sync.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/rpcwallet.h>
#include <wallet/rpcwallet/imports.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/wallet.h>
#include <wallet/walletdb/txn.h>

#include <univalue.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace wallet {

namespace {

// The address a key line shows when no destination of the key is labelled. A
// default type without a single-key form still gets a line, with the key-hash
// address.
CTxDestination UnlabelledDestination(const CPubKey& pubkey, OutputType type)
{
    switch (type) {
    case OutputType::LEGACY:
    case OutputType::P2SH_SEGWIT:
    case OutputType::BECH32:
        return GetDestinationForKey(pubkey, type);
    default:
        return PKHash(pubkey);
    }
}

// The key lines, oldest first. The caller holds the wallet lock and the
// manager's key-store lock.
void AppendKeyLines(DumpText& out, const CWallet& wallet, const LegacyScriptPubKeyMan& spk_man,
                    const std::map<CKeyID, int64_t>& birth_times)
{
    // birth_times is ordered by key id, so the pairs put the time first for sorting. Keys of equal
    // time then fall back to id order, which makes the order repeatable: times 200, 100, 100 for
    // ids A, B, C come out as B, C, A.
    std::vector<std::pair<int64_t, CKeyID>> keys;
    keys.reserve(birth_times.size());
    for (const auto& [key_id, time] : birth_times) keys.emplace_back(time, key_id);
    std::sort(keys.begin(), keys.end());

    const CKeyID seed_id = spk_man.GetHDChain().seed_id;
    // The pool and the metadata are references into the manager, not copies, which is why its
    // key-store lock must stay held until the last line is appended.
    const std::map<CKeyID, int64_t>& pool = spk_man.KeyPoolKeys();
    const std::map<CKeyID, CKeyMetadata>& metadata = spk_man.KeyMetadata();
    for (const auto& [time, key_id] : keys) {
        CKey key;
        // A key with a birth time but no private key to be had here gets no line.
        if (!spk_man.GetKey(key_id, key)) continue;
        const CPubKey pubkey = key.GetPubKey();

        std::string addresses;
        // Null means that no destination of the key has an address book entry. An entry with an
        // empty label is a different case and still gives "label=". When several destinations have
        // entries, all their addresses are listed but the last one's label is the one written. The
        // pointer reaches into the address book and relies on the wallet lock.
        const std::string* label = nullptr;
        for (const CTxDestination& dest : GetAllDestinationsForKey(pubkey)) {
            const CAddressBookData* entry = wallet.FindAddressBookEntry(dest);
            if (!entry) continue;
            if (!addresses.empty()) addresses += ",";
            addresses += EncodeDestination(dest);
            label = &entry->label;
        }
        if (addresses.empty()) addresses = EncodeDestination(UnlabelledDestination(pubkey, wallet.m_default_address_type));

        const auto meta = metadata.find(key_id);
        std::string flag;
        // The order of these tests decides the flag, because a key can meet several of them. A
        // labelled seed is written with label= and not hdseed=1, and a seed is never shown as
        // reserve=1. What remains is written as change=1, which includes an imported key without a
        // label. ReadDumpLine acts on label=, change=1 and reserve=1; the two seed flags tell a
        // human reader what the key is.
        if (label) {
            flag = "label=" + EncodeDumpString(*label);
        } else if (key_id == seed_id) {
            flag = "hdseed=1";
        } else if (pool.count(key_id)) {
            flag = "reserve=1";
        } else if (meta != metadata.end() && meta->second.hdKeypath == "s") {
            flag = "inactivehdseed=1";
        } else {
            flag = "change=1";
        }
        // The path is written only when the metadata has a key origin. Otherwise it is empty, and
        // AppendDumpKeyLine then leaves out the hdkeypath part.
        const std::string path =
            meta != metadata.end() && meta->second.has_key_origin ? WriteHDKeypath(meta->second.key_origin.path) : "";
        AppendDumpKeyLine(DumpPiece(out), key, time, flag, addresses, path);
    }
}

// The master key comment: the extended key of the active seed, when it is held.
SecureString MasterKeyText(const LegacyScriptPubKeyMan& spk_man)
{
    const CKeyID seed_id = spk_man.GetHDChain().seed_id;
    CKey seed;
    // Empty text stands for both a wallet without a seed and a seed whose key can't be fetched.
    // AppendDumpHeader tests for it and then writes no master key comment.
    if (seed_id.IsNull() || !spk_man.GetKey(seed_id, seed)) return {};
    CExtKey master;
    master.SetSeed(seed.begin(), seed.size());
    // EncodeExtKey returns an ordinary string, so the private key briefly sits outside secure
    // memory. It is copied into a SecureString and the ordinary buffer is wiped before returning.
    std::string encoded = EncodeExtKey(master);
    SecureString text(encoded.begin(), encoded.end());
    memory_cleanse(encoded.data(), encoded.size());
    return text;
}

// Works in two phases: under the locks it renders the whole dump into a DumpText, then with the
// locks released it hands that text to WriteNewDumpFile. Nothing is created on disk until the text
// is complete, so an error while collecting keys leaves no file behind. The order of the Append
// calls is the layout of the file: header, key lines, blank line, script lines, footer.
RPCHelpMan dumpwallet()
{
    return RPCHelpMan{
        "dumpwallet",
        "\nDumps all wallet keys in a human-readable format to a server-side file. This does not allow overwriting "
        "existing files.\n"
        "Post-quantum keys are not dumped: keep a backup of the wallet (backupwallet) for them.\n"
        "Imported scripts are included in the dumpfile, but corresponding ZLP173 addresses, etc. may not be added "
        "automatically by importwallet.\n"
        "Note that if your wallet contains keys which are not derived from your HD seed (e.g. imported keys), these "
        "are not covered by only backing up the seed itself, and must be backed up too (e.g. ensure you back up the "
        "whole dumpfile).\n",
        {
            {"filename", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The filename with path (absolute path recommended)"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "filename", "The filename with full absolute path"},
                  }},
        RPCExamples{HelpExampleCli("dumpwallet", "\"test\"") + HelpExampleRpc("dumpwallet", "\"test\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            LegacyScriptPubKeyMan& spk_man = EnsureLegacyScriptPubKeyMan(wallet);

            // Not under the wallet lock: the chain's notifications need it.
            wallet.BlockUntilSyncedToCurrentChain();
            // The text is made under the wallet lock and written after it: the
            // wallet answers while the file is on its way to the disk.
            fs::path path;
            std::string exists_message;
            DumpText text;
            {
                // The path, the message and the text are declared outside this scope because the
                // write below still needs them once the lock is gone.
                LOCK(wallet.m_wallet_lock);
                EnsureWalletIsUnlocked(wallet);

                path = fs::absolute(FileNameArgument(request.params[0].get_str(), "filename"));
                exists_message =
                    path.string() + " already exists. If you are sure this is what you want, move it out of the way first";
                boost::system::error_code ec;
                // symlink_status looks at the link itself, so a dangling symbolic link also counts
                // as an existing name. This early test spares the work of building the text; it
                // does not reserve the name. A file that appears after it is caught by
                // WriteNewDumpFile, which answers EXISTS and leads to the same message.
                if (fs::symlink_status(path, ec).type() != fs::file_not_found) {
                    throw JSONRPCError(RPC_INVALID_PARAMETER, exists_message);
                }

                std::map<CKeyID, int64_t> birth_times;
                wallet.GetKeyBirthTimes(birth_times);
                int64_t block_time = 0;
                // The header states the time of the wallet's last processed block. If the chain
                // can't find that block the call ends with an error here, before a header with a
                // time of 0 could be made.
                CHECK_NONFATAL(wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(block_time)));

                {
                    // Taken after the wallet lock and held for the whole rendering, so that the
                    // seed, the pool, the keys and the scripts in one dump describe the same state
                    // of the manager.
                    LOCK(spk_man.cs_KeyStore);
                    const DumpHeader header{FormatFullVersion(), GetTime(), wallet.GetLastBlockHeight(),
                                            wallet.GetLastBlockHash(), block_time};
                    AppendDumpHeader(DumpPiece(text), header, MasterKeyText(spk_man));
                    AppendKeyLines(text, wallet, spk_man, birth_times);
                    AppendDumpKeysEnd(DumpPiece(text));
                    const std::map<CScriptID, CKeyMetadata>& script_metadata = spk_man.ScriptMetadata();
                    for (const CScriptID& script_id : spk_man.GetCScripts()) {
                        CScript script;
                        if (!spk_man.GetCScript(script_id, script)) continue;
                        const auto meta = script_metadata.find(script_id);
                        // No metadata gives nullopt, which is written as a plain "0". Metadata
                        // with a creation time of 0 is written as a full date in 1970 instead.
                        const std::optional<int64_t> time =
                            meta == script_metadata.end() ? std::nullopt : std::optional<int64_t>(meta->second.nCreateTime);
                        AppendDumpScriptLine(DumpPiece(text), script, time, EncodeDestination(ScriptHash(script_id)));
                    }
                    AppendDumpFooter(DumpPiece(text));
                }
            }

            // Each result but OK becomes an RPC error. The file name is returned only after the
            // data was written, synced and closed without an error.
            switch (WriteNewDumpFile(path, text)) {
            case DumpFileResult::OK:
                break;
            case DumpFileResult::EXISTS:
                throw JSONRPCError(RPC_INVALID_PARAMETER, exists_message);
            case DumpFileResult::OPEN_FAILED:
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot open wallet dump file");
            case DumpFileResult::WRITE_FAILED:
                throw JSONRPCError(RPC_WALLET_ERROR, strprintf("Error: Failed to write wallet dump file %s", path.string()));
            }
            UniValue answer(UniValue::VOBJ);
            answer.pushKV("filename", path.string());
            return answer;
        },
    };
}

// Goes through the file twice over, in effect: ReadDumpFile first turns all of it into keys and
// scripts without touching the wallet, then they are imported under the wallet lock. A file that
// can't be read to its end therefore changes no key. The rescan comes last and starts from the
// earliest time among the imported items.
RPCHelpMan importwallet()
{
    return RPCHelpMan{
        "importwallet",
        "\nImports keys from a wallet dump file (see dumpwallet). Requires a new wallet backup to include imported "
        "keys.\n"
        "Note: Use \"getwalletinfo\" to query the scanning progress.\n",
        {
            {"filename", RPCArg::Type::STR, RPCArg::Optional::REQUIRED, "The wallet file"},
        },
        RPCResult{RPCResult::Type::NULL_VALUE, "", ""},
        RPCExamples{"\nDump the wallet\n" + HelpExampleCli("dumpwallet", "\"test\"") + "\nImport the wallet\n" +
                    HelpExampleCli("importwallet", "\"test\"") + "\nImport using the json rpc call\n" +
                    HelpExampleRpc("importwallet", "\"test\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            // Called for its effect: with also_create a wallet that has no legacy manager yet can
            // be given one to receive the keys.
            EnsureLegacyScriptPubKeyMan(wallet, /*also_create=*/true);

            // The rescan at the end may have to go back to the oldest key's time, and pruned
            // blocks could not be read again.
            if (wallet.chain().havePruned()) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Importing wallets is disabled when blocks are pruned");
            }
            // Held until the handler returns, on every path.
            WalletRescanReserver reserver(wallet);
            if (!reserver.reserve()) {
                throw JSONRPCError(RPC_WALLET_ERROR, "Wallet is currently rescanning. Abort existing rescan or wait.");
            }
            {
                LOCK(wallet.m_wallet_lock);
                // Checked before the file is opened, so that a locked wallet is refused at once
                // and not after a long read. The lock is then released, so the check has to be
                // repeated before importing.
                EnsureWalletIsUnlocked(wallet);
            }
            const fs::path path = FileNameArgument(request.params[0].get_str(), "filename");

            // The file is opened and read without the wallet lock: whatever is
            // under the name, the wallet goes on answering meanwhile. Only a
            // regular file of a bounded size is read, never a FIFO or a device.
            compat::RegularFileOpen opened;
            uint64_t file_size = 0;
            FILE* file = compat::OpenRegularFile(path.c_str(), MAX_IMPORT_FILE_SIZE, opened, file_size);
            switch (opened) {
            case compat::RegularFileOpen::OK:
                break;
            case compat::RegularFileOpen::CANNOT_OPEN:
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot open wallet dump file");
            case compat::RegularFileOpen::NOT_REGULAR:
                throw JSONRPCError(RPC_INVALID_PARAMETER, path.string() + " is not a regular file");
            case compat::RegularFileOpen::TOO_LARGE:
                throw JSONRPCError(RPC_INVALID_PARAMETER,
                                   strprintf("%s is larger than %u bytes", path.string(), MAX_IMPORT_FILE_SIZE));
            }
            // Used as a divisor for the progress, so an empty file counts as one byte.
            const double size = static_cast<double>(std::max<uint64_t>(1, file_size));
            const std::string title = strprintf("%s %s", wallet.GetDisplayName(), _("Importing…").translated);
            wallet.chain().showProgress(title, 0, false);

            std::vector<DumpImportKey> keys;
            std::vector<DumpImportScript> scripts;
            const bool read = ReadDumpFile(file, keys, scripts, [&](uint64_t position) {
                // Reading is shown as 1 to 50 percent. The value is the share of the file read,
                // capped at 50: in a file of 65536 bytes the position 16384 gives 25, and 32768
                // and beyond give 50.
                wallet.chain().showProgress("", std::max(1, std::min(50, static_cast<int>(position / size * 100))), false);
            });
            // Closed before the result is looked at, so the error path below doesn't leave the
            // file open.
            std::fclose(file);
            if (!read) {
                wallet.chain().showProgress("", 100, false);
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Cannot read wallet dump file");
            }

            int64_t rescan_from = 0;
            bool all_imported = true;
            {
                LOCK(wallet.m_wallet_lock);
                // The wallet may have been locked again while the file was being read without the
                // wallet lock.
                EnsureWalletIsUnlocked(wallet);
                // The rescan start begins at the time of the last processed block and is only ever
                // lowered below. With nothing imported, the rescan starts from there.
                CHECK_NONFATAL(
                    wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(rescan_from)));
                WalletTxn txn(wallet.GetDatabase());

                // The test depends on the dump holding keys: a dump with scripts alone is accepted
                // by a wallet that has private keys disabled.
                if (!keys.empty() && wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                    wallet.chain().showProgress("", 100, false);
                    throw JSONRPCError(RPC_WALLET_ERROR, "Importing wallets is disabled when private keys are disabled");
                }

                // Zero when the dump held nothing usable, but then neither loop runs and report
                // never divides by it.
                const double total = static_cast<double>(keys.size() + scripts.size());
                int imported = 0;
                // Importing is shown as 50 to 75 percent. With 8 items, 1 imported gives 12 + 50 =
                // 62, and from 2 on the value stays at 75. Items that failed are not counted.
                const auto report = [&] {
                    wallet.chain().showProgress(
                        "", std::max(50, std::min(75, static_cast<int>(imported / total * 100) + 50)), false);
                };
                for (const DumpImportKey& item : keys) {
                    const DumpKeyEntry& entry = item.entry;
                    report();
                    const CPubKey pubkey = entry.key.GetPubKey();
                    CHECK_NONFATAL(entry.key.VerifyPubKey(pubkey));
                    const CKeyID key_id = pubkey.GetID();
                    const std::string address = EncodeDestination(PKHash(pubkey));
                    wallet.WalletLogPrintf("Importing %s...\n", address);
                    // The key is imported with the time of its first line in the file, while the
                    // rescan below uses the earliest time of all its lines. A failure is
                    // remembered and the loop goes on, so one bad key does not stop the rest.
                    if (!wallet.ImportPrivKeys({{key_id, entry.key}}, entry.time)) {
                        wallet.WalletLogPrintf("Error importing key for %s\n", address);
                        all_imported = false;
                        continue;
                    }
                    // The label is attached to the key-hash address, whatever address the dump
                    // line showed: the addresses there stand after a # and are not read.
                    if (entry.has_label) wallet.SetAddressBook(PKHash(key_id), entry.label, "receive");
                    // Done after a successful import, so a key that failed doesn't lengthen the
                    // rescan. There is no test for 0 as there is for scripts: a key time of 0
                    // moves the start back to 0.
                    rescan_from = std::min(rescan_from, item.earliest);
                    ++imported;
                }
                for (const DumpImportScript& item : scripts) {
                    const DumpScriptEntry& entry = item.entry;
                    report();
                    if (!wallet.ImportScripts({entry.script}, entry.time)) {
                        wallet.WalletLogPrintf("Error importing script %s\n", HexStr(entry.script));
                        all_imported = false;
                        continue;
                    }
                    // A time of 0 means unknown for a script. Taking it into the minimum would
                    // move the rescan start to 0 for each such script.
                    if (item.earliest > 0) rescan_from = std::min(rescan_from, item.earliest);
                    ++imported;
                }
                wallet.chain().showProgress("", 100, false);
                // Reached also when single items failed; the commit does not depend on
                // all_imported.
                CommitImport(txn);
            }
            wallet.chain().showProgress("", 100, false);

            // Runs after the wallet lock is released, but with the reservation from the start
            // still held, so no other rescan can have slipped in between.
            RescanWallet(wallet, reserver, rescan_from, /*update=*/false);
            wallet.MarkDirty();
            // Reported last, so that the items that did import have been rescanned for before the
            // caller sees the error.
            if (!all_imported) throw JSONRPCError(RPC_WALLET_ERROR, "Error adding some keys/scripts to wallet");
            return UniValue::VNULL;
        },
    };
}

} // namespace

// The two handlers are local to this file, and this table is how they are reached from outside it.
std::vector<WalletCommandRow> DumpCommandRows()
{
    return {
        {10, "wallet", &dumpwallet, RPCCost::Long()},
        {29, "wallet", &importwallet, RPCCost::Long()},
    };
}

} // namespace wallet
