/*
 * Builds a signed one-input transaction for each output kind and times VerifyScript on it, then
 * times PrecomputedTransactionData::Init by itself. Each builder follows the same order: make the
 * key, create an Input around the output script, hash and sign the still unsigned transaction,
 * place the signature, call Finish. VerifyInput then reads only the finished transaction and its
 * data, so key generation and signing stay outside the timed loop. Keys and the random source are
 * fixed, which keeps the inputs repeatable.
 */
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/randombytes.h>
#include <crypto/pq/sphincs128s.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <key.h>
#include <script/interpreter.h>

#include "ecc_setup.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

// VerifyScript for one input of each kind a block mostly holds, as block
// validation runs it (precomputed data, no signature cache), and the per-
// transaction precomputation.
namespace {

typedef std::vector<unsigned char> Bytes;

constexpr unsigned int FLAGS = 0x1FFFDF | SCRIPT_VERIFY_PQR;
constexpr CAmount AMOUNT = 100000;

// A 64-bit linear congruential generator that gives out its top byte. The state is static and
// carries on from call to call, so the bytes depend on how many were drawn before.
void BenchRandomSource(Span<unsigned char> out)
{
    static uint64_t state = 7;
    for (auto& b : out) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        b = (unsigned char)(state >> 56);
    }
}

Bytes Sha256(Span<const unsigned char> data)
{
    Bytes out(CSHA256::OUTPUT_SIZE);
    CSHA256().Write(data.data(), data.size()).Finalize(out.data());
    return out;
}

/** A transaction with one input spending spk; the caller fills scriptSig and witness. */
struct Input {
    CMutableTransaction mtx;
    CTxOut spent;
    // Null until Finish, as data is uninitialised until then.
    std::shared_ptr<const CTransaction> tx;
    PrecomputedTransactionData data;

    explicit Input(CScript spk) : spent(AMOUNT, std::move(spk))
    {
        mtx.vin.emplace_back(uint256::ONE, 0);
        // Pays 99,000 of the 100,000 spent, leaving 1,000 as fee.
        mtx.vout.emplace_back(AMOUNT - 1000, CScript() << OP_1);
    }
    // Data for hashing before a signature exists. With no witness in mtx yet, Init would see no
    // reason to prepare the segwit and taproot hashes, so the last argument forces them.
    PrecomputedTransactionData SignerData() const
    {
        PrecomputedTransactionData d;
        d.Init(mtx, {spent}, true);
        return d;
    }
    // Call it last: tx is an immutable copy, so later changes to mtx do not reach it, and Init
    // looks at the witness to decide which hashes to prepare.
    void Finish()
    {
        tx = std::make_shared<const CTransaction>(mtx);
        data.Init(*tx, {spent});
    }
};

CKey MakeKey()
{
    EnsureECC();
    CKey key;
    const Bytes secret(32, 0x37);
    // The final true asks for a compressed public key, 33 bytes long; TaprootKeyPath relies on
    // that layout.
    key.Set(secret.begin(), secret.end(), true);
    return key;
}

Input P2PKH()
{
    const CKey key = MakeKey();
    const CPubKey pub = key.GetPubKey();
    const CKeyID id = pub.GetID();
    Input in(CScript() << OP_DUP << OP_HASH160 << Bytes(id.begin(), id.end()) << OP_EQUALVERIFY << OP_CHECKSIG);
    Bytes sig;
    key.Sign(SignatureHash(in.spent.scriptPubKey, in.mtx, 0, SIGHASH_ALL, AMOUNT, SigVersion::BASE), sig);
    // The hash type travels as one extra byte behind the DER signature, and must match the type
    // that was hashed.
    sig.push_back(SIGHASH_ALL);
    in.mtx.vin[0].scriptSig = CScript() << sig << Bytes(pub.begin(), pub.end());
    in.Finish();
    return in;
}

Input P2WPKH()
{
    const CKey key = MakeKey();
    const CPubKey pub = key.GetPubKey();
    const CKeyID id = pub.GetID();
    Input in(CScript() << OP_0 << Bytes(id.begin(), id.end()));
    // The output holds only a version and a 20-byte hash. The digest is taken over the
    // pay-to-pubkey-hash script this implies, so signing the output script itself would not
    // verify.
    const CScript code = CScript() << OP_DUP << OP_HASH160 << Bytes(id.begin(), id.end()) << OP_EQUALVERIFY << OP_CHECKSIG;
    Bytes sig;
    key.Sign(SignatureHash(code, in.mtx, 0, SIGHASH_ALL, AMOUNT, SigVersion::WITNESS_V0), sig);
    sig.push_back(SIGHASH_ALL);
    in.mtx.vin[0].scriptWitness.stack = {sig, Bytes(pub.begin(), pub.end())};
    in.Finish();
    return in;
}

