// The wallet dump file's lines, written and read.

#include <wallet/rpcwallet/dump_format.h>

#include <compat/files.h>
#include <key_io.h>
#include <pubkey.h>
#include <support/cleanse.h>
#include <util/strencodings.h>
#include <util/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <vector>

namespace wallet {

namespace {

// A hex digit's value; for other characters the same arithmetic, so that files
// written by hand decode as they always have.
int DumpNibble(char c)
{
    // The signed cast gives the same result whether or not plain char is signed. Digits have
    // nothing above bit 5, so '7' (0x37) gives 0 * 9 + 7 = 7. Letters of either case add 9: 'a'
    // (0x61) and 'A' (0x41) both give 9 + 1 = 10.
    const int value = static_cast<signed char>(c);
    return (value >> 6) * 9 + (value & 15);
}

// Appends a text holding a secret, wiping the temporary it came in.
void AppendSecret(SecureString& out, std::string&& secret)
{
    out.append(secret);
    // The parameter is an rvalue reference, so this wipes the caller's own string and not a copy
    // of it.
    memory_cleanse(secret.data(), secret.size());
}

// Two spaces in a row give an empty field between them, and the result has at least one field even
// for an empty line. The views point into the line and must not outlive it.
std::vector<std::string_view> SplitAtSpaces(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t begin = 0;
    while (true) {
        const size_t space = line.find(' ', begin);
        if (space == std::string_view::npos) {
            fields.push_back(line.substr(begin));
            return fields;
        }
        fields.push_back(line.substr(begin, space - begin));
        begin = space + 1;
    }
}

} // namespace

std::string EncodeDumpString(std::string_view text)
{
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // A label must come out as one field on one line, so spaces and control characters are
        // escaped, and '%' too, to keep decoding unambiguous. "a b%" becomes "a%20b%25". Bytes
        // from 0x80 up are escaped one by one, which keeps the file ASCII.
        if (c <= 0x20 || c >= 0x80 || c == '%') {
            static constexpr char HEX[] = "0123456789abcdef";
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string DecodeDumpString(std::string_view text)
{
    std::string out;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        // An escape needs two characters after the '%'; with fewer, as in "5%", the '%' is kept as
        // it stands. The two are not checked to be hex digits: "%zz" gives 19 for each 'z', (19 <<
        // 4) | 19 is 0x133, and the cast keeps 0x33, the character '3'.
        if (text[pos] == '%' && pos + 2 < text.size()) {
            out += static_cast<char>(static_cast<unsigned char>((DumpNibble(text[pos + 1]) << 4) | DumpNibble(text[pos + 2])));
            pos += 2;
        } else {
            out += text[pos];
        }
    }
    return out;
}

std::string FormatDumpTime(int64_t time) { return FormatISO8601DateTime(time); }

int64_t ParseDumpTime(const std::string& text) { return ParseISO8601DateTime(text); }

// Each line written here is blank or begins with '#', and ReadDumpLine skips both. The master key
// is thus for a human reader: importing the file does not restore it.
void AppendDumpHeader(SecureString& out, const DumpHeader& header, const SecureString& master_key)
{
    out += "# Wallet dump created by Zelno " + header.client_version + "\n";
    out += "# * Created on " + FormatDumpTime(header.created) + "\n";
    out += "# * Best block at time of backup was " + std::to_string(header.best_height) + " (" +
           header.best_hash.ToString() + "),\n";
    out += "#   mined on " + FormatDumpTime(header.best_time) + "\n";
    out += "# Post-quantum keys are not in this file; keep a backup of the wallet (backupwallet) to keep them\n";
    out += "\n";
    if (!master_key.empty()) {
        out += "# extended private masterkey: ";
        out += master_key;
        out += "\n\n";
    }
}

void AppendDumpKeyLine(SecureString& out, const CKey& key, int64_t birth, const std::string& flag,
                       const std::string& addresses, const std::string& hd_keypath)
{
    // The secret must be the first field and the time the second, as ReadDumpLine finds them by
    // position. From the '#' on, the line is a comment to the reader.
    AppendSecret(out, EncodeSecret(key));
    out += " " + FormatDumpTime(birth) + " " + flag + " # addr=" + addresses;
    if (!hd_keypath.empty()) out += " hdkeypath=" + hd_keypath;
    out += "\n";
}

void AppendDumpKeysEnd(SecureString& out) { out += "\n"; }

void AppendDumpScriptLine(SecureString& out, const CScript& script, std::optional<int64_t> time,
                          const std::string& address)
{
    // The "0" for an unknown time keeps the second field filled. Without it, script=1 would move
    // up and be read as the time.
    out += HexStr(script) + " " + (time ? FormatDumpTime(*time) : std::string("0")) + " script=1 # addr=" + address +
           "\n";
}

void AppendDumpFooter(SecureString& out) { out += "\n# End of dump\n"; }

// Hands out the piece that the next line goes into. Callers ask again for each line, which is what
// lets a new piece begin, so a line is never split between pieces. A piece just short of
// DUMP_PIECE_SIZE still takes one more line; the extra 1024 bytes reserved are room for that, to
// spare a reallocation in the usual case.
SecureString& DumpPiece(DumpText& text)
{
    if (text.empty() || text.back().size() >= DUMP_PIECE_SIZE) {
        text.emplace_back();
        text.back().reserve(DUMP_PIECE_SIZE + 1024);
    }
    return text.back();
}

DumpFileResult WriteNewDumpFile(const fs::path& path, const DumpText& text)
{
    FILE* file = compat::CreatePrivateFile(path.string().c_str());
    // The error code is read at once, before another call can replace it.
    if (!file) return compat::LastErrorCode() == EEXIST ? DumpFileResult::EXISTS : DumpFileResult::OPEN_FAILED;
    // Unbuffered: no copy of the keys is left in a stdio buffer.
    std::setvbuf(file, nullptr, _IONBF, 0);
    bool ok = true;
    for (const SecureString& piece : text) {
        ok = ok && std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
    }
    // The flush and the close are called even after a failed write, since the stream must be
    // released, while the earlier failure is kept in ok. The sync has to follow the flush and come
    // before the close, which ends the handle.
    ok = std::fflush(file) == 0 && ok;
    ok = ok && compat::SyncFile(compat::StreamHandle(file));
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        // A partial dump would hold private keys and block the name for the next attempt, so it is
        // removed.
        std::remove(path.string().c_str());
        return DumpFileResult::WRITE_FAILED;
    }
    // Makes the new name itself durable as well as the content. Its outcome does not change the
    // result.
    compat::SyncDirectory(path.parent_path().string().c_str());
    return DumpFileResult::OK;
}

// Tells the two kinds of line apart by the first field: one that decodes as a private key is a key
// line, otherwise one that is hex is a script line. The script=1 flag is not consulted. Everything
// else, including comments, gives an empty DumpLine, which the reader passes over.
DumpLine ReadDumpLine(std::string_view line)
{
    // The order matters for lines ending in "\r\n": the '\r' is at the end only once the '\n' is
    // gone.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return {};
    const std::vector<std::string_view> fields = SplitAtSpaces(line);
    if (fields.size() < 2) return {};

    std::string first(fields[0]);
    CKey key = DecodeSecret(first);
    memory_cleanse(first.data(), first.size());
    if (key.IsValid()) {
        DumpKeyEntry entry;
        entry.key = key;
        entry.time = ParseDumpTime(std::string(fields[1]));
        for (size_t i = 2; i < fields.size(); ++i) {
            const std::string_view field = fields[i];
            // What follows the '#' is the addresses and the path. A '#' inside a label does not
            // end the loop, because that field begins with "label=".
            if (!field.empty() && field.front() == '#') break;
            if (field == "change=1" || field == "reserve=1") {
                entry.has_label = false;
            } else if (field.substr(0, 6) == "label=") {
                entry.label = DecodeDumpString(field.substr(6));
                entry.has_label = true;
            }
        }
        return entry;
    }
    if (IsHex(std::string(fields[0]))) {
        const std::vector<unsigned char> bytes = ParseHex(std::string(fields[0]));
        return DumpScriptEntry{CScript(bytes.begin(), bytes.end()), ParseDumpTime(std::string(fields[1]))};
    }
    return {};
}

// Collects each key and script once, in the order of first appearance, and returns false on a read
// error. The vectors may then already hold entries, so the caller must check the result before
// using them.
bool ReadDumpFile(FILE* file, std::vector<DumpImportKey>& keys, std::vector<DumpImportScript>& scripts,
                  const std::function<void(uint64_t)>& progress)
{
    std::map<CKeyID, size_t> key_index;
    std::map<CScript, size_t> script_index;
    const auto take = [&](std::string_view line) {
        DumpLine entry = ReadDumpLine(line);
        if (auto* key = std::get_if<DumpKeyEntry>(&entry)) {
            // The maps hold indexes, not pointers, because the vectors move their elements as they
            // grow. keys.size() is the index the new entry is about to get.
            const auto [it, added] = key_index.emplace(key->key.GetPubKey().GetID(), keys.size());
            if (added) {
                const int64_t time = key->time;
                keys.push_back({std::move(*key), time});
                return;
            }
            // A repeated key keeps the time of its first line and gathers the lowest one in
            // earliest: lines with times 500 and 300 leave entry.time at 500 and earliest at 300.
            // A later label replaces an earlier one, but a later line without a label does not
            // remove it.
            DumpImportKey& first = keys[it->second];
            first.earliest = std::min(first.earliest, key->time);
            if (key->has_label) {
                first.entry.has_label = true;
                first.entry.label = std::move(key->label);
            }
        } else if (auto* script = std::get_if<DumpScriptEntry>(&entry)) {
            const auto [it, added] = script_index.emplace(script->script, scripts.size());
            if (added) {
                const int64_t time = script->time;
                scripts.push_back({std::move(*script), time > 0 ? time : 0});
                return;
            }
            DumpImportScript& first = scripts[it->second];
            // 0 stands for unknown and must not win as the smallest time. Lines with times 0, 900
            // and 700 take earliest from 0 to 900 and then to 700.
            if (script->time > 0 && (first.earliest == 0 || script->time < first.earliest)) first.earliest = script->time;
        }
    };

    // The file holds private keys: what is read stays in secure memory.
    SecureString chunk(16 * 1024, '\0');
    // Holds the part of a line seen so far, since a line can run over the end of a chunk. If 60
    // bytes of a 100-byte line end one chunk, they wait here until the next one brings the other
    // 40.
    SecureString pending;
    bool skipping = false; // inside a line longer than MAX_DUMP_LINE
    uint64_t read_total = 0;
    while (true) {
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
        read_total += n;
        std::string_view data(chunk.data(), n);
        while (!data.empty()) {
            const size_t end = data.find('\n');
            const std::string_view piece = data.substr(0, end == std::string_view::npos ? data.size() : end + 1);
            data.remove_prefix(piece.size());
            if (!skipping) pending.append(piece.data(), piece.size());
            // An overlong line is dropped, not cut: its start is wiped and the rest is ignored up
            // to the next newline, where skipping is reset. This bounds pending at MAX_DUMP_LINE
            // plus one chunk, whatever the file holds. The newline counts towards the length.
            if (pending.size() > MAX_DUMP_LINE) {
                memory_cleanse(pending.data(), pending.size());
                pending.clear();
                skipping = true;
            }
            if (end == std::string_view::npos) break;
            if (!skipping) take(pending);
            memory_cleanse(pending.data(), pending.size());
            pending.clear();
            skipping = false;
        }
        progress(read_total);
        // A short read means the end of the file or an error; ferror at the end tells which.
        if (n < chunk.size()) break;
    }
    // The last line may lack its newline and would otherwise be lost.
    if (!skipping && !pending.empty()) take(pending);
    memory_cleanse(pending.data(), pending.size());
    memory_cleanse(chunk.data(), chunk.size());
    return std::ferror(file) == 0;
}


} // namespace wallet
