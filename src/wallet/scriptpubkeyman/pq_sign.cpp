#include <wallet/scriptpubkeyman/pq_sign.h>

#include <consensus/amount.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/sphincs128s.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/standard.h>
#include <script/transaction_checker.h>
#include <script/verify_script.h>
#include <support/allocators/secure.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_derive.h>

#include <map>
#include <memory>
#include <new>

namespace wallet {

PQProgramMatch MatchPQProgram(const CScript& script, const PQTypeInfo*& info, uint256& program)
{
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType kind = Solver(script, solutions);
    if (kind == TxoutType::WITNESS_V2_MLDSA) {
        info = GetPQTypeInfo(OutputType::MLDSA);
    } else if (kind == TxoutType::WITNESS_V3_SLHDSA) {
        info = GetPQTypeInfo(OutputType::SLHDSA);
    } else {
        return PQProgramMatch::NOT_PQ;
    }
    if (solutions.size() != 1 || solutions[0].size() != uint256::size()) return PQProgramMatch::INVALID;
    program = uint256(solutions[0]);
    return PQProgramMatch::PQ;
}

namespace {

bool UsableCoin(const std::map<COutPoint, Coin>& coins, const COutPoint& prevout, const Coin*& coin)
{
    const auto it = coins.find(prevout);
    if (it == coins.end() || it->second.IsSpent()) return false;
    coin = &it->second;
    return true;
}

/** An ML-DSA-65 key prepared for signing in locked memory, wiped when released:
 *  the inputs after the first of one key sign with it. */
class LockedMLDSAKey
{
public:
    explicit LockedMLDSAKey(const SecureBytes& secret) : m_block(m_alloc.allocate(BLOCK))
    {
        void* at = m_block;
        size_t room = BLOCK;
        at = std::align(alignof(pq::MLDSA65SigningKey), sizeof(pq::MLDSA65SigningKey), at, room);
        m_key = new (at) pq::MLDSA65SigningKey(secret.data());
    }
    ~LockedMLDSAKey()
    {
        m_key->~MLDSA65SigningKey();
        m_alloc.deallocate(m_block, BLOCK);
    }
    LockedMLDSAKey(const LockedMLDSAKey&) = delete;
    LockedMLDSAKey& operator=(const LockedMLDSAKey&) = delete;
    const pq::MLDSA65SigningKey& Get() const { return *m_key; }

private:
    // The pool's blocks are aligned to less than the key's vectors are.
    static constexpr size_t BLOCK = sizeof(pq::MLDSA65SigningKey) + alignof(pq::MLDSA65SigningKey);
    secure_allocator<unsigned char> m_alloc;
    unsigned char* m_block;
    pq::MLDSA65SigningKey* m_key;
};

/** Signs digest with secret (or with its prepared form, when given) into sig; false
 *  unless the scheme reports success with a signature of the full length. */
bool SignDigest(const PQTypeInfo& info, const uint256& digest, const SecureBytes& secret,
                const pq::MLDSA65SigningKey* prepared, std::vector<unsigned char>& sig)
{
    if (secret.size() != info.secret_size) return false;
    sig.assign(info.signature_size, 0);
    uint64_t len = 0;
    bool ok;
    if (info.type == OutputType::MLDSA) {
        ok = prepared ? prepared->sign(sig.data(), &len, digest.begin(), digest.size())
                      : pq::MLDSA65::sign(sig.data(), &len, digest.begin(), digest.size(), secret.data());
    } else {
        ok = pq::SPHINCS128s::sign(sig.data(), &len, digest.begin(), digest.size(), secret.data());
    }
    return ok && len == info.signature_size;
}

} // namespace

void SignPQInputs(CMutableTransaction& mtx, const std::map<COutPoint, Coin>& coins, const PQKeyLookup& lookup,
                  std::map<int, std::string>& errors)
{
    const CTransaction frozen(mtx);
    // The spent outputs only when every input has one; the version 0 hashes the
    // post-quantum digest needs are forced either way.
    std::vector<CTxOut> spent;
    for (const CTxIn& in : frozen.vin) {
        const Coin* coin;
        if (!UsableCoin(coins, in.prevout, coin)) {
            spent.clear();
            break;
        }
        spent.push_back(coin->out);
    }
    PrecomputedTransactionData txdata;
    txdata.Init(frozen, std::move(spent), /*force=*/true);

    // An ML-DSA key that signs more than one input is prepared once, in locked
    // memory, for all of them (without the room, each signs on its own).
    std::map<uint256, int> mldsa_inputs;
    for (const CTxIn& in : frozen.vin) {
        const Coin* coin;
        const PQTypeInfo* info = nullptr;
        uint256 program;
        if (UsableCoin(coins, in.prevout, coin) && MatchPQProgram(coin->out.scriptPubKey, info, program) == PQProgramMatch::PQ &&
            info->type == OutputType::MLDSA) {
            ++mldsa_inputs[program];
        }
    }
    std::map<uint256, std::unique_ptr<LockedMLDSAKey>> prepared;

    for (unsigned int i = 0; i < frozen.vin.size(); ++i) {
        const Coin* coin;
        if (!UsableCoin(coins, frozen.vin[i].prevout, coin)) continue;
        const CScript& script = coin->out.scriptPubKey;
        const PQTypeInfo* info = nullptr;
        uint256 program;
        const PQProgramMatch match = MatchPQProgram(script, info, program);
        if (match == PQProgramMatch::NOT_PQ) continue;
        if (match == PQProgramMatch::INVALID) {
            errors[i] = PQ_ERROR_INVALID_PROGRAM;
            continue;
        }
        OutputType type;
        std::vector<unsigned char> pubkey;
        SecureBytes secret;
        if (!lookup(program, type, pubkey, secret) || type != info->type) {
            errors[i] = PQ_ERROR_KEY_NOT_AVAILABLE;
            continue;
        }
        // A signature over a guessed amount would be reported complete and be
        // worthless.
        if (coin->out.nValue == MAX_MONEY) {
            errors[i] = PQ_ERROR_MISSING_AMOUNT;
            continue;
        }
        const uint256 digest = SignatureHashPQR(frozen, i, info->witness_version, program, coin->out.nValue, &txdata);
        const pq::MLDSA65SigningKey* kept = nullptr;
        if (info->type == OutputType::MLDSA && secret.size() == info->secret_size && mldsa_inputs[program] > 1) {
            auto& slot = prepared[program];
            if (!slot) {
                try {
                    slot = std::make_unique<LockedMLDSAKey>(secret);
                } catch (const std::bad_alloc&) {
                }
            }
            if (slot) kept = &slot->Get();
        }
        std::vector<unsigned char> sig;
        if (!SignDigest(*info, digest, secret, kept, sig)) {
            errors[i] = PQ_ERROR_SIGNING_FAILED;
            continue;
        }
        CTxIn& input = mtx.vin[i];
        input.scriptSig.clear();
        input.scriptWitness.stack = {std::move(sig), std::move(pubkey)};

        ScriptError serror = SCRIPT_ERR_OK;
        const TransactionSignatureChecker checker(&frozen, i, coin->out.nValue, txdata, MissingDataBehavior::FAIL);
        if (VerifyScript(input.scriptSig, script, &input.scriptWitness, POST_QUANTUM_VERIFY_FLAGS, checker, &serror)) {
            errors.erase(i);
        } else {
            errors[i] = ScriptErrorString(serror);
        }
    }
}

} // namespace wallet
