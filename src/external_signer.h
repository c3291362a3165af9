#ifndef ZELNO_EXTERNAL_SIGNER_H
#define ZELNO_EXTERNAL_SIGNER_H

// One signing device reached through the program named by -signer. Every
// operation starts the program as a child (no shell), names the device by its
// fingerprint and the network by --chain, and reads one line of JSON back.
// Each argument is passed as one word, so nothing a device reports can add
// arguments, and a device is only spoken to when its fingerprint is eight
// hexadecimal digits, so what a device reports about itself cannot become
// anything but that one argument. The runner's failures (no start, non-zero exit, an answer that is
// not JSON, a child still running at the timeout) reach the caller as thrown.
// No state between calls; calls block their thread until the child has ended.

#include <util/run_command.h>

#include <univalue.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct PartiallySignedTransaction;

class ExternalSigner
{
public:
    /** Copies the texts; checks nothing, starts nothing. */
    ExternalSigner(std::string command, std::string chain, std::string fingerprint, std::string name,
                   std::chrono::milliseconds timeout = DEFAULT_RUN_COMMAND_TIMEOUT);

    std::string m_command;     //!< the -signer text; every command line begins with its words
    std::string m_chain;       //!< "main", "test", "signet" or "regtest"
    std::string m_fingerprint; //!< as the device reported it; only compared as text
    std::string m_name;        //!< the device's "model", or empty
    std::chrono::milliseconds m_timeout;

    /** Appends the devices that "<command> enumerate" lists, in answer order,
     *  stopping at the first fingerprint already in signers. Always true; throws
     *  std::runtime_error for an answer that is not an array, an entry with an
     *  "error" or without a "fingerprint". Entries appended before a failure stay. */
    static bool Enumerate(const std::string& command, std::vector<ExternalSigner>& signers, const std::string& chain,
                          std::chrono::milliseconds timeout = DEFAULT_RUN_COMMAND_TIMEOUT);
    /** Enumerate's reading of an "enumerate" answer, with the same rules and errors;
     *  the signers it appends run command. */
    static void AppendSigners(const UniValue& answer, const std::string& command,
                              std::vector<ExternalSigner>& signers, const std::string& chain,
                              std::chrono::milliseconds timeout);

    /** Exactly eight hexadecimal digits (either case). */
    static bool IsValidFingerprint(const std::string& fingerprint);

    /** The answer to "getdescriptors --account <account>", unchanged. Throws
     *  std::runtime_error, starting nothing, for an invalid fingerprint. */
    UniValue GetDescriptors(int account);
    /** The answer to "displayaddress --desc <descriptor>", unchanged. Throws
     *  std::runtime_error, starting nothing, for an invalid fingerprint. */
    UniValue DisplayAddress(const std::string& descriptor) const;
    /** True when a "displayaddress" answer confirms address: an object without
     *  "error" whose "address", when present, is that very text. Otherwise false
     *  with refusal set to "Signer gave an unexpected answer: <answer>", the
     *  device's "error" (as text, or as JSON when it is not a string; an empty
     *  text stays empty) or "Signer echoed unexpected address <address>". */
    static bool DisplayAnswerConfirms(const UniValue& answer, const std::string& address, std::string& refusal);
    /** Has the device sign psbt, which is replaced by its answer. False, with
     *  error set and psbt untouched, when the fingerprint is invalid or no input
     *  has a key origin of this device (the program is then not started), or the
     *  answer is refused by ReadSignAnswer. */
    bool SignTransaction(PartiallySignedTransaction& psbt, std::string& error);
    /** Reads a "signtx" answer to the PSBT sent. True with signed_psbt set when
     *  the answer's "psbt" text decodes to a PSBT of the very transaction sent
     *  (a device may add signatures and data, never change what is paid). False
     *  with error set otherwise: the device's "error" when it is a string,
     *  "Unexpected result from signer" without a "psbt" text, "TX decode failed
     *  <reason>", or SIGNER_CHANGED_TX; signed_psbt is then unspecified. */
    static bool ReadSignAnswer(const UniValue& answer, const PartiallySignedTransaction& sent,
                               PartiallySignedTransaction& signed_psbt, std::string& error);
    static constexpr const char* SIGNER_CHANGED_TX =
        "Signer returned a PSBT of a different transaction than the one sent";

private:
    /** The command's words, then --fingerprint and --chain with their values;
     *  throws for an invalid fingerprint. */
    std::vector<std::string> DeviceArgs() const;
};

#endif // ZELNO_EXTERNAL_SIGNER_H
