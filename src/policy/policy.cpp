#include <policy/policy.h>

#include <coins.h>
#include <consensus/validation.h>
#include <policy/settings.h>
#include <primitives/transaction.h>
#include <script/interpreter.h>
#include <script/script.h>
#include <script/signature_checker.h>
#include <script/verify_script.h>
#include <serialize.h>
#include <version.h>

#include <algorithm>
#include <vector>

CAmount GetDustThreshold(const CTxOut& txout, const CFeeRate& dustRelayFeeIn)
{
    // Spending the output costs an input: outpoint 32 + 4, scriptSig length 1, a
    // signature and a key of about 107 bytes, and the sequence 4; for a witness
    // program (any version) the 107 bytes sit in the witness at a quarter weight.
    if (txout.scriptPubKey.IsUnspendable()) return 0;
    size_t nSize = SerializedSize(txout, PROTOCOL_VERSION);
    int witnessversion = 0;
    std::vector<unsigned char> witnessprogram;
    if (txout.scriptPubKey.IsWitnessProgram(witnessversion, witnessprogram)) {
        nSize += (32 + 4 + 1 + (107 / WITNESS_SCALE_FACTOR) + 4);
    } else {
        nSize += (32 + 4 + 1 + 107 + 4);
    }
    return dustRelayFeeIn.GetFee(static_cast<uint32_t>(nSize));
}

bool IsDust(const CTxOut& txout, const CFeeRate& dustRelayFeeIn)
{
    return txout.nValue < GetDustThreshold(txout, dustRelayFeeIn);
}

bool IsStandard(const CScript& scriptPubKey, TxoutType& whichType)
{
    std::vector<std::vector<unsigned char>> vSolutions;
    whichType = Solver(scriptPubKey, vSolutions);
    if (whichType == TxoutType::NONSTANDARD) return false;
    if (whichType == TxoutType::MULTISIG) {
        const unsigned char m = vSolutions.front()[0];
        const unsigned char n = vSolutions.back()[0];
        // Up to 3-of-3: larger bare multisig outputs bloat the coins set.
        if (n < 1 || n > 3) return false;
        if (m < 1 || m > n) return false;
    } else if (whichType == TxoutType::NULL_DATA) {
        if (!fAcceptDatacarrier || scriptPubKey.size() > nMaxDatacarrierBytes) return false;
    }
    return true;
}

namespace {

/** A witness version 2 or 3 program of another length than 32 bytes: the
 *  post-quantum rules refuse every spend of it, so what it is paid is burnt. */
bool IsWrongLengthPQRProgram(const CScript& script)
{
    int version = 0;
    std::vector<unsigned char> program;
    return script.IsWitnessProgram(version, program) && (version == 2 || version == 3) &&
           program.size() != WITNESS_PQR_PROGRAM_SIZE;
}

} // namespace

bool IsStandardTx(const CTransaction& tx, bool permit_bare_multisig, const CFeeRate& dust_relay_fee, std::string& reason)
{
    if (tx.nVersion > TX_MAX_STANDARD_VERSION || tx.nVersion < 1) {
        reason = "version";
        return false;
    }
    // Bounding the weight bounds the work of checking and relaying one transaction.
    if (GetTransactionWeight(tx) > MAX_STANDARD_TX_WEIGHT) {
        reason = "tx-size";
        return false;
    }
    for (const CTxIn& txin : tx.vin) {
        if (txin.scriptSig.size() > MAX_STANDARD_SCRIPTSIG_SIZE) {
            reason = "scriptsig-size";
            return false;
        }
        if (!txin.scriptSig.IsPushOnly()) {
            reason = "scriptsig-not-pushonly";
            return false;
        }
    }
    unsigned int nDataOut = 0;
    TxoutType whichType;
    for (const CTxOut& txout : tx.vout) {
        if (!IsStandard(txout.scriptPubKey, whichType)) {
            reason = "scriptpubkey";
            return false;
        }
        if (whichType == TxoutType::WITNESS_UNKNOWN && IsWrongLengthPQRProgram(txout.scriptPubKey)) {
            reason = "pqr-program-wrong-length";
            return false;
        }
        if (whichType == TxoutType::NULL_DATA) {
            nDataOut++;
        } else if (whichType == TxoutType::MULTISIG && !permit_bare_multisig) {
            reason = "bare-multisig";
            return false;
        } else if (IsDust(txout, dust_relay_fee)) {
            reason = "dust";
            return false;
        }
    }
    if (nDataOut > 1) {
        reason = "multi-op-return";
        return false;
    }
    return true;
}

