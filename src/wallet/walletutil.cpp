/*
 * Rounds a version number down to a known wallet feature, and picks the wallet directory from the
 * arguments and what exists on disk.
 */
#include <wallet/walletutil.h>

#include <util/args.h>

#include <array>

namespace wallet {

WalletFeature GetClosestWalletFeature(int version)
{
    // Newest first.
    static constexpr std::array<WalletFeature, 8> wallet_features{
        FEATURE_LATEST, FEATURE_PRE_SPLIT_KEYPOOL, FEATURE_STEP_159900, FEATURE_HD_SPLIT,
        FEATURE_HD,     FEATURE_COMPRPUBKEY,       FEATURE_ENCRYPTION,  FEATURE_BASE};
    // The first match wins, so the array must stay in descending order: 139950 gives
    // FEATURE_HD_SPLIT, not FEATURE_HD.
    for (const WalletFeature feature : wallet_features) {
        if (version >= feature) return feature;
    }
    return static_cast<WalletFeature>(0);
}

fs::path GetWalletDir()
{
    if (gArgs.IsArgSet("-walletdir")) {
        fs::path path(gArgs.GetArg("-walletdir", ""));
        boost::system::error_code ec;
        // With an error_code, a failed lookup counts as no directory instead of throwing.
        if (!fs::is_directory(path, ec)) return {};
        return path;
    }
    fs::path path = gArgs.GetDataDir(true);
    boost::system::error_code ec;
    if (fs::is_directory(path / "wallets", ec)) return path / "wallets";
    return path;
}

} // namespace wallet
