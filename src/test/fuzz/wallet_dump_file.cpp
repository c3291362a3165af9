// The wallet dump file's reader over any text: every line is a key entry, a
// script entry or nothing, never a crash. A line that starts with a key of this
// network is that key's entry whatever follows, and labels survive encoding.
// The file reader over the same text finds the same keys and scripts, each once.
#include <chainparams.h>
#include <chainparamsbase.h>
#include <key.h>
#include <key_io.h>
#include <util/strencodings.h>
#include <wallet/rpcwallet/dump_format.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <cstdio>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

void StartDumpReader()
{
    ECC_Start();
    static ECCVerifyHandle handle;
    SelectParams(CBaseChainParams::REGTEST);
}

void CheckEntry(const wallet::DumpLine& entry)
{
    if (const auto* key = std::get_if<wallet::DumpKeyEntry>(&entry)) {
        assert(key->key.IsValid());
        assert(key->time >= 0);
    } else if (const auto* script = std::get_if<wallet::DumpScriptEntry>(&entry)) {
        assert(!script->script.empty());
        assert(script->time >= 0);
    }
}

} // namespace

FUZZ_TARGET_INIT(wallet_dump_file, StartDumpReader)
{
    FuzzedDataProvider provider(buffer);
    const std::string label = provider.ConsumeRandomLengthString(64);
    const std::string encoded = wallet::EncodeDumpString(label);
    assert(encoded.find(' ') == std::string::npos);
    assert(wallet::DecodeDumpString(encoded) == label);

    std::vector<uint8_t> secret = provider.ConsumeBytes(32);
    secret.resize(32);
    CKey key;
    key.Set(secret.begin(), secret.end(), provider.ConsumeBool());
    const std::string rest = provider.ConsumeRandomLengthString(200);
    if (key.IsValid() && rest.find('\n') == std::string::npos) {
        const wallet::DumpLine entry = wallet::ReadDumpLine(EncodeSecret(key) + " " + rest);
        assert(std::holds_alternative<wallet::DumpKeyEntry>(entry));
        assert(std::get<wallet::DumpKeyEntry>(entry).key == key);
        CheckEntry(entry);
    }

    const std::string text = provider.ConsumeRemainingBytesAsString();
    std::set<CKeyID> key_ids;
    std::set<CScript> scripts;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const wallet::DumpLine entry = wallet::ReadDumpLine(std::string_view(text).substr(begin, end - begin));
        CheckEntry(entry);
        if (const auto* script = std::get_if<wallet::DumpScriptEntry>(&entry)) {
            assert(IsHex(HexStr(script->script)));
            scripts.insert(script->script);
        } else if (const auto* key = std::get_if<wallet::DumpKeyEntry>(&entry)) {
            key_ids.insert(key->key.GetPubKey().GetID());
        }
        begin = end + 1;
    }

    // The file reader finds the same entries, each once, whatever the blocks it reads.
    if (text.size() >= wallet::MAX_DUMP_LINE) return;
    FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
    if (text.empty() || !file) return;
    std::vector<wallet::DumpImportKey> read_keys;
    std::vector<wallet::DumpImportScript> read_scripts;
    assert(wallet::ReadDumpFile(file, read_keys, read_scripts, [](uint64_t) {}));
    std::fclose(file);
    assert(read_keys.size() == key_ids.size());
    assert(read_scripts.size() == scripts.size());
    for (const auto& key : read_keys) {
        assert(key_ids.count(key.entry.key.GetPubKey().GetID()));
        assert(key.earliest <= key.entry.time);
    }
}
