#ifndef ZELNO_UTIL_ERROR_H
#define ZELNO_UTIL_ERROR_H

#include <util/translation.h>

#include <string>

/** The outcome of submitting a transaction or processing a PSBT. */
enum class TransactionError {
    NONE = 0,
    INPUTS_MISSING_OR_SPENT = 1,
    ALREADY_IN_BLOCK_CHAIN = 2,
    PEER_TO_PEER_DISABLED = 3,
    REJECTED_BY_MEMPOOL = 4,
    MEMPOOL_FAILURE = 5,
    PSBT_MALFORMED = 6,
    PSBTS_INCOMPATIBLE = 7,
    SIGHASH_DIFFERS = 8,
    FEE_ABOVE_MAXIMUM = 9,
    SIGNER_NOT_FOUND = 10,
    SIGNER_FAILED = 11,
};

/** The fixed English message of err, untranslated. err must be one of the values
 *  above (assertion). */
bilingual_str TransactionErrorString(TransactionError err);

/** "Cannot resolve -<optname> address: '<address>'" (translatable). */
bilingual_str ResolveErrMsg(const std::string& optname, const std::string& address);

/** "Invalid amount for -<optname>=<amount>: '<value>'" (translatable). */
bilingual_str AmountErrMsg(const std::string& optname, const std::string& value);

/** "<optname> is set very high!" (translatable). Unlike the two above, the caller
 *  passes the option name with its leading "-". */
bilingual_str AmountHighWarn(const std::string& optname);

#endif // ZELNO_UTIL_ERROR_H