namespace {

/** The stack a scriptSig leaves when run alone (no signature can pass); false when
 *  it fails to run or leaves nothing. */
bool RedeemScriptOf(const CScript& scriptSig, CScript& redeem)
{
    std::vector<std::vector<unsigned char>> stack;
    if (!EvalScript(stack, scriptSig, SCRIPT_VERIFY_NONE, BaseSignatureChecker(), SigVersion::BASE)) return false;
    if (stack.empty()) return false;
    redeem = CScript(stack.back().begin(), stack.back().end());
    return true;
}

/** The output an input spends; the caller has loaded every input's coin. */
const CTxOut& SpentOutput(const CCoinsViewCache& view, const CTxIn& txin)
{
    const Coin& coin = view.AccessCoin(txin.prevout);
    assert(!coin.IsSpent());
    return coin.out;
}

} // namespace

bool AreInputsStandard(const CTransaction& tx, const CCoinsViewCache& mapInputs, bool taproot_active)
{
    if (tx.IsCoinBase()) return true;
    for (const CTxIn& txin : tx.vin) {
        const CTxOut& prev = SpentOutput(mapInputs, txin);
        std::vector<std::vector<unsigned char>> vSolutions;
        const TxoutType whichType = Solver(prev.scriptPubKey, vSolutions);
        if (whichType == TxoutType::NONSTANDARD || whichType == TxoutType::WITNESS_UNKNOWN) {
            // Unknown witness programs are left for future rules to give meaning to.
            return false;
        } else if (whichType == TxoutType::SCRIPTHASH) {
            CScript redeem;
            if (!RedeemScriptOf(txin.scriptSig, redeem)) return false;
            // Version 2 and 3 programs under P2SH carry no signature check at all.
            if (!IsP2SHWrappable(redeem)) return false;
            if (redeem.GetSigOpCount(true) > MAX_P2SH_SIGOPS) return false;
        } else if (whichType == TxoutType::WITNESS_V1_TAPROOT) {
            if (!taproot_active) return false;
        }
    }
    return true;
}

bool IsWitnessStandard(const CTransaction& tx, const CCoinsViewCache& mapInputs)
{
    if (tx.IsCoinBase()) return true;
    for (const CTxIn& txin : tx.vin) {
        const std::vector<std::vector<unsigned char>>& stack = txin.scriptWitness.stack;
        if (stack.empty()) continue;
        CScript prevScript = SpentOutput(mapInputs, txin).scriptPubKey;
        bool p2sh = false;
        if (prevScript.IsPayToScriptHash()) {
            // The witness program is the redeem script that scriptSig pushes.
            CScript redeem;
            if (!RedeemScriptOf(txin.scriptSig, redeem)) return false;
            prevScript = redeem;
            p2sh = true;
        }
        int witnessversion = 0;
        std::vector<unsigned char> witnessprogram;
        // A witness on a non-witness input is refused rather than ignored.
        if (!prevScript.IsWitnessProgram(witnessversion, witnessprogram)) return false;

        if (witnessversion == 0 && witnessprogram.size() == 32) {
            if (stack.back().size() > MAX_STANDARD_P2WSH_SCRIPT_SIZE) return false;
            const size_t items = stack.size() - 1;
            if (items > MAX_STANDARD_P2WSH_STACK_ITEMS) return false;
            for (size_t j = 0; j < items; j++) {
                if (stack[j].size() > MAX_STANDARD_P2WSH_STACK_ITEM_SIZE) return false;
            }
        }

        if (witnessversion == 1 && witnessprogram.size() == 32 && !p2sh) {
            // One item is a key-path spend; anything else is a script path.
            if (stack.size() >= 2) {
                const std::vector<unsigned char>& control_block = stack.back();
                if (control_block.empty()) return false;
                // Annexes carry no meaning yet.
                if (control_block[0] == ANNEX_TAG) return false;
                if ((control_block[0] & TAPROOT_LEAF_MASK) == TAPROOT_LEAF_TAPSCRIPT) {
                    for (size_t j = 0; j + 2 < stack.size(); j++) {
                        if (stack[j].size() > MAX_STANDARD_TAPSCRIPT_STACK_ITEM_SIZE) return false;
                    }
                }
            }
        }
        // Other programs, the post-quantum versions included, are bounded by
        // consensus alone.
    }
    return true;
}

int64_t GetVirtualTransactionSize(int64_t nWeight, int64_t nSigOpCost, unsigned int bytes_per_sigop)
{
    return (std::max(nWeight, nSigOpCost * bytes_per_sigop) + WITNESS_SCALE_FACTOR - 1) / WITNESS_SCALE_FACTOR;
}

int64_t GetVirtualTransactionSize(const CTransaction& tx, int64_t nSigOpCost, unsigned int bytes_per_sigop)
{
    return GetVirtualTransactionSize(GetTransactionWeight(tx), nSigOpCost, bytes_per_sigop);
}

int64_t GetVirtualTransactionInputSize(const CTxIn& txin, int64_t nSigOpCost, unsigned int bytes_per_sigop)
{
    return GetVirtualTransactionSize(GetTransactionInputWeight(txin), nSigOpCost, bytes_per_sigop);
}
