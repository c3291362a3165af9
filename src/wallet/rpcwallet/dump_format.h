#ifndef ZELNO_WALLET_RPCWALLET_DUMP_FORMAT_H
#define ZELNO_WALLET_RPCWALLET_DUMP_FORMAT_H

// The wallet dump file: a text file a person can read, holding a legacy wallet's
// secp256k1 private keys (each with its birth time and one label or role flag)
// and its redeem scripts. dumpwallet writes it and importwallet reads it
// (rpcwallet/dump.cpp); nothing else does. This file has the format alone: the
// lines the writer appends, in the order the writer must call for them, and what
// the reader takes from one line. Lines end in "\n"; fields are separated by one
// space and no field the writer makes holds one.
//
// The text being written holds private keys: it is kept in secure memory (as
// DumpText, many pieces), and a line handed to the reader is the caller's to wipe.

#include <fs.h>
#include <key.h>
#include <script/script.h>
#include <support/allocators/secure.h>
#include <uint256.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wallet {

/** Every byte but 0x21..0x7F (other than "%") as "%" and two lowercase hex digits. */
std::string EncodeDumpString(std::string_view text);
/** Each "%" with two characters after it and those two characters become one byte
 *  (hex digits of either case give their value; other characters give what the
 *  nibble arithmetic yields); everything else is copied. Never fails. */
std::string DecodeDumpString(std::string_view text);

/** A dump time: ISO 8601 in UTC, empty when the calendar cannot show it. */
std::string FormatDumpTime(int64_t time);
/** 0 for a text that does not parse and for times before 1970. */
int64_t ParseDumpTime(const std::string& text);

/** What the header says about where the wallet stood. */
struct DumpHeader {
    std::string client_version;
    int64_t created{0};
    int best_height{0};
    uint256 best_hash;
    int64_t best_time{0};
};

/** The header comment lines (the last says post-quantum keys are left out), the
 *  blank line, and the master key comment with its blank line when master_key is
 *  not empty. */
void AppendDumpHeader(SecureString& out, const DumpHeader& header, const SecureString& master_key);
/** One key line: the key in wallet import format, its birth time, flag (such as
 *  "label=" + EncodeDumpString(label), "hdseed=1", "reserve=1"), "#",
 *  "addr=" + addresses (comma-separated) and, when not empty, "hdkeypath=" + path. */
void AppendDumpKeyLine(SecureString& out, const CKey& key, int64_t birth, const std::string& flag,
                       const std::string& addresses, const std::string& hd_keypath);
/** The blank line between the key lines and the script lines. */
void AppendDumpKeysEnd(SecureString& out);
/** One script line; a script without a recorded time gets the time field "0". */
void AppendDumpScriptLine(SecureString& out, const CScript& script, std::optional<int64_t> time,
                          const std::string& address);
/** The blank line and the footer "# End of dump". */
void AppendDumpFooter(SecureString& out);

/** The text of a dump in pieces of secure memory: one allocation of the locked
 *  pool holds at most one arena, far less than the dump of a large wallet. */
using DumpText = std::vector<SecureString>;
/** The piece of text to append the next line to: the last one, or a new one when
 *  the last holds DUMP_PIECE_SIZE bytes or more. */
SecureString& DumpPiece(DumpText& text);
inline constexpr size_t DUMP_PIECE_SIZE = 64 * 1024;

/** How writing a new dump file ended. */
enum class DumpFileResult { OK, EXISTS, OPEN_FAILED, WRITE_FAILED };
/** Creates path, which must not exist (nothing is followed or replaced), owner-only,
 *  writes text, flushes it to disk and closes it, each step checked; a failure
 *  after the file was made removes it again. */
DumpFileResult WriteNewDumpFile(const fs::path& path, const DumpText& text);
inline DumpFileResult WriteNewDumpFile(const fs::path& path, const SecureString& text)
{
    return WriteNewDumpFile(path, DumpText{text});
}

/** A key line as read: label applies only when has_label. */
struct DumpKeyEntry {
    CKey key;
    int64_t time{0};
    bool has_label{true};
    std::string label;
};
/** A script line as read. */
struct DumpScriptEntry {
    CScript script;
    int64_t time{0};
};
using DumpLine = std::variant<std::monostate, DumpKeyEntry, DumpScriptEntry>;

/** One line of a dump file, without or with its line end (a trailing "\r" is
 *  dropped too, so files with CR LF ends read alike): a key entry when the first
 *  field is a private key of this network, a script entry when it is hex, nothing
 *  for a comment, an empty line, a line of fewer than two fields and any other
 *  line. Never fails. */
DumpLine ReadDumpLine(std::string_view line);

/** The longest line ReadDumpFile looks at; a key or script line is far shorter.
 *  Longer lines are skipped, so the text in hand fits one arena of secure memory. */
inline constexpr size_t MAX_DUMP_LINE = 64 * 1024;

/** A key of a dump file, each key once. */
struct DumpImportKey {
    DumpKeyEntry entry;  //!< the first copy's key and time, the last copy's label
    int64_t earliest{0}; //!< the earliest time of any copy
};
/** A script of a dump file, each script once. */
struct DumpImportScript {
    DumpScriptEntry entry; //!< the first copy
    int64_t earliest{0};   //!< the earliest time above 0 of any copy, or 0
};

/** Reads the lines of an open dump file (ReadDumpLine, one line at a time) into
 *  keys and scripts in file order, each key (by key id) and each script once, so
 *  that an import handles each once: a later copy of a key only lowers its
 *  earliest time and may set its label (the last label given holds, as importing
 *  every copy would leave it); a later copy of a script only lowers its earliest
 *  time. What is read stays in secure memory and is wiped. progress gets the
 *  number of bytes read so far, after each block. False when a read failed. */
bool ReadDumpFile(FILE* file, std::vector<DumpImportKey>& keys, std::vector<DumpImportScript>& scripts,
                  const std::function<void(uint64_t)>& progress);

} // namespace wallet

#endif // ZELNO_WALLET_RPCWALLET_DUMP_FORMAT_H
