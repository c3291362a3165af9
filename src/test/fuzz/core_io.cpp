#include <core_io.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <util/strencodings.h>

#include <test/fuzz/fuzz.h>

#include <univalue.h>

#include <cassert>
#include <stdexcept>
#include <string>

// The text codec on arbitrary text: the hex decoders never throw, whatever they
// accept renders and encodes back, and every script FormatScript writes parses
// back into the same bytes.

namespace {

void InitCoreIo() { SelectParams(CBaseChainParams::REGTEST); }

void DecodeAll(const std::string& text)
{
    for (const bool no_witness : {false, true}) {
        for (const bool witness : {false, true}) {
            CMutableTransaction tx;
            if (DecodeHexTx(tx, text, no_witness, witness)) {
                const CTransaction ctx(tx);
                UniValue out(UniValue::VOBJ);
                TxToUniv(ctx, uint256(), true, out);
                assert(out.exists("txid"));
            }
        }
    }
    CBlock block;
    if (DecodeHexBlk(block, text)) {
        for (const auto& tx : block.vTransactions) (void)EncodeHexTx(*tx);
    }
    CBlockHeader header;
    if (DecodeHexBlockHeader(header, text)) (void)header.GetHash();
    uint256 hash;
    if (ParseHashStr(text, hash)) assert(text.size() == 64);
}

} // namespace

// The bytes both as text and as the hex of binary data, so the readers see
// structure too.
FUZZ_TARGET_INIT(core_io_decode_hex, InitCoreIo)
{
    DecodeAll(std::string(buffer.begin(), buffer.end()));
    DecodeAll(HexStr(Span<const unsigned char>(buffer.data(), buffer.size())));
}

FUZZ_TARGET_INIT(core_io_script, InitCoreIo)
{
    const CScript script(buffer.data(), buffer.data() + buffer.size());
    (void)ScriptToAsmStr(script, true);
    UniValue a(UniValue::VOBJ), b(UniValue::VOBJ);
    ScriptPubKeyToUniv(script, a, true, true);
    ScriptToUniv(script, b, true);
    const std::string text = FormatScript(script);
    assert(ParseScript(text) == script);
    // And the bytes as assembly input: a script or one of the parser's errors.
    try {
        (void)ParseScript(std::string(buffer.begin(), buffer.end()));
    } catch (const std::runtime_error&) {
    }
}
