/*
 * Turns hex and script text into transactions, blocks, hashes and scripts. The hex decoders share
 * one path: test the digits, convert them to bytes, deserialize from a stream and turn any stream
 * exception into false. DecodeHexTx adds a choice between two encodings, made by ReadWholeTx,
 * which demands that all bytes be used, and CheckTxScriptsSanity, which judges the result.
 * ParseScript works word by word and tries a number, raw hex, a quoted string and an opcode name
 * in that order.
 */
#include <core_io.h>

#include <script/scriptnum.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

/** The opcode names the assembly parser knows: OP_RESERVED and OP_NOP..OP_NOP10,
 *  each with and without the OP_ prefix. Push opcodes are written as numbers or
 *  data, never by name. */
const std::map<std::string, opcodetype>& OpNames()
{
    // Built once, on the first call, and only read afterwards; the language makes this
    // initialization thread-safe.
    static const std::map<std::string, opcodetype> names = [] {
        std::map<std::string, opcodetype> m;
        for (unsigned int op = 0; op <= MAX_OPCODE; ++op) {
            // Opcodes below OP_NOP are pushes and small numbers, which the parser takes in other
            // forms; OP_RESERVED lies among them but has no other spelling than its name.
            if (op < OP_NOP && op != OP_RESERVED) continue;
            const std::string name = GetOpName(static_cast<opcodetype>(op));
            if (name == "OP_UNKNOWN") continue;
            m[name] = static_cast<opcodetype>(op);
            // OP_DUP, for example, is found both as "OP_DUP" and as "DUP".
            if (name.compare(0, 3, "OP_") == 0) m[name.substr(3)] = static_cast<opcodetype>(op);
        }
        return m;
    }();
    return names;
}