Input TaprootKeyPath()
{
    const CKey key = MakeKey();
    // Skips the leading parity byte of the compressed key, leaving the 32-byte x coordinate.
    const XOnlyPubKey internal(Span<const unsigned char>(key.GetPubKey().data() + 1, 32));
    const XOnlyPubKey output = internal.CreateTapTweak(nullptr)->first;
    Input in(CScript() << OP_1 << Bytes(output.begin(), output.end()));
    ScriptExecutionData execdata;
    // States that the annex was looked for; its presence flag stays false, so the digest commits
    // to there being none. The hash function requires this to be set.
    execdata.m_annex_init = true;
    uint256 digest;
    SignatureHashSchnorr(digest, execdata, in.mtx, 0, SIGHASH_DEFAULT, SigVersion::TAPROOT, in.SignerData(),
                         MissingDataBehavior::FAIL);
    Bytes sig(64);
    // A pointer to a null hash makes SignSchnorr apply the tweak for a key without scripts,
    // matching CreateTapTweak(nullptr) above. Passing nullptr here would sign with the untweaked
    // key, and the output would reject it.
    const uint256 key_alone;
    key.SignSchnorr(digest, sig, &key_alone, nullptr);
    in.mtx.vin[0].scriptWitness.stack = {sig};
    in.Finish();
    return in;
}

// The caller has to pair scheme and version: 2 goes with MLDSA65, and any other value yields an
// OP_3 output. The output commits to the SHA-256 of the public key, so the witness supplies the
// key along with the signature.
template <typename Scheme>
Input PostQuantum(int version)
{
    pq::SetRandomSource(BenchRandomSource);
    Bytes pk(Scheme::PUBLIC_KEY_SIZE), sk(Scheme::SECRET_KEY_SIZE), sig(Scheme::SIGNATURE_SIZE);
    Scheme::keygen_from_seed(pk.data(), sk.data(), Bytes(Scheme::SEED_SIZE, 0x11).data());
    const Bytes program = Sha256(pk);
    Input in(CScript() << (version == 2 ? OP_2 : OP_3) << program);
    const PrecomputedTransactionData d = in.SignerData();
    const uint256 digest = SignatureHashPQR(in.mtx, 0, version, program, AMOUNT, &d);
    uint64_t len;
    Scheme::sign(sig.data(), &len, digest.data(), digest.size(), sk.data());
    in.mtx.vin[0].scriptWitness.stack = {sig, pk};
    in.Finish();
    return in;
}

// The checker refers to parts of in, which must therefore outlive the loop; the temporaries passed
// by the callers last until this returns.
void VerifyInput(benchmark::State& state, const Input& in)
{
    const TransactionSignatureChecker checker(in.tx.get(), 0, AMOUNT, in.data, MissingDataBehavior::ASSERT_FAIL);
    const CTxIn& txin = in.tx->vin[0];
    for (auto _ : state) {
        ScriptError err;
        const bool ok = VerifyScript(txin.scriptSig, in.spent.scriptPubKey, &txin.scriptWitness, FLAGS, checker, &err);
        if (!ok) state.SkipWithError("input does not verify");
        benchmark::DoNotOptimize(ok);
    }
}

void VerifyP2PKH(benchmark::State& state) { VerifyInput(state, P2PKH()); }
void VerifyP2WPKH(benchmark::State& state) { VerifyInput(state, P2WPKH()); }
void VerifyTaprootKeyPath(benchmark::State& state) { VerifyInput(state, TaprootKeyPath()); }
void VerifyMLDSA65(benchmark::State& state) { VerifyInput(state, PostQuantum<pq::MLDSA65>(2)); }
void VerifySPHINCS128s(benchmark::State& state) { VerifyInput(state, PostQuantum<pq::SPHINCS128s>(3)); }

/** Init for a transaction of state.range(0) witness inputs and as many outputs,
 *  spending taproot and version 0 outputs alike, so both hash sets are made. */
void PrecomputeInit(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CMutableTransaction mtx;
    std::vector<CTxOut> spent;
    for (int i = 0; i < n; ++i) {
        mtx.vin.emplace_back(uint256::ONE, i);
        mtx.vin.back().scriptWitness.stack = {Bytes(72, 1), Bytes(33, 2)};
        mtx.vout.emplace_back(1000 + i, CScript() << OP_0 << Bytes(20, 3));
        // Odd inputs spend taproot and even ones version 0, so two inputs are the fewest that
        // cover both.
        spent.emplace_back(2000 + i, i % 2 ? CScript() << OP_1 << Bytes(32, 4) : CScript() << OP_0 << Bytes(20, 5));
    }
    const CTransaction tx(mtx);
    for (auto _ : state) {
        PrecomputedTransactionData data;
        // Init takes over the vector it is given, so each round passes a fresh copy, whose cost is
        // included in the result.
        data.Init(tx, std::vector<CTxOut>(spent));
        benchmark::DoNotOptimize(data.hashOutputs);
    }
}

} // namespace

BENCHMARK(VerifyP2PKH)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyP2WPKH)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyTaprootKeyPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifyMLDSA65)->Unit(benchmark::kMicrosecond);
BENCHMARK(VerifySPHINCS128s)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrecomputeInit)->Arg(2)->Arg(100)->Unit(benchmark::kMicrosecond);
