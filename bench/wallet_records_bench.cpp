// Wallet records and secret encryption: storing a large wallet transaction, the
// per-key cost of encrypting and recovering a secret, and one passphrase derivation
// at the default work factor.

#include <chainparams.h>
#include <hash.h>
#include <wallet/crypter.h>
#include <wallet/sqlite.h>
#include <wallet/transaction.h>
#include <wallet/walletdb.h>

#include "ecc_setup.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void WalletWriteTx100Inputs(benchmark::State& state)
{
    SelectParams("regtest");
    const auto db = wallet::CreateMockWalletDatabase();
    CMutableTransaction mtx;
    mtx.vin.resize(100);
    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        // Hashing the decimal text of i, "0" to "99", gives every input a different previous
        // transaction.
        mtx.vin[i].prevout.hash = Hash(std::to_string(i));
        // 72 and 33 bytes are the usual sizes of a DER signature with its hash type and of a
        // compressed public key, so the 100 inputs carry 10,500 bytes of witness data.
        mtx.vin[i].scriptWitness.stack = {std::vector<unsigned char>(72, 0x30), std::vector<unsigned char>(33, 0x02)};
    }
    mtx.vout.resize(2);
    wallet::CWalletTx wtx(MakeTransactionRef(mtx));
    wtx.order_pos = 7;
    wallet::WalletBatch batch(*db);
    for (auto _ : state) {
        // Building the transaction and opening the batch stay outside the loop, so only the write
        // is timed.
        benchmark::DoNotOptimize(batch.WriteTx(wtx));
    }
}
BENCHMARK(WalletWriteTx100Inputs)->Unit(benchmark::kMicrosecond);

void WalletEncryptSecret(benchmark::State& state)
{
    const SecureBytes master(32, 0x42), secret(32, 0x07);
    const uint256 iv_source = Hash(std::string("pubkey"));
    std::vector<unsigned char> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wallet::EncryptSecret(master, secret, iv_source, out));
    }
}
BENCHMARK(WalletEncryptSecret)->Unit(benchmark::kMicrosecond);

void WalletDecryptKey(benchmark::State& state)
{
    // Must come before the key is used: deriving its public key needs the elliptic-curve context.
    EnsureECC();
    const SecureBytes master(32, 0x42);
    const CKey key = FixedKey(0x11);
    const CPubKey pub = key.GetPubKey();
    std::vector<unsigned char> crypted;
    // DecryptKey is handed pub but no IV, so the secret is encrypted here under the hash of that
    // same public key.
    wallet::EncryptSecret(master, SecureBytes(key.begin(), key.end()), Hash(Span<const unsigned char>(pub.data(), pub.size())), crypted);
    for (auto _ : state) {
        CKey out;
        benchmark::DoNotOptimize(wallet::DecryptKey(master, crypted, pub, out));
    }
}
BENCHMARK(WalletDecryptKey)->Unit(benchmark::kMicrosecond);

void WalletSetKeyFromPassphrase25000(benchmark::State& state)
{
    const SecureString phrase{"a passphrase of ordinary length"};
    const std::vector<unsigned char> salt(8, 0x5A);
    for (auto _ : state) {
        wallet::CCrypter crypter;
        // The rounds follow the constant, not the number in the benchmark's name: changing the
        // default changes the work timed.
        benchmark::DoNotOptimize(crypter.SetKeyFromPassphrase(phrase, salt, wallet::DEFAULT_DERIVE_ITERATIONS, 0));
    }
}
BENCHMARK(WalletSetKeyFromPassphrase25000)->Unit(benchmark::kMillisecond);

} // namespace
