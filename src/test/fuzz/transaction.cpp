// Decodes arbitrary bytes as a transaction, with and without witness data: what
// decodes must encode back to exactly the bytes consumed, hash to identifiers that
// match those bytes, and survive the context-free check and every structural
// script test without an exception or assertion.
#include <test/fuzz/fuzz.h>

#include <consensus/tx_check.h>
#include <consensus/validation.h>
#include <hash.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <streams.h>
#include <version.h>

#include <cassert>
#include <stdexcept>
#include <vector>

namespace {

void ExerciseScript(const CScript& script, const CScript& script_sig)
{
    int version;
    std::vector<unsigned char> program;
    if (script.IsWitnessProgram(version, program)) assert(version >= 0 && version <= 16 && program.size() >= 2 && program.size() <= 40);
    (void)script.IsPayToScriptHash();
    (void)script.IsPayToWitnessScriptHash();
    (void)script.IsPushOnly();
    (void)script.HasValidOps();
    (void)script.GetSigOpCount(true);
    (void)script.GetSigOpCount(false);
    (void)script.GetSigOpCount(script_sig);
}

void DecodeAs(FuzzBufferType buffer, int version)
{
    CDataStream ss(std::span<const unsigned char>(buffer.data(), buffer.size()), SER_NETWORK, version);
    CTransactionRef tx;
    try {
        ss >> tx;
    } catch (const std::ios_base::failure&) {
        return;
    }
    const size_t consumed = buffer.size() - ss.size();

    CDataStream again(SER_NETWORK, version);
    again << *tx;
    assert(again.size() == consumed);
    assert(std::equal(again.begin(), again.end(), reinterpret_cast<const char*>(buffer.data())));

    const bool with_witness = !(version & SERIALIZE_TRANSACTION_NO_WITNESS);
    assert(with_witness || !tx->HasWitness());
    assert(tx->GetHash() == CMutableTransaction(*tx).GetHash());
    assert(tx->GetHash() == SerializeHash(*tx, SER_GETHASH, SERIALIZE_TRANSACTION_NO_WITNESS));
    if (tx->HasWitness()) {
        assert(tx->GetWitnessHash() == SerializeHash(*tx, SER_GETHASH, 0));
    } else {
        assert(tx->GetWitnessHash() == tx->GetHash());
    }
    if (with_witness) assert(tx->GetTotalSize() == consumed);

    TxValidationState state;
    const bool valid = CheckTransaction(*tx, state);
    assert(valid == state.IsValid());
    if (valid) {
        // The check guarantees the value total is in range.
        (void)tx->GetValueOut();
    } else {
        assert(state.GetResult() == TxValidationResult::TX_CONSENSUS);
        try {
            (void)tx->GetValueOut();
        } catch (const std::runtime_error&) {
        }
    }
    for (const CTxIn& in : tx->vin) ExerciseScript(in.scriptSig, CScript());
    for (const CTxOut& out : tx->vout) ExerciseScript(out.scriptPubKey, tx->vin.empty() ? CScript() : tx->vin[0].scriptSig);
    (void)tx->ToString();
}

} // namespace

FUZZ_TARGET(transaction_deserialize)
{
    DecodeAs(buffer, PROTOCOL_VERSION);
    DecodeAs(buffer, PROTOCOL_VERSION | SERIALIZE_TRANSACTION_NO_WITNESS);
}
