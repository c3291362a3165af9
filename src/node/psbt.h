#ifndef ZELNO_NODE_PSBT_H
#define ZELNO_NODE_PSBT_H

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <psbt.h>
#include <uint256.h>

#include <optional>
#include <string>
#include <vector>

// What a PSBT still needs, found without any keys: per input whether its spent
// output is known, whether it is final, which role acts next and what it lacks;
// for the whole PSBT the next role and, when every spent output is known, the fee
// and an estimate of the finished transaction's size and fee rate.

struct PSBTInputAnalysis {
    bool has_utxo{false}; //!< the spent output is known
    bool is_final{false}; //!< final scriptSig or witness, spent output known
    PSBTRole next{PSBTRole::CREATOR};
    std::vector<CKeyID> missing_pubkeys;
    std::vector<CKeyID> missing_sigs;
    uint160 missing_redeem_script;  //!< Hash160 of a needed redeem script; zero when none
    uint256 missing_witness_script; //!< SHA-256 of a needed witness script; zero when none
};

struct PSBTAnalysis {
    std::optional<size_t> estimated_vsize;
    std::optional<CFeeRate> estimated_feerate;
    std::optional<CAmount> fee; //!< may be negative
    std::vector<PSBTInputAnalysis> inputs;
    /** The smallest next role of the inputs; CREATOR only for an invalid PSBT. */
    PSBTRole next{PSBTRole::CREATOR};
    /** Empty, or why the PSBT is invalid. */
    std::string error;

    /** Drops every result and records why. */
    void SetInvalid(std::string err_msg);
};

/** Analyses its own copy of psbt, which must hold its transaction. Never throws
 *  for an inconsistent PSBT: error says what is wrong. */
PSBTAnalysis AnalyzePSBT(PartiallySignedTransaction psbt);

#endif // ZELNO_NODE_PSBT_H
