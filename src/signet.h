#ifndef ZELNO_SIGNET_H
#define ZELNO_SIGNET_H

// Signet block solutions. On signet a block is valid only when its signer has
// satisfied the network's challenge script, as if spending an output locked by it.
// The solution (a scriptSig and a witness stack) sits in the coinbase's witness
// commitment output, after a tagged push; what it signs covers the header's
// version, parent and time and every transaction with the solution taken out, but
// not the difficulty bits or the nonce, so a signed block can still be mined.

#include <consensus/params.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/verify_flags.h>

#include <cstdint>
#include <optional>

/** The 4 bytes that open the solution's push inside the witness commitment script. */
static constexpr uint8_t SIGNET_SOLUTION_TAG[4] = {0xec, 0xc7, 0xda, 0xa2};

/** The rules a solution is verified under (0x815). The post-quantum witness versions
 *  are not among them: a challenge cannot require them. */
static constexpr unsigned int SIGNET_SCRIPT_VERIFY_FLAGS =
    SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_DERSIG | SCRIPT_VERIFY_NULLDUMMY | SCRIPT_VERIFY_WITNESS;

/** The two virtual transactions of one block, never broadcast or stored.
 *
 *  challenge_tx: version 0, lock time 0, one input spending the null outpoint with
 *  sequence 0 and the 74-byte scriptSig OP_0, push of the 72-byte block data
 *  (version, previous hash, signet merkle root, time; little-endian); one output of
 *  value 0 locked by the challenge.
 *
 *  solution_tx: version 0, lock time 0, one input spending output 0 of challenge_tx
 *  with sequence 0 and the solution's scriptSig and witness (both empty when the
 *  block carries none); one output of value 0 with the script OP_RETURN.
 *
 *  A signer signs input 0 of solution_tx as the spend of challenge_tx's output. */
class SignetTxs
{
public:
    const CTransaction challenge_tx;
    const CTransaction solution_tx;

    /** The pair for block under challenge. Empty when the block has no
     *  transactions, its coinbase has no witness commitment output, or the solution
     *  does not parse (truncated, an oversized length, or bytes left after the
     *  witness stack). Without a tagged push the solution is empty, which passes
     *  only a challenge that needs no signature. block is not changed. */
    static std::optional<SignetTxs> Create(const CBlock& block, const CScript& challenge);

private:
    SignetTxs(const CMutableTransaction& challenge, const CMutableTransaction& solution)
        : challenge_tx(challenge), solution_tx(solution) {}
};

/** Whether block carries a valid solution to params' signet challenge; the genesis
 *  block always passes. A false answer logs, under the "validation" category,
 *  whether the solution failed to parse or to verify. Pure and thread-safe; the
 *  caller holds the elliptic-curve verification handle. */
bool CheckSignetBlockSolution(const CBlock& block, const Consensus::Params& params);

#endif // ZELNO_SIGNET_H
