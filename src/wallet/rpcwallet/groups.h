// The command groups of rpcwallet/, one line each: the function (defined in the
// group's file) that lists the group's rows. Included by wallet/rpcwallet.h and
// wallet/rpcwallet.cpp with ZELNO_WALLET_COMMAND_GROUP defined; no include guard.

ZELNO_WALLET_COMMAND_GROUP(LifecycleCommandRows) // rpcwallet/lifecycle.cpp
ZELNO_WALLET_COMMAND_GROUP(AddressCommandRows) // rpcwallet/addresses.cpp
ZELNO_WALLET_COMMAND_GROUP(AddressInfoCommandRows) // rpcwallet/addressinfo.cpp
ZELNO_WALLET_COMMAND_GROUP(LabelCommandRows) // rpcwallet/labels.cpp
ZELNO_WALLET_COMMAND_GROUP(BalanceCommandRows) // rpcwallet/balances.cpp
ZELNO_WALLET_COMMAND_GROUP(HistoryCommandRows) // rpcwallet/history.cpp
ZELNO_WALLET_COMMAND_GROUP(ReceivedCommandRows)  // rpcwallet/received.cpp
ZELNO_WALLET_COMMAND_GROUP(RescanCommandRows)    // rpcwallet/rescan.cpp
ZELNO_WALLET_COMMAND_GROUP(StatusCommandRows)    // rpcwallet/status.cpp
ZELNO_WALLET_COMMAND_GROUP(EncryptionCommandRows) // rpcwallet/encryption.cpp
ZELNO_WALLET_COMMAND_GROUP(KeyCommandRows)        // rpcwallet/keys.cpp
ZELNO_WALLET_COMMAND_GROUP(DumpCommandRows)      // rpcwallet/dump.cpp
ZELNO_WALLET_COMMAND_GROUP(KeyImportCommandRows) // rpcwallet/import_keys.cpp
ZELNO_WALLET_COMMAND_GROUP(ImportMultiCommandRows) // rpcwallet/importmulti.cpp
ZELNO_WALLET_COMMAND_GROUP(CoinCommandRows)      // rpcwallet/coins.cpp
ZELNO_WALLET_COMMAND_GROUP(SigningCommandRows)   // rpcwallet/signing.cpp
ZELNO_WALLET_COMMAND_GROUP(DescriptorCommandRows)  // rpcwallet/descriptors.cpp
ZELNO_WALLET_COMMAND_GROUP(PrunedFundsCommandRows) // rpcwallet/pruned_funds.cpp
ZELNO_WALLET_COMMAND_GROUP(FeeCommandRows)       // rpcwallet/fees.cpp
ZELNO_WALLET_COMMAND_GROUP(PaymentCommandRows)   // rpcwallet/payments.cpp
ZELNO_WALLET_COMMAND_GROUP(FundingCommandRows)   // rpcwallet/funding.cpp
ZELNO_WALLET_COMMAND_GROUP(BumpFeeCommandRows)   // rpcwallet/bumpfee.cpp
