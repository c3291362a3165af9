/*
 * Builds the texts that report transaction errors and bad option values to the user.
 * TransactionErrorString picks a fixed text by code, while the other functions fill a translatable
 * format with the caller's strings. They share no state and can be called in any order.
 */
#include <util/error.h>

#include <cassert>

bilingual_str TransactionErrorString(TransactionError err)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // enumerator without a case.
    switch (err) {
    case TransactionError::NONE:
        return Untranslated("No error");
    case TransactionError::INPUTS_MISSING_OR_SPENT:
        return Untranslated("Inputs missing or spent");
    case TransactionError::ALREADY_IN_BLOCK_CHAIN:
        return Untranslated("Transaction already in block chain");
    case TransactionError::PEER_TO_PEER_DISABLED:
        return Untranslated("Peer-to-peer functionality missing or disabled");
    case TransactionError::REJECTED_BY_MEMPOOL:
        return Untranslated("Transaction rejected by AcceptToMemoryPool");
    case TransactionError::MEMPOOL_FAILURE:
        return Untranslated("AcceptToMemoryPool failed");
    case TransactionError::PSBT_MALFORMED:
        return Untranslated("PSBT is not well-formed");
    case TransactionError::PSBTS_INCOMPATIBLE:
        return Untranslated("PSBTs not compatible (different transactions)");
    case TransactionError::SIGHASH_DIFFERS:
        return Untranslated("Specified sighash value does not match value stored in PSBT");
    case TransactionError::FEE_ABOVE_MAXIMUM:
        return Untranslated("Fee exceeds maximum configured by user (e.g. -maxtxfee, maxfeerate)");
    case TransactionError::SIGNER_NOT_FOUND:
        return Untranslated("External signer not found");
    case TransactionError::SIGNER_FAILED:
        return Untranslated("External signer failed to sign");
    }
    // Every case returns, so only a value outside the enumeration, such as 12 cast to the type,
    // gets here.
    assert(false);
}

bilingual_str ResolveErrMsg(const std::string& optname, const std::string& address)
{
    // The format supplies the dash: optname "bind" gives "Cannot resolve -bind address: ...".
    return strprintf(_("Cannot resolve -%s address: '%s'"), optname, address);
}

bilingual_str AmountErrMsg(const std::string& optname, const std::string& value)
{
    // The translation is looked up by the format with its placeholders, before the values go in.
    return strprintf(_("Invalid amount for -%s=<amount>: '%s'"), optname, value);
}

bilingual_str AmountHighWarn(const std::string& optname)
{
    return strprintf(_("%s is set very high!"), optname);
}
