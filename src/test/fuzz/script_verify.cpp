// Runs arbitrary scripts and witnesses through the interpreter and input
// verification. Whatever the bytes and flags, neither may crash, throw or reach an
// assertion, the error word must match the result, and the precomputed data of
// the spending transaction must always be enough (missing data is asserted).
#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <pubkey.h>
#include <script/interpreter.h>

#include <cassert>
#include <vector>

namespace {

CScript ConsumeScript(FuzzedDataProvider& provider, size_t max_length)
{
    const std::vector<uint8_t> bytes = provider.ConsumeRandomLengthBytes(max_length);
    return CScript(bytes.begin(), bytes.end());
}

std::vector<std::vector<unsigned char>> ConsumeStack(FuzzedDataProvider& provider)
{
    std::vector<std::vector<unsigned char>> stack(provider.ConsumeIntegralInRange<size_t>(0, 5));
    for (auto& element : stack) {
        // Now and then an element of a post-quantum size.
        const size_t length = provider.ConsumeBool() ? provider.PickValueInArray({size_t{32}, size_t{1952}, size_t{3309}})
                                                     : provider.ConsumeIntegralInRange<size_t>(0, 80);
        element = provider.ConsumeBytes(length);
        element.resize(length);
    }
    return stack;
}

/** Flags as callers build them: CLEANSTACK only with WITNESS, WITNESS only with P2SH. */
unsigned int ConsumeFlags(FuzzedDataProvider& provider)
{
    unsigned int flags = provider.ConsumeIntegral<uint32_t>();
    if (flags & SCRIPT_VERIFY_CLEANSTACK) flags |= SCRIPT_VERIFY_WITNESS;
    if (flags & SCRIPT_VERIFY_WITNESS) flags |= SCRIPT_VERIFY_P2SH;
    return flags;
}

void CheckErrorWord(bool ok, ScriptError err)
{
    assert(ok == (err == SCRIPT_ERR_OK));
    assert(err < SCRIPT_ERR_ERROR_COUNT);
}

} // namespace

FUZZ_TARGET_INIT(script_eval, [] { static ECCVerifyHandle handle; })
{
    FuzzedDataProvider provider(buffer);
    const unsigned int flags = ConsumeFlags(provider);
    const SigVersion sigversion = provider.PickValueInArray({SigVersion::BASE, SigVersion::WITNESS_V0, SigVersion::TAPSCRIPT});
    std::vector<std::vector<unsigned char>> stack = ConsumeStack(provider);
    ScriptExecutionData execdata;
    execdata.m_validation_weight_left_init = true;
    execdata.m_validation_weight_left = provider.ConsumeIntegralInRange<int64_t>(0, 1000);
    const std::vector<uint8_t> script_bytes = provider.ConsumeRemainingBytes();
    const CScript script(script_bytes.begin(), script_bytes.end());

    ScriptError err = SCRIPT_ERR_OK;
    const bool ok = EvalScript(stack, script, flags, BaseSignatureChecker(), sigversion, execdata, &err);
    CheckErrorWord(ok, err);
    if (ok) assert(execdata.m_codeseparator_pos_init);
}

FUZZ_TARGET_INIT(script_verify, [] { static ECCVerifyHandle handle; })
{
    FuzzedDataProvider provider(buffer);
    const unsigned int flags = ConsumeFlags(provider);

    CMutableTransaction mtx;
    mtx.nVersion = provider.ConsumeIntegral<int32_t>();
    mtx.nLockTime = provider.ConsumeIntegral<uint32_t>();
    mtx.vin.emplace_back(uint256::ONE, 0, ConsumeScript(provider, 200), provider.ConsumeIntegral<uint32_t>());
    mtx.vin[0].scriptWitness.stack = ConsumeStack(provider);
    mtx.vout.emplace_back(provider.ConsumeIntegralInRange<CAmount>(0, MAX_MONEY), CScript() << OP_1);
    // Spent amounts come from valid outputs, so they are never negative.
    const CTxOut spent(provider.ConsumeIntegralInRange<CAmount>(0, MAX_MONEY), ConsumeScript(provider, 200));
    const CTransaction tx(mtx);

    PrecomputedTransactionData txdata;
    txdata.Init(tx, {spent});
    const TransactionSignatureChecker checker(&tx, 0, spent.nValue, txdata, MissingDataBehavior::ASSERT_FAIL);
    ScriptError err = SCRIPT_ERR_OK;
    const bool ok = VerifyScript(tx.vin[0].scriptSig, spent.scriptPubKey, &tx.vin[0].scriptWitness, flags, checker, &err);
    CheckErrorWord(ok, err);

    // Relaxing to no flags never turns a success into a failure.
    if (ok) {
        assert(VerifyScript(tx.vin[0].scriptSig, spent.scriptPubKey, &tx.vin[0].scriptWitness, 0, checker, nullptr));
    }
    if (flags & SCRIPT_VERIFY_WITNESS) {
        (void)CountWitnessSigOps(tx.vin[0].scriptSig, spent.scriptPubKey, &tx.vin[0].scriptWitness, flags);
    }
}
