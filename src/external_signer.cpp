/*
 * Talks to a signing device by running the configured command as a child program and reading its
 * JSON answer. Enumerate runs the listing and hands the answer to AppendSigners, which fills the
 * caller's list. The descriptor and address calls build their command line through DeviceArgs,
 * while signing builds its own because the PSBT travels over standard input. SignTransaction
 * checks locally first, then runs the program, lets ReadSignAnswer judge the reply and replaces
 * the caller's PSBT only at the end.
 */
#include <external_signer.h>

#include <psbt.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <version.h>

#include <stdexcept>
#include <utility>

ExternalSigner::ExternalSigner(std::string command, std::string chain, std::string fingerprint, std::string name,
                               std::chrono::milliseconds timeout)
    : m_command(std::move(command)), m_chain(std::move(chain)), m_fingerprint(std::move(fingerprint)),
      m_name(std::move(name)), m_timeout(timeout)
{
}

namespace {
const char* const INVALID_FINGERPRINT = "Signer fingerprint is not eight hexadecimal digits";
} // namespace

bool ExternalSigner::IsValidFingerprint(const std::string& fingerprint)
{
    // The length needs its own test because shorter or longer hex text, such as "abcd", is not a
    // fingerprint.
    return fingerprint.size() == 8 && IsHex(fingerprint);
}

std::vector<std::string> ExternalSigner::DeviceArgs() const
{
    // Checked before anything else, so GetDescriptors and DisplayAddress throw before they can
    // start the program.
    if (!IsValidFingerprint(m_fingerprint)) throw std::runtime_error(INVALID_FINGERPRINT);
    std::vector<std::string> args = SplitCommandLine(m_command);
    // Callers append the subcommand after these options. With the command "signer --x" the words
    // become signer, --x, --fingerprint, 0123abcd, --chain, main, and then for example
    // getdescriptors.
    args.insert(args.end(), {"--fingerprint", m_fingerprint, "--chain", m_chain});
    return args;
}

bool ExternalSigner::Enumerate(const std::string& command, std::vector<ExternalSigner>& signers,
                               const std::string& chain, std::chrono::milliseconds timeout)
{
    std::vector<std::string> args = SplitCommandLine(command);
    args.push_back("enumerate");
    // The unsplit command text is passed on because each signer stores it and splits it again for
    // its own calls.
    AppendSigners(RunProgramParseJSON(args, "", timeout), command, signers, chain, timeout);
    return true;
}

void ExternalSigner::AppendSigners(const UniValue& answer, const std::string& command,
                                   std::vector<ExternalSigner>& signers, const std::string& chain,
                                   std::chrono::milliseconds timeout)
{
    if (!answer.isArray()) {
        throw std::runtime_error(strprintf("'%s' received invalid response, expected array of signers", command));
    }
    for (const UniValue& entry : answer.getValues()) {
        const UniValue& error = find_value(entry, "error");
        // find_value yields a null value for a missing key, so an absent "error" and a JSON null
        // both count as no error here.
        if (!error.isNull()) {
            if (!error.isStr()) throw std::runtime_error(strprintf("'%s' error", command));
            throw std::runtime_error(strprintf("'%s' error: %s", command, error.getValStr()));
        }
        const UniValue& fingerprint = find_value(entry, "fingerprint");
        if (fingerprint.isNull()) {
            throw std::runtime_error(strprintf("'%s' received invalid response, missing signer fingerprint", command));
        }
        // get_str throws when the value is not a string. The eight-digit form is not checked at
        // this point: a malformed fingerprint is stored and refused when the signer is first used.
        const std::string& fingerprint_str = fingerprint.get_str();
        // A device listed twice ends the listing: what follows is not trusted.
        for (const ExternalSigner& known : signers) {
            // The list also holds the entries added earlier in this loop. An answer of A, B, A, C
            // therefore adds A and B, and C is never reached.
            if (known.m_fingerprint == fingerprint_str) return;
        }
        const UniValue& model = find_value(entry, "model");
        const std::string name = model.isStr() ? model.get_str() : "";
        signers.emplace_back(command, chain, fingerprint_str, name, timeout);
    }
}

UniValue ExternalSigner::GetDescriptors(int account)
{
    std::vector<std::string> args = DeviceArgs();
    args.insert(args.end(), {"getdescriptors", "--account", strprintf("%d", account)});
    return RunProgramParseJSON(args, "", m_timeout);
}

