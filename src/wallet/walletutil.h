#ifndef ZELNO_WALLET_WALLETUTIL_H
#define ZELNO_WALLET_WALLETUTIL_H

// Wallet versions and wallet flags: the numbers stored in a wallet's "minversion"
// and "flags" records and tested by the wallet and its key managers; and the
// directory wallets live in.

#include <fs.h>

#include <cstdint>
#include <string>

namespace wallet {

/** A wallet version: the oldest software that may open the file. Only rises. */
enum WalletFeature {
    FEATURE_BASE = 10500,
    FEATURE_ENCRYPTION = 40000,      //!< versions up to this one are never written
    FEATURE_COMPRPUBKEY = 60000,     //!< new legacy keys are compressed
    FEATURE_COMPRESSED_KEYS = FEATURE_COMPRPUBKEY,
    FEATURE_HD = 130000,             //!< keys are derived from an HD seed
    FEATURE_HD_SPLIT = 139900,       //!< change keys come from their own chain
    FEATURE_STEP_159900 = 159900,
    FEATURE_PRE_SPLIT_KEYPOOL = 169900, //!< the key pool knows pre-split keys
    FEATURE_LATEST = FEATURE_PRE_SPLIT_KEYPOOL,
};

/** Whether a wallet of version wallet_version supports feature_version. */
constexpr bool IsFeatureSupported(int wallet_version, int feature_version) { return wallet_version >= feature_version; }

/** The newest version not above version; 0 below FEATURE_BASE. */
WalletFeature GetClosestWalletFeature(int version);

/** The directory wallets live in: -walletdir when set (empty when it names no
 *  existing directory), else the network's data directory, or its "wallets"
 *  subdirectory when that exists. */
fs::path GetWalletDir();

// --- Wallet names given at run time (walletutil/names.cpp) ----------------------------
/** Whether a wallet name that arrives at run time (an RPC argument, the GUI) stays
 *  inside the wallet directory: empty (the default wallet), or a relative path whose
 *  components are all non-empty and neither "." nor "..", without a NUL. The test is
 *  on the text alone; links inside the wallet directory are followed later as usual. */
bool IsRunTimeWalletName(const std::string& name);
/** The refusal of a name IsRunTimeWalletName rejects. */
std::string RunTimeWalletNameError(const std::string& name);
// --- End of run-time wallet names -----------------------------------------------------

/** Wallet flag bits. The low 32 are optional (unknown ones may be ignored), the
 *  high 32 mandatory (an unknown one refuses the file). */
enum WalletFlags : uint64_t {
    WALLET_FLAG_AVOID_REUSE = (1ULL << 0),
    WALLET_FLAG_KEY_ORIGIN_METADATA = (1ULL << 1),
    WALLET_FLAG_LAST_HARDENED_XPUB_CACHED = (1ULL << 2),
    WALLET_FLAG_DISABLE_PRIVATE_KEYS = (1ULL << 32),
    WALLET_FLAG_BLANK_WALLET = (1ULL << 33),
    WALLET_FLAG_DESCRIPTORS = (1ULL << 34),
    WALLET_FLAG_EXTERNAL_SIGNER = (1ULL << 35),
};

} // namespace wallet

#endif // ZELNO_WALLET_WALLETUTIL_H
