#ifndef ZELNO_SCRIPT_VERIFY_SCRIPT_H
#define ZELNO_SCRIPT_VERIFY_SCRIPT_H

#include <script/script.h>
#include <script/script_error.h>
#include <script/signature_checker.h>
#include <span.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>

// Whether one input may spend one output: the legacy scripts, P2SH, and the
// witness programs (version 0, taproot, and the post-quantum versions 2 and 3,
// which are verified beside the interpreter without running a script).

static constexpr size_t WITNESS_V0_SCRIPTHASH_SIZE = 32;
static constexpr size_t WITNESS_V0_KEYHASH_SIZE = 20;
static constexpr size_t WITNESS_V1_TAPROOT_SIZE = 32;
/** Witness versions 2 and 3: SHA-256 of the post-quantum public key. */
static constexpr size_t WITNESS_PQR_PROGRAM_SIZE = 32;

/** Taproot control block: the leaf version with the output key's parity in bit 0,
 *  the 32-byte internal key, then up to 128 merkle path nodes of 32 bytes. */
static constexpr uint8_t TAPROOT_LEAF_MASK = 0xfe;
static constexpr uint8_t TAPROOT_LEAF_TAPSCRIPT = 0xc0;
static constexpr size_t TAPROOT_CONTROL_BASE_SIZE = 33;
static constexpr size_t TAPROOT_CONTROL_NODE_SIZE = 32;
static constexpr size_t TAPROOT_CONTROL_MAX_NODE_COUNT = 128;
static constexpr size_t TAPROOT_CONTROL_MAX_SIZE =
    TAPROOT_CONTROL_BASE_SIZE + TAPROOT_CONTROL_NODE_SIZE * TAPROOT_CONTROL_MAX_NODE_COUNT;

/** First byte of a taproot annex (the last witness element, when there are two or more). */
static constexpr unsigned char ANNEX_TAG = 0x50;

/** Added to the witness size to form a tapscript's signature budget. */
static constexpr int64_t VALIDATION_WEIGHT_OFFSET = 50;

/** The tapleaf hash: tagged "TapLeaf" over the leaf version byte and the script
 *  with its CompactSize length. */
uint256 ComputeTapleafHash(uint8_t leaf_version, Span<const unsigned char> script);

/** The hash of a script-tree node from its two 32-byte children: tagged
 *  "TapBranch" over both, bytewise smaller first. */
uint256 ComputeTapbranchHash(Span<const unsigned char> a, Span<const unsigned char> b);

/** The merkle root a control block's path leads to from tapleaf_hash: each step is
 *  the branch hash of the current hash and the next node. A control block of 33
 *  bytes or fewer has no path. */
uint256 ComputeTaprootMerkleRoot(Span<const unsigned char> control, const uint256& tapleaf_hash);

/** Whether scriptSig (with witness, which may be null for none) satisfies
 *  scriptPubKey under flags, with signatures and lock times asked of checker. On
 *  true *serror is SCRIPT_ERR_OK, on false the reason. SCRIPT_VERIFY_WITNESS and
 *  SCRIPT_VERIFY_CLEANSTACK require SCRIPT_VERIFY_P2SH, and CLEANSTACK also
 *  requires WITNESS: other combinations are a fatal assertion. Re-entrant and
 *  safe to call from several threads with their own checkers. */
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CScriptWitness* witness,
                  unsigned int flags, const BaseSignatureChecker& checker, ScriptError* serror = nullptr);

/** Signature operations a spend of scriptPubKey adds through its witness: 1 for a
 *  version 0 key hash, the accurate count of the witness script for a version 0
 *  script hash (also when wrapped in P2SH), 0 for everything else, taproot and the
 *  post-quantum versions included, and 0 without SCRIPT_VERIFY_WITNESS (which
 *  requires SCRIPT_VERIFY_P2SH, asserted). witness may be null. */
size_t CountWitnessSigOps(const CScript& scriptSig, const CScript& scriptPubKey, const CScriptWitness* witness,
                          unsigned int flags);

#endif // ZELNO_SCRIPT_VERIFY_SCRIPT_H
