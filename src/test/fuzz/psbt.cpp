/*
 * Feeds each fuzz input to the PSBT decoders, as raw bytes in one target and as base64 text in the
 * other. A refused input must leave an error message and ends there. An accepted one is written,
 * read back and written again to compare the two outputs, then combined with itself, analysed and
 * finalised.
 */
#include <key.h>
#include <node/psbt.h>
#include <psbt.h>
#include <pubkey.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <string>
#include <vector>

// Whatever decodes writes out in a normal form that reads back to the same bytes;
// combining, finalising and analysing what decodes never fails on its own.

namespace {

void InitPSBT()
{
    static ECCVerifyHandle handle;
    ECC_Start();
}

std::string Written(const PartiallySignedTransaction& psbt)
{
    CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
    s << psbt;
    return s.str();
}

/** The bytes written of psbt read back and write the same bytes again. */
void CheckRoundTrip(const PartiallySignedTransaction& psbt)
{
    std::string written;
    try {
        written = Written(psbt);
    } catch (const std::ios_base::failure&) {
        // The literal is a non-null pointer, so the condition stays false and its text shows up in
        // the failed assertion.
        assert(false && "a decoded PSBT holds only valid public keys");
    }
    PartiallySignedTransaction again;
    std::string error;
    assert(DecodeRawPSBT(again, written, error));
    assert(Written(again) == written);
}

void Exercise(const PartiallySignedTransaction& psbt)
{
    PartiallySignedTransaction combined;
    // Merging two equal copies adds nothing, so the written bytes must not change.
    assert(CombinePSBTs(combined, {psbt, psbt}) == TransactionError::NONE);
    assert(Written(combined) == Written(psbt));

    const PSBTAnalysis analysis = AnalyzePSBT(psbt);
    // An error goes with the CREATOR role and with an input list whose length differs from the
    // PSBT's; without an error the two lengths match.
    assert(analysis.error.empty() == (analysis.next != PSBTRole::CREATOR));
    assert(analysis.error.empty() == (analysis.inputs.size() == psbt.inputs.size()));

    PartiallySignedTransaction finalized = psbt;
    CMutableTransaction extracted;
    if (FinalizeAndExtractPSBT(finalized, extracted)) {
        assert(extracted.vin.size() == psbt.tx->vin.size());
        assert(CountPSBTUnsignedInputs(finalized) == 0);
    }
}

} // namespace

FUZZ_TARGET_INIT(psbt_decode_raw, InitPSBT)
{
    PartiallySignedTransaction psbt;
    std::string error;
    if (!DecodeRawPSBT(psbt, std::string(buffer.begin(), buffer.end()), error)) {
        assert(!error.empty());
        return;
    }
    CheckRoundTrip(psbt);
    Exercise(psbt);
}

FUZZ_TARGET_INIT(psbt_decode_base64, InitPSBT)
{
    const std::string text(buffer.begin(), buffer.end());
    PartiallySignedTransaction psbt;
    std::string error;
    if (!DecodeBase64PSBT(psbt, text, error)) {
        assert(!error.empty());
        return;
    }
    // The rewritten bytes are compared, not the text, which may encode the same PSBT differently.
    const std::string written = Written(psbt);
    PartiallySignedTransaction again;
    assert(DecodeBase64PSBT(again, EncodeBase64(written), error));
    assert(Written(again) == written);
    Exercise(psbt);
}
