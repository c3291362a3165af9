#ifndef ZELNO_CORE_IO_H
#define ZELNO_CORE_IO_H

// The node's text codec for transactions, blocks, scripts and amounts: hex and
// script assembly in, hex, assembly and JSON out. Pure functions of their
// arguments (and of the selected network's address encoding); safe on any
// thread. Decoders report failure by returning false; the value parsers used by
// RPC throw std::runtime_error with a fixed text.

#include <consensus/amount.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <uint256.h>
#include <undo.h>

#include <univalue.h>

#include <string>
#include <vector>

// --- Reading ---

/** Reads a transaction from hex. When both the witness and the no-witness
 *  reading (each as allowed by the flags) consume every byte, the one whose
 *  scripts pass the sanity check (valid operations, at most 10,000 bytes) wins;
 *  if both or neither pass, the witness reading does. tx is replaced only on
 *  success. */
bool DecodeHexTx(CMutableTransaction& tx, const std::string& hex_tx, bool try_no_witness = false,
                 bool try_witness = true);
/** Reads the first 80 bytes as a header; later bytes are ignored. */
bool DecodeHexBlockHeader(CBlockHeader& header, const std::string& hex_header);
/** Reads a whole block; bytes after it are ignored. After false, block may hold
 *  a partial read. */
bool DecodeHexBlk(CBlock& block, const std::string& hex_block);
/** Exactly 64 hex digits in display order; hash is untouched on false. */
bool ParseHashStr(const std::string& text, uint256& hash);
/** The bytes of a hex JSON string; throws "<name> must be hexadecimal string (not '...')". */
std::vector<unsigned char> ParseHexUV(const UniValue& v, const std::string& name);
/** A signature-hash name ("ALL", "NONE|ANYONECANPAY", ...; null is ALL); throws
 *  "<name> is not a valid sighash parameter." for any other name. */
int ParseSighashString(const UniValue& sighash);
/** A script in the assembly form FormatScript writes (numbers, 0x raw bytes,
 *  'quoted' pushes, opcode names with or without OP_); throws
 *  "script parse error: ..." at the first bad word. */
CScript ParseScript(const std::string& text);

// --- Writing ---

/** The amount as an exact JSON number with eight decimals. */
UniValue ValueFromAmount(CAmount amount);
/** The name of a signature-hash byte, or "" when it has none. */
std::string SighashToStr(unsigned char sighash_type);
/** Assembly text; with attempt_sighash_decode, signatures in spendable scripts
 *  show their hash type by name. A truncated push ends the text in "[error]". */
std::string ScriptToAsmStr(const CScript& script, bool attempt_sighash_decode = false);
/** Compact text that ParseScript reads back into the same script. */
std::string FormatScript(const CScript& script);
/** Appends "asm", "hex", "type" and (when allowed) "address" to out. */
void ScriptToUniv(const CScript& script, UniValue& out, bool include_address);
/** Appends "asm", ["hex"], ["address"], "type", ["addresses", "reqSigs"] to out. */
void ScriptPubKeyToUniv(const CScript& script, UniValue& out, bool include_hex, bool include_addresses);
/** Hex of the transaction serialized at the protocol version OR serialize_flags. */
std::string EncodeHexTx(const CTransaction& tx, int serialize_flags = 0);
/** Appends the transaction object's members to out; undo, when given, holds one
 *  coin per input and adds "fee" (outside the money range: NonFatalCheckError). */
void TxToUniv(const CTransaction& tx, const uint256& block_hash, bool include_addresses, UniValue& out,
              bool include_hex = true, int serialize_flags = 0, const CTxUndo* undo = nullptr);

#endif // ZELNO_CORE_IO_H