// Accepts an optional minus sign and at least one digit. A lone "-", an empty word and "+5" are
// refused; leading zeros are allowed.
bool IsDecimalWord(const std::string& w)
{
    const size_t digits_from = (!w.empty() && w[0] == '-') ? 1 : 0;
    return w.size() > digits_from &&
           std::all_of(w.begin() + digits_from, w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/** A decimal word as a signed 64-bit value, saturating at the type's ends. */
int64_t SaturatingDecimal(const std::string& w)
{
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), value);
    // IsDecimalWord has already vetted the characters, so range is the only way to fail. The
    // saturated value still lies outside the limits of ParseScript, so a huge number is reported
    // as out of range there.
    if (ec == std::errc::result_out_of_range) {
        return w[0] == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return value;
}

/** True when every script of tx has valid operations and fits the size limit. */
bool CheckTxScriptsSanity(const CMutableTransaction& tx)
{
    const auto sane = [](const CScript& s) { return s.HasValidOps() && s.size() <= MAX_SCRIPT_SIZE; };
    // The scriptSig of a coinbase holds free-form bytes that need not decode as operations, so
    // only its outputs are judged.
    if (!CTransaction(tx).IsCoinBase()) {
        for (const CTxIn& in : tx.vin) {
            if (!sane(in.scriptSig)) return false;
        }
    }
    for (const CTxOut& out : tx.vout) {
        if (!sane(out.scriptPubKey)) return false;
    }
    return true;
}

/** One complete reading of bytes at version, or nothing. */
std::optional<CMutableTransaction> ReadWholeTx(const std::vector<unsigned char>& bytes, int version)
{
    CDataStream stream(bytes, SER_NETWORK, version);
    CMutableTransaction tx;
    try {
        stream >> tx;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Leftover bytes mean that the data was not written in this encoding, so the reading is
    // discarded even though it parsed.
    if (!stream.empty()) return std::nullopt;
    return tx;
}

} // namespace

bool DecodeHexTx(CMutableTransaction& tx, const std::string& hex_tx, bool try_no_witness, bool try_witness)
{
    if (!IsHex(hex_tx)) return false;
    const std::vector<unsigned char> bytes = ParseHex(hex_tx);

    std::optional<CMutableTransaction> with_witness;
    if (try_witness) {
        with_witness = ReadWholeTx(bytes, PROTOCOL_VERSION);
        if (with_witness && CheckTxScriptsSanity(*with_witness)) {
            // Each reading lives in its own local object and is moved into tx only when chosen, so
            // a failed call leaves tx alone.
            tx = std::move(*with_witness);
            return true;
        }
    }
    std::optional<CMutableTransaction> without_witness;
    // The same bytes can parse both ways: an empty input list is encoded as 00, which the witness
    // format takes as its marker. Script sanity then decides which reading is believed.
    if (try_no_witness) {
        without_witness = ReadWholeTx(bytes, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
        if (without_witness && CheckTxScriptsSanity(*without_witness)) {
            tx = std::move(*without_witness);
            return true;
        }
    }
    // Neither reading is sane: the witness one wins.
    if (with_witness) {
        tx = std::move(*with_witness);
        return true;
    }
    // Reached when the witness reading was disabled or failed; the scripts did not pass the sanity
    // check, but the bytes were fully consumed.
    if (without_witness) {
        tx = std::move(*without_witness);
        return true;
    }
    return false;
}

bool DecodeHexBlockHeader(CBlockHeader& header, const std::string& hex_header)
{
    if (!IsHex(hex_header)) return false;
    const std::vector<unsigned char> bytes = ParseHex(hex_header);
    CDataStream stream(bytes, SER_NETWORK, PROTOCOL_VERSION);
    try {
        // Unlike ReadWholeTx, this reads straight into the caller's object, so a failure midway
        // can leave it partly overwritten.
        stream >> header;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool DecodeHexBlk(CBlock& block, const std::string& hex_block)
{
    if (!IsHex(hex_block)) return false;
    const std::vector<unsigned char> bytes = ParseHex(hex_block);
    CDataStream stream(bytes, SER_NETWORK, PROTOCOL_VERSION);
    try {
        stream >> block;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ParseHashStr(const std::string& text, uint256& hash)
{
    if (text.size() != 64 || !IsHex(text)) return false;
    hash.SetHex(text);
    return true;
}

std::vector<unsigned char> ParseHexUV(const UniValue& v, const std::string& name)
{
    // A value that is not a string becomes empty text here, because get_str would throw an error
    // of its own that does not mention name.
    const std::string text = v.isStr() ? v.get_str() : std::string{};
    if (!IsHex(text)) throw std::runtime_error(name + " must be hexadecimal string (not '" + text + "')");
    return ParseHex(text);
}

int ParseSighashString(const UniValue& sighash)
{
    if (sighash.isNull()) return 1;
    // The ANYONECANPAY variants add 0x80 to the base type, so SINGLE, 0x03, becomes 0x83. Names
    // must match exactly, including case and the order of the two parts.
    static const std::map<std::string, int> map_sighash_values = {
        {"DEFAULT", 0x00}, {"ALL", 0x01}, {"NONE", 0x02}, {"SINGLE", 0x03},
        {"ALL|ANYONECANPAY", 0x81}, {"NONE|ANYONECANPAY", 0x82}, {"SINGLE|ANYONECANPAY", 0x83},
    };
    const std::string& name = sighash.get_str();
    const auto it = map_sighash_values.find(name);
    if (it == map_sighash_values.end()) throw std::runtime_error(name + " is not a valid sighash parameter.");
    return it->second;
}

CScript ParseScript(const std::string& text)
{
    CScript result;
    size_t pos = 0;
    const auto is_sep = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (pos < text.size()) {
        if (is_sep(text[pos])) {
            ++pos;
            continue;
        }
        // Words are split before quotes are looked at, so quoted text cannot contain a separator:
        // 'a b' becomes two words, and the first fails as an unknown opcode.
        size_t end = pos;
        while (end < text.size() && !is_sep(text[end])) ++end;
        const std::string w = text.substr(pos, end - pos);
        pos = end;

        if (IsDecimalWord(w)) {
            const int64_t n = SaturatingDecimal(w);
            // Both ends are allowed: 4294967295 passes and 4294967296 throws.
            if (n > int64_t{0xffffffff} || n < -1 * int64_t{0xffffffff}) {
                throw std::runtime_error("script parse error: decimal numeric value only allowed in the range -0xFFFFFFFF...0xFFFFFFFF");
            }
            result << n;
        } else if (w.size() > 2 && w.compare(0, 2, "0x") == 0 && IsHex(w.substr(2))) {
            const std::vector<unsigned char> raw = ParseHex(w.substr(2));
            // Raw bytes are appended without a push opcode, so the text must supply it: 0x02
            // 0xabcd yields the bytes 02 ab cd, a push of two bytes.
            result.insert(result.end(), raw.begin(), raw.end());
        } else if (w.size() >= 2 && w.front() == '\'' && w.back() == '\'') {
            // Here the stream operator adds the push opcode, so 'ab' becomes a push of the two
            // characters. The size test keeps a lone quote, which is both first and last
            // character, out of this branch.
            result << std::vector<unsigned char>(w.begin() + 1, w.end() - 1);
        } else {
            const auto& names = OpNames();
            const auto it = names.find(w);
            if (it == names.end()) throw std::runtime_error("script parse error: unknown opcode");
            result << it->second;
        }
    }
    return result;
}
