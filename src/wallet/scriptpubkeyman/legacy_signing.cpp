// Signing of transactions (post-quantum inputs included), PSBT filling and signed
// messages.

#include <wallet/scriptpubkeyman/legacy.h>

namespace wallet {

bool LegacyScriptPubKeyMan::SignTransaction(CMutableTransaction& tx, const std::map<COutPoint, Coin>& coins, int sighash,
                                            std::map<int, std::string>& input_errors) const
{
    return false;
}

SigningResult LegacyScriptPubKeyMan::SignMessage(const std::string& message, const PKHash& pkhash, std::string& str_sig) const
{
    return SigningResult::SIGN_FAILED;
}

TransactionError LegacyScriptPubKeyMan::FillPSBT(PartiallySignedTransaction& psbt, const PrecomputedTransactionData& txdata,
                                                 int sighash_type, bool sign, bool zlp32derivs, int* n_signed) const
{
    return TransactionError::PSBT_MALFORMED;
}

} // namespace wallet
