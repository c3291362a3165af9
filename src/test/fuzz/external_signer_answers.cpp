#include <external_signer.h>

#include <key.h>
#include <psbt.h>
#include <streams.h>
#include <util/strencodings.h>
#include <version.h>

#include <test/fuzz/fuzz.h>

#include <univalue.h>

#include <cassert>
#include <string>
#include <vector>

// What a signing device answers to "signtx" and "displayaddress", read as the
// node reads it. Neither reading throws; a signing answer is taken only when it
// holds a PSBT of the very transaction sent, and an address is confirmed only
// by an object without "error".

namespace {

// The PSBT sent to the device: one input with a witness UTXO, a partial
// signature and a sighash type, one output with a key origin (the seed corpus
// builds its answers from the same bytes).
const char* const SENT_HEX =
    "70736274ff01003d0200000001000000000000000000000000000000000000000000000000000000000000000000000000"
    "00ffffffff01e8030000000000000151000000000001011fd00700000000000016001400000000000000000000000000000000"
    "0000000022020279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f817980230010103040100000000"
    "22020279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f8179808000000000000008000";

const PartiallySignedTransaction& Sent()
{
    static const PartiallySignedTransaction sent = [] {
        PartiallySignedTransaction psbt;
        std::string error;
        const std::vector<unsigned char> raw = ParseHex(SENT_HEX);
        const bool ok = DecodeRawPSBT(psbt, std::string(raw.begin(), raw.end()), error);
        assert(ok);
        return psbt;
    }();
    return sent;
}

void InitSignAnswer()
{
    static ECCVerifyHandle handle;
    ECC_Start();
    (void)Sent();
}

} // namespace

// The input is the answer's JSON text; or, after a first byte 0x01, the bytes of
// the PSBT the answer carries in "psbt" (so that mutations reach the PSBT's own
// structure rather than its Base64 text).
FUZZ_TARGET_INIT(external_signer_sign_answer, InitSignAnswer)
{
    UniValue answer;
    std::string carried;
    const bool raw = !buffer.empty() && buffer[0] == 0x01;
    if (raw) {
        carried.assign(buffer.begin() + 1, buffer.end());
        answer.setObject();
        answer.pushKV("psbt", EncodeBase64(carried));
    } else if (!answer.read(std::string(buffer.begin(), buffer.end()))) {
        return;
    }

    const PartiallySignedTransaction& sent = Sent();
    PartiallySignedTransaction signed_psbt;
    std::string error;
    const bool taken = ExternalSigner::ReadSignAnswer(answer, sent, signed_psbt, error);
    if (taken) {
        assert(error.empty());
        assert(signed_psbt.tx && signed_psbt.tx->GetHash() == sent.tx->GetHash());
        assert(signed_psbt.inputs.size() == sent.inputs.size());
        assert(signed_psbt.outputs.size() == sent.outputs.size());
    } else if (!find_value(answer, "error").isStr()) {
        assert(!error.empty());
    }
    if (raw) {
        // Taken exactly when the carried bytes are a PSBT of the sent transaction.
        PartiallySignedTransaction decoded;
        std::string decode_error;
        const bool decodes = DecodeRawPSBT(decoded, carried, decode_error);
        assert(taken == (decodes && decoded.tx->GetHash() == sent.tx->GetHash()));
        if (!decodes) assert(error == "TX decode failed " + decode_error);
        if (decodes && !taken) assert(error == ExternalSigner::SIGNER_CHANGED_TX);
    }
}

// The input is the address text, a line feed, then the answer's JSON text.
FUZZ_TARGET(external_signer_display_answer)
{
    const std::string text(buffer.begin(), buffer.end());
    const size_t cut = text.find('\n');
    if (cut == std::string::npos) return;
    const std::string address = text.substr(0, cut);
    UniValue answer;
    if (!answer.read(text.substr(cut + 1))) return;

    std::string refusal = "unset";
    const bool confirmed = ExternalSigner::DisplayAnswerConfirms(answer, address, refusal);
    if (confirmed) {
        assert(refusal == "unset");
        assert(answer.isObject() && !answer.exists("error"));
        const UniValue& echoed = find_value(answer, "address");
        assert(echoed.isNull() || echoed.get_str() == address);
    } else {
        assert(refusal != "unset");
    }
}
