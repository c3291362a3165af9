#ifndef ZELNO_COMPRESSOR_H
#define ZELNO_COMPRESSOR_H

#include <consensus/amount.h>
#include <prevector.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <serialize.h>
#include <span.h>

#include <cstdint>
#include <ios>

// The compact stored form of outputs, shared by the coins database, the undo
// records and coin snapshots. Six common script shapes shrink to a code byte and
// a 20- or 32-byte payload; every other script (witness programs of any version
// included) is stored whole. Rebuilding a compressed pay-to-public-key script with
// an uncompressed key needs the verification context (an ECCVerifyHandle).

/** A special script code followed by its payload: at most 33 bytes. */
using CompressedScript = prevector<33, unsigned char>;

/** True, with out set to the code byte and payload, when script is P2PKH (code 0),
 *  P2SH (1), P2PK with a compressed key (2, 3; the key is not checked) or P2PK with
 *  an uncompressed key on the curve (4, 5: the parity of y); otherwise false and out
 *  untouched. */
bool CompressScript(const CScript& script, CompressedScript& out);

/** Payload bytes of special code nSize: 20 for codes 0 and 1, 32 for 2 to 5, else 0. */
unsigned int GetSpecialScriptSize(unsigned int nSize);

/** Rebuilds the script of special code nSize from its payload. False, with script
 *  unchanged, for a code above 5 or a code 4/5 payload that is no curve point. */
bool DecompressScript(CScript& script, unsigned int nSize, const CompressedScript& in);

/** A code that is small for round amounts: trailing decimal zeros (at most nine)
 *  go into the last digit of the code. 0 maps to 0. Inverted by DecompressAmount
 *  for every amount from 0 to MAX_MONEY. */
uint64_t CompressAmount(uint64_t nAmount);

/** The inverse of CompressAmount. */
uint64_t DecompressAmount(uint64_t nAmount);

/** A script as one VARINT n and bytes: n < 6 is a special code followed by its
 *  payload; otherwise n - 6 is the length of the raw script that follows. Reading a
 *  raw length above MAX_SCRIPT_SIZE skips the bytes and yields the unspendable
 *  script OP_RETURN. A special payload that does not rebuild a script fails with
 *  std::ios_base::failure "Compressed script does not decompress", so a damaged
 *  record never reads as an empty (anyone-can-spend) script. */
struct ScriptCompression {
    static constexpr unsigned int nSpecialScripts = 6;

    template <typename Stream>
    void Ser(Stream& s, const CScript& script)
    {
        CompressedScript compr;
        if (CompressScript(script, compr)) {
            s << Span<const unsigned char>(compr.data(), compr.size());
            return;
        }
        const unsigned int nSize = script.size() + nSpecialScripts;
        s << VARINT(nSize);
        s << Span<const unsigned char>(script.data(), script.size());
    }

    template <typename Stream>
    void Unser(Stream& s, CScript& script)
    {
        unsigned int nSize = 0;
        s >> VARINT(nSize);
        if (nSize < nSpecialScripts) {
            CompressedScript vch(GetSpecialScriptSize(nSize), 0x00);
            s >> Span<unsigned char>(vch.data(), vch.size());
            if (!DecompressScript(script, nSize, vch)) {
                throw std::ios_base::failure("Compressed script does not decompress");
            }
            return;
        }
        nSize -= nSpecialScripts;
        if (nSize > MAX_SCRIPT_SIZE) {
            // Never loaded: the coin could not be spent anyway.
            script = CScript() << OP_RETURN;
            s.ignore(nSize);
        } else {
            script.resize(nSize);
            s >> Span<unsigned char>(script.data(), script.size());
        }
    }
};

/** An amount as VARINT(CompressAmount(value)). */
struct AmountCompression {
    template <typename Stream, typename I>
    void Ser(Stream& s, I val)
    {
        s << VARINT(CompressAmount(static_cast<uint64_t>(val)));
    }
    template <typename Stream, typename I>
    void Unser(Stream& s, I& val)
    {
        uint64_t v = 0;
        s >> VARINT(v);
        val = static_cast<I>(DecompressAmount(v));
    }
};

/** An output as its compressed amount followed by its compressed script. */
struct TxOutCompression {
    template <typename Stream>
    void Ser(Stream& s, const CTxOut& out)
    {
        s << Using<AmountCompression>(out.nValue) << Using<ScriptCompression>(out.scriptPubKey);
    }
    template <typename Stream>
    void Unser(Stream& s, CTxOut& out)
    {
        s >> Using<AmountCompression>(out.nValue) >> Using<ScriptCompression>(out.scriptPubKey);
    }
};

#endif // ZELNO_COMPRESSOR_H
