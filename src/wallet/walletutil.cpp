#include <wallet/walletutil.h>

#include <array>

namespace wallet {

WalletFeature GetClosestWalletFeature(int version)
{
    // Newest first.
    static constexpr std::array<WalletFeature, 8> wallet_features{
        FEATURE_LATEST, FEATURE_PRE_SPLIT_KEYPOOL, FEATURE_STEP_159900, FEATURE_HD_SPLIT,
        FEATURE_HD,     FEATURE_COMPRPUBKEY,       FEATURE_ENCRYPTION,  FEATURE_BASE};
    for (const WalletFeature feature : wallet_features) {
        if (version >= feature) return feature;
    }
    return static_cast<WalletFeature>(0);
}

} // namespace wallet