UniValue ExternalSigner::DisplayAddress(const std::string& descriptor) const
{
    std::vector<std::string> args = DeviceArgs();
    args.insert(args.end(), {"displayaddress", "--desc", descriptor});
    return RunProgramParseJSON(args, "", m_timeout);
}

bool ExternalSigner::SignTransaction(PartiallySignedTransaction& psbtx, std::string& error)
{
    // This method reports a bad fingerprint through error, where DeviceArgs would throw, so it
    // makes the check itself.
    if (!IsValidFingerprint(m_fingerprint)) {
        error = INVALID_FINGERPRINT;
        return false;
    }
    CDataStream ss_data(SER_NETWORK, PROTOCOL_VERSION);
    ss_data << psbtx;
    // Encoded before the input check because the mismatch message carries the text as well.
    const std::string base64 = EncodeBase64(MakeUCharSpan(ss_data));

    bool match = false;
    for (const PSBTInput& input : psbtx.inputs) {
        for (const auto& [pubkey, origin] : input.zlp32_derivs) {
            // The two-digit padding keeps leading zeros: the bytes 0, 10, 188, 222 give
            // "000abcde", not "0abcde".
            const std::string fp = strprintf("%02x%02x%02x%02x", origin.fingerprint[0], origin.fingerprint[1],
                                             origin.fingerprint[2], origin.fingerprint[3]);
            // One matching key origin is enough, since other inputs may belong to other signers.
            if (fp == m_fingerprint) match = true;
        }
    }
    if (!match) {
        error = "Signer fingerprint " + m_fingerprint + " does not match any of the inputs:\n" + base64;
        return false;
    }

    std::vector<std::string> args = SplitCommandLine(m_command);
    args.insert(args.end(), {"--stdin", "--fingerprint", m_fingerprint, "--chain", m_chain});
    // The request is one line on standard input. Base64 text has no quotes, spaces or backslashes,
    // so it can stand between quotes without escaping.
    const UniValue answer = RunProgramParseJSON(args, "signtx \"" + base64 + "\"", m_timeout);

    // Decoding into a separate object keeps psbtx as it was sent, both for the comparison in
    // ReadSignAnswer and for the caller if the answer is refused.
    PartiallySignedTransaction signed_psbt;
    if (!ReadSignAnswer(answer, psbtx, signed_psbt, error)) return false;
    psbtx = std::move(signed_psbt);
    return true;
}

bool ExternalSigner::ReadSignAnswer(const UniValue& answer, const PartiallySignedTransaction& sent,
                                    PartiallySignedTransaction& signed_psbt, std::string& error)
{
    if (find_value(answer, "error").isStr()) {
        error = find_value(answer, "error").get_str();
        return false;
    }
    if (!find_value(answer, "psbt").isStr()) {
        error = "Unexpected result from signer";
        return false;
    }
    std::string decode_error;
    if (!DecodeBase64PSBT(signed_psbt, find_value(answer, "psbt").get_str(), decode_error)) {
        error = strprintf("TX decode failed %s", decode_error);
        return false;
    }
    // The answer replaces what was sent and may be broadcast as it is: a device
    // (or whatever stands in for one) must not change the payment itself. The
    // unsigned transaction carries no scriptSig or witness, so its txid covers
    // all of it.
    if (!sent.tx || !signed_psbt.tx || signed_psbt.tx->GetHash() != sent.tx->GetHash()) {
        error = SIGNER_CHANGED_TX;
        return false;
    }
    return true;
}

bool ExternalSigner::DisplayAnswerConfirms(const UniValue& answer, const std::string& address, std::string& refusal)
{
    if (!answer.isObject()) {
        refusal = "Signer gave an unexpected answer: " + answer.write();
        return false;
    }
    // Testing for the key, not for its value, means that even "error": null refuses, with "null"
    // as the text. AppendSigners is more lenient there.
    if (answer.exists("error")) {
        const UniValue& error = find_value(answer, "error");
        refusal = error.isStr() ? error.get_str() : error.write();
        return false;
    }
    const UniValue& echoed = find_value(answer, "address");
    // A missing or null "address" is accepted as confirmation; one that is present must be a
    // string with exactly the same text.
    if (!echoed.isNull() && !(echoed.isStr() && echoed.get_str() == address)) {
        refusal = strprintf("Signer echoed unexpected address %s", echoed.isStr() ? echoed.get_str() : echoed.write());
        return false;
    }
    return true;
}
