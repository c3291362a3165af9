#include <wallet/scriptpubkeyman/pq_sign.h>

#include <consensus/amount.h>
#include <crypto/pq/mldsa65.h>
#include <crypto/pq/sphincs128s.h>
#include <script/script_error.h>
#include <script/sighash.h>
#include <script/standard.h>
#include <script/transaction_checker.h>
#include <script/verify_script.h>
#include <wallet/scriptpubkeyman/legacy.h>
#include <wallet/scriptpubkeyman/pq_derive.h>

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

/** Signs digest with secret into sig; false unless the scheme reports success
 *  with a signature of the full length. */
bool SignDigest(const PQTypeInfo& info, const uint256& digest, const SecureBytes& secret, std::vector<unsigned char>& sig)
{
    if (secret.size() != info.secret_size) return false;
    sig.assign(info.signature_size, 0);
    uint64_t len = 0;
    const bool ok = info.type == OutputType::MLDSA
                        ? pq::MLDSA65::sign(sig.data(), &len, digest.begin(), digest.size(), secret.data())
                        : pq::SPHINCS128s::sign(sig.data(), &len, digest.begin(), digest.size(), secret.data());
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
        std::vector<unsigned char> sig;
        if (!SignDigest(*info, digest, secret, sig)) {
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
