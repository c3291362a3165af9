/*
 * Runs ExternalSigner and the enumeratesigners command against a Python script that plays the
 * device. Answer writes the text the script will print, the call under test starts the script as a
 * child process, and Calls reads back the arguments and standard input it logged. These files lie
 * in a temporary directory of the fixture, so a test begins with no recorded calls. An empty log
 * is therefore the proof that a refusal came before a process was started.
 */
#include <external_signer.h>
#include <rpc/signer.h>

#include <psbt.h>
#include <streams.h>
#include <version.h>
#include <rpc/server.h>
#include <util/args.h>
#include <util/strencodings.h>

#include <test/lib/paths.h>
#include <test/lib_node/validation_fixture.h>
#include <test/lib/scoped_arg.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A stand-in signer: records its arguments and standard input, one JSON line per
// call, then prints the answer file's text (or hangs when it says HANG).
const std::string MOCK_SIGNER = R"(
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
data = sys.stdin.read()
with open(os.path.join(here, 'calls.log'), 'a') as f:
    f.write(json.dumps({'argv': sys.argv[1:], 'stdin': data}) + '\n')
answer = open(os.path.join(here, 'answer.json')).read()
if answer == 'HANG':
    time.sleep(60)
print(answer)
)";

/** The text of the std::runtime_error f throws; empty when it throws none. */
template <typename F>
std::string RuntimeErrorText(F&& f)
{
    // Only std::runtime_error is turned into text; an exception of another type passes through and
    // fails the test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Holds the script, the command line that starts it and a command table of its own. A test calls
// Answer before the script can run, because the script reads answer.json each time and SetUp does
// not create it.
class SignerTest : public ::testing::Test
{
protected:
    // Reading keys back from a PSBT needs the signing context of this binary.
    static void SetUpTestSuite() { test::InitValidationOnce(); }
    void SetUp() override
    {
        // The stream is a temporary, closed at the end of the statement, so the whole script is on
        // disk before anything starts it.
        std::ofstream{m_dir.path() / "mock.py"} << MOCK_SIGNER;
        m_command = test::Python3() + " " + (m_dir.path() / "mock.py").string();
        test::EndWarmup();
        // Registers in m_table, so the global tableRPC is left as it was.
        RegisterSignerRPCCommands(m_table);
    }
    // Replaces the earlier answer; the text stays in force for later calls until the next Answer.
    void Answer(const std::string& text) { std::ofstream{m_dir.path() / "answer.json"} << text; }
    /** Every recorded call: {"argv": [...], "stdin": "..."}. */
    std::vector<UniValue> Calls() const
    {
        std::vector<UniValue> calls;
        // The script creates the log on its first call. Before that the file cannot be opened, the
        // loop reads nothing and the result is empty.
        std::ifstream in{m_dir.path() / "calls.log"};
        for (std::string line; std::getline(in, line);) calls.push_back(test::Json(line));
        return calls;
    }
    std::pair<int, std::string> RpcError()
    {
        JSONRPCRequest req;
        req.method = "enumeratesigners";
        req.params = UniValue(UniValue::VARR);
        const UniValue e = test::ThrownError([&] { m_table.execute(req); });
        // When no error was thrown, ThrownError has already failed the test and returned null,
        // which has no fields to read.
        if (!e.isObject()) return {0, ""};
        return {find_value(e, "code").get_int(), find_value(e, "message").get_str()};
    }
    UniValue Rpc()
    {
        JSONRPCRequest req;
        req.method = "enumeratesigners";
        req.params = UniValue(UniValue::VARR);
        return m_table.execute(req);
    }
    // Gives the answer to a fresh list and returns the message of whatever exception follows, or
    // an empty string when the answer is accepted. It catches std::exception because a wrong JSON
    // type is reported by the JSON code, not by the signer code.
    std::string EnumerateError(const std::string& answer)
    {
        Answer(answer);
        std::vector<ExternalSigner> signers;
        try {
            ExternalSigner::Enumerate(m_command, signers, "regtest");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    test::TempDir m_dir;
    std::string m_command;
    CRPCTable m_table;
};

TEST_F(SignerTest, EnumerateListsDevicesUntilARepeatedFingerprint)
{
    // The third entry repeats the first fingerprint, which ends the listing with two devices; the
    // error in the fourth would throw if it were reached.
    Answer(R"([{"fingerprint":"00000001","model":"one"},{"fingerprint":"00000002","model":""},)"
           R"({"fingerprint":"00000001"},{"fingerprint":"00000003","error":"never read"}])");
    std::vector<ExternalSigner> signers;
    EXPECT_TRUE(ExternalSigner::Enumerate(m_command, signers, "regtest"));
    ASSERT_EQ(signers.size(), 2u);
    EXPECT_EQ(signers[0].m_fingerprint, "00000001");
    EXPECT_EQ(signers[0].m_name, "one");
    EXPECT_EQ(signers[1].m_name, "");
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0]["argv"].write(), "[\"enumerate\"]");

    // A device already known ends the listing at once.
    Answer(R"([{"fingerprint":"00000002","model":5},{"fingerprint":"00000009"}])");
    // The list still holds both devices and counts as what is known. The first entry of the answer
    // repeats one of them, so neither its numeric model nor the new device after it is looked at.
    ExternalSigner::Enumerate(m_command, signers, "regtest");
    EXPECT_EQ(signers.size(), 2u);

    Answer("[]");
    std::vector<ExternalSigner> none;
    // No devices is a success, not an error.
    EXPECT_TRUE(ExternalSigner::Enumerate(m_command, none, "regtest"));
    EXPECT_TRUE(none.empty());
}

TEST_F(SignerTest, EnumerateRefusesMalformedAnswers)
{
    // The messages quote the whole command in single quotes.
    const std::string c = "'" + m_command + "'";
    EXPECT_EQ(EnumerateError("{}"), c + " received invalid response, expected array of signers");
    EXPECT_EQ(EnumerateError(R"([{"fingerprint":"00000001","error":"locked"}])"), c + " error: locked");
    // An error that is not text still refuses the answer, but its value is left out of the
    // message.
    EXPECT_EQ(EnumerateError(R"([{"fingerprint":"00000001","error":5}])"), c + " error");
    EXPECT_EQ(EnumerateError(R"([{"model":"x"}])"), c + " received invalid response, missing signer fingerprint");
    // An entry that is not an object is treated like an object without a fingerprint.
    EXPECT_EQ(EnumerateError(R"(["00000001"])"), c + " received invalid response, missing signer fingerprint");
    EXPECT_EQ(EnumerateError(R"([{"fingerprint":1}])"), "JSON value is not a string as expected");
    EXPECT_NE(EnumerateError("not json").find("Unable to parse JSON"), std::string::npos);
}

TEST_F(SignerTest, DeviceTextStaysOneArgument)
{
    // Quotes, spaces and a semicolon would break this into several arguments, or several commands,
    // if it were pasted into a command line without quoting.
    const std::string hostile = "wpkh(02aa)\" --x \"1 ; rm -rf x";
    ExternalSigner signer(m_command, "regtest", "0a1B2c3D", "");
    Answer(R"({"receive":[],"internal":[]})");
    EXPECT_EQ(signer.GetDescriptors(-3).write(), R"({"receive":[],"internal":[]})");
    signer.DisplayAddress(hostile);
    const std::vector<UniValue> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    UniValue expected(UniValue::VARR);
    // Fingerprint and chain come before the command name; the account is passed as text with its
    // sign, and the fingerprint keeps its mixed case.
    for (const std::string a : {"--fingerprint", "0a1B2c3D", "--chain", "regtest", "getdescriptors", "--account", "-3"}) {
        expected.push_back(a);
    }
    EXPECT_EQ(calls[0]["argv"].write(), expected.write());
    const UniValue second = calls[1]["argv"];
    // Four common arguments, the command, "--desc" and the descriptor make seven; a split
    // descriptor would give more.
    ASSERT_EQ(second.size(), 7u);
    EXPECT_EQ(second[4].get_str(), "displayaddress");
    EXPECT_EQ(second[5].get_str(), "--desc");
    EXPECT_EQ(second[6].get_str(), hostile);
    EXPECT_EQ(calls[0]["stdin"].get_str(), "");
}

// A device whose fingerprint is not eight hex digits is never started, whatever
// is asked of it; the listing itself still reports it as it came.
TEST_F(SignerTest, DeviceCommandsRefuseAnInvalidFingerprint)
{
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    PartiallySignedTransaction psbt(mtx);
    const std::string refused = "Signer fingerprint is not eight hexadecimal digits";
    // Too short, too long, eight characters that are not all hex, one with quotes and options
    // inside, empty, and seven digits followed by a space.
    for (const std::string fingerprint : {"abcd", "abcdefgh0", "abcdefgz", "0\" --x \"1", "", "abcdef0 ", "abcdef012"}) {
        ExternalSigner signer(m_command, "regtest", fingerprint, "");
        // A usable answer is ready, so a device started by mistake would run through and leave a
        // line in the log.
        Answer("{}");
        EXPECT_EQ(RuntimeErrorText([&] { signer.GetDescriptors(0); }), refused) << fingerprint;
        EXPECT_EQ(RuntimeErrorText([&] { signer.DisplayAddress("wpkh(02aa)"); }), refused) << fingerprint;
        std::string error;
        // Signing reports through its return value and error, while the two calls above throw. The
        // PSBT has no key origins and could match no device, so this text also shows that the form
        // of the fingerprint is checked first.
        EXPECT_FALSE(signer.SignTransaction(psbt, error));
        EXPECT_EQ(error, refused) << fingerprint;
        EXPECT_FALSE(ExternalSigner::IsValidFingerprint(fingerprint)) << fingerprint;
    }
    // Covers the three requests for each of the seven fingerprints above.
    EXPECT_TRUE(Calls().empty());
    for (const std::string fingerprint : {"00000000", "deadBEEF", "ABCDEF01"}) {
        EXPECT_TRUE(ExternalSigner::IsValidFingerprint(fingerprint)) << fingerprint;
    }

    Answer(R"([{"fingerprint":"abcd"}])");
    std::vector<ExternalSigner> signers;
    ExternalSigner::Enumerate(m_command, signers, "regtest");
    ASSERT_EQ(signers.size(), 1u);
    EXPECT_EQ(signers[0].m_fingerprint, "abcd");
}

TEST_F(SignerTest, SigningChecksTheFingerprintBeforeStartingTheSigner)
{
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vout.resize(1);
    PartiallySignedTransaction psbt(mtx);
    ExternalSigner signer(m_command, "regtest", "deadbeef", "");
    std::string error;
    EXPECT_FALSE(signer.SignTransaction(psbt, error));
    // The message goes on after the line break, so only its beginning is compared.
    EXPECT_EQ(error.rfind("Signer fingerprint deadbeef does not match any of the inputs:\n", 0), 0u);
    EXPECT_TRUE(Calls().empty());

    KeyOriginInfo origin;
    // The four bytes spell deadbeef, the fingerprint given to signer.
    origin.fingerprint[0] = 0xde;
    origin.fingerprint[1] = 0xad;
    origin.fingerprint[2] = 0xbe;
    origin.fingerprint[3] = 0xef;
    // The generator point: any well-formed key will do.
    const std::vector<unsigned char> g = ParseHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    // With this origin the input names a key of the device, and signer passes the check that
    // failed above.
    psbt.inputs[0].zlp32_derivs.emplace(CPubKey{g}, origin);
    ExternalSigner upper(m_command, "regtest", "DEADBEEF", "");
    // The same four bytes in capitals do not match: the comparison is made on lower-case text.
    EXPECT_FALSE(upper.SignTransaction(psbt, error));
    EXPECT_TRUE(Calls().empty());

    const std::string b64 = error.substr(error.find('\n') + 1);
    Answer(R"({"error":"user refused"})");
    EXPECT_FALSE(signer.SignTransaction(psbt, error));
    EXPECT_EQ(error, "user refused");
    const std::vector<UniValue> calls = Calls();
    // Three attempts so far but one call, since the first two were refused before the script
    // started.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["argv"].write(), R"(["--stdin","--fingerprint","deadbeef","--chain","regtest"])");
    // The PSBT travels on standard input, not among the arguments.
    EXPECT_EQ(calls[0]["stdin"].get_str().rfind("signtx \"", 0), 0u);

    Answer(R"({"psbt":5})");
    EXPECT_FALSE(signer.SignTransaction(psbt, error));
    EXPECT_EQ(error, "Unexpected result from signer");
    // A text that cannot be decoded gets the decoder's message after a fixed beginning.
    Answer(R"({"psbt":"***"})");
    EXPECT_FALSE(signer.SignTransaction(psbt, error));
    EXPECT_EQ(error.rfind("TX decode failed ", 0), 0u);
    // The signer's own PSBT replaces the caller's; a non-text "error" is ignored.
    const std::string stdin_b64 = calls[0]["stdin"].get_str().substr(8, calls[0]["stdin"].get_str().size() - 10);
    Answer(R"({"error":5,"psbt":")" + stdin_b64 + "\"}");
    // Still holds the decoding error of the last attempt; emptied so that the check below shows
    // whether success writes a message.
    error.clear();
    EXPECT_TRUE(signer.SignTransaction(psbt, error));
    EXPECT_TRUE(error.empty());
}

// The whole PSBT as base64, used both to build the script's answers and to compare two PSBTs in
// full.
std::string Base64(const PartiallySignedTransaction& psbt)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << psbt;
    return EncodeBase64(MakeUCharSpan(ss));
}

// A device may add to the PSBT it was sent, never change the transaction in it:
// whatever it answers may be broadcast as it stands.
TEST_F(SignerTest, SigningRefusesAnAnswerOfAnotherTransaction)
{
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256S(std::string(64, '3')), 1));
    mtx.vout.emplace_back(50000, CScript() << OP_0 << std::vector<unsigned char>(20, 0x11));
    mtx.vout.emplace_back(7000, CScript() << OP_0 << std::vector<unsigned char>(20, 0x22));
    PartiallySignedTransaction psbt(mtx);
    KeyOriginInfo origin;
    // The parsed vector is a temporary that lives until the end of the statement, long enough for
    // its four bytes to be copied.
    std::copy_n(ParseHex("deadbeef").begin(), 4, origin.fingerprint);
    const CPubKey g{ParseHex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798")};
    psbt.inputs[0].zlp32_derivs.emplace(g, origin);
    // Kept to show after each refusal that the caller's PSBT has not changed.
    const std::string sent = Base64(psbt);
    ExternalSigner signer(m_command, "regtest", "deadbeef", "");

    struct Case {
        std::string what;
        // The lambdas below capture nothing, so they convert to this plain function pointer.
        void (*change)(CMutableTransaction&);
    };
    // Each entry edits one part of the transaction, so a comparison that skipped that part would
    // let its case through.
    const std::vector<Case> changes{
        {"output script", [](CMutableTransaction& t) { t.vout[0].scriptPubKey = CScript() << OP_1; }},
        {"output amount", [](CMutableTransaction& t) { t.vout[1].nValue += 1; }},
        {"output added", [](CMutableTransaction& t) { t.vout.push_back(t.vout[0]); }},
        {"output removed", [](CMutableTransaction& t) { t.vout.pop_back(); }},
        {"input", [](CMutableTransaction& t) { t.vin[0].prevout.n = 2; }},
        {"sequence", [](CMutableTransaction& t) { t.vin[0].nSequence = 1; }},
        {"lock time", [](CMutableTransaction& t) { t.nLockTime = 100; }},
        {"version", [](CMutableTransaction& t) { t.nVersion = 1; }},
    };
    for (const Case& c : changes) {
        SCOPED_TRACE(c.what);
        // Starts from the original again, so the changes do not add up from case to case.
        CMutableTransaction other = mtx;
        c.change(other);
        // Built anew from the changed transaction, so the numbers of input and output records fit
        // it even where an output was added or removed.
        PartiallySignedTransaction answer(other);
        // The key origins are the same as in the PSBT sent, which leaves the transaction as the
        // difference that causes the refusal.
        answer.inputs[0].zlp32_derivs = psbt.inputs[0].zlp32_derivs;
        Answer(R"({"psbt":")" + Base64(answer) + "\"}");
        std::string error;
        EXPECT_FALSE(signer.SignTransaction(psbt, error));
        EXPECT_EQ(error, ExternalSigner::SIGNER_CHANGED_TX);
        // The refused answer must not reach the caller's PSBT, which the next case sends again.
        EXPECT_EQ(Base64(psbt), sent);
    }
    EXPECT_EQ(std::string(ExternalSigner::SIGNER_CHANGED_TX),
              "Signer returned a PSBT of a different transaction than the one sent");

    // The same transaction with what the device added replaces the caller's.
    PartiallySignedTransaction added = psbt;
    // Two bytes are no real signature; here they only have to come back unchanged, as signing does
    // not verify what the device adds.
    added.inputs[0].partial_signatures.emplace(g.GetID(), std::make_pair(g, std::vector<unsigned char>{0x30, 0x01}));
    added.unknown.emplace(std::vector<unsigned char>{0xfc, 0x01}, std::vector<unsigned char>{0x07});
    Answer(R"({"psbt":")" + Base64(added) + "\"}");
    std::string error;
    EXPECT_TRUE(signer.SignTransaction(psbt, error));
    // Equal to the answer in full, including the unknown record, so nothing the device added was
    // dropped.
    EXPECT_EQ(Base64(psbt), Base64(added));
}

TEST_F(SignerTest, DisplayAnswerMustConfirmTheAddress)
{
    const std::string address = "zlnrt1qexample";
    // A device need not echo the address: an empty object and a null address confirm as well, and
    // other keys are ignored.
    for (const std::string confirmed : {R"({})", R"({"address":"zlnrt1qexample"})", R"({"address":null})",
                                        R"({"address":"zlnrt1qexample","model":"x"})"}) {
        std::string refusal = "stale";
        EXPECT_TRUE(ExternalSigner::DisplayAnswerConfirms(test::Json(confirmed), address, refusal)) << confirmed;
        // The text is left alone on success, so only the return value tells whether the device
        // agreed.
        EXPECT_EQ(refusal, "stale");
    }
    // The address must match in case too, and a value that is not text is shown as JSON. An error
    // outweighs a matching address. Unlike a null address, a null error counts as present, and an
    // empty one refuses with an empty text. An answer that is no object is quoted whole.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"address":"zlnrt1qother"})", "Signer echoed unexpected address zlnrt1qother"},
        {R"({"address":"ZLNRT1QEXAMPLE"})", "Signer echoed unexpected address ZLNRT1QEXAMPLE"},
        {R"({"address":5})", "Signer echoed unexpected address 5"},
        {R"({"error":"user said no","address":"zlnrt1qexample"})", "user said no"},
        {R"({"error":""})", ""},
        {R"({"error":null})", "null"},
        {R"({"error":{"code":3}})", R"({"code":3})"},
        {R"(["zlnrt1qexample"])", R"(Signer gave an unexpected answer: ["zlnrt1qexample"])"},
        {R"("zlnrt1qexample")", R"(Signer gave an unexpected answer: "zlnrt1qexample")"},
    };
    for (const auto& [answer, expected] : cases) {
        std::string refusal = "stale";
        EXPECT_FALSE(ExternalSigner::DisplayAnswerConfirms(test::Json(answer), address, refusal)) << answer;
        EXPECT_EQ(refusal, expected) << answer;
    }
}

TEST_F(SignerTest, HungSignerIsKilledAtTheTimeout)
{
    Answer("HANG");
    std::vector<ExternalSigner> signers;
    try {
        // The script would sleep for 60 seconds, so the limit of 300 ms ends the wait long before
        // it could answer.
        ExternalSigner::Enumerate(m_command, signers, "regtest", std::chrono::milliseconds{300});
        ADD_FAILURE() << "no timeout";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("did not exit within 300 ms"), std::string::npos) << e.what();
    }
}

TEST_F(SignerTest, EnumerateSignersCommand)
{
    {
        // An empty option counts as no signer. The inner scope ends this setting before the real
        // command is set below.
        test::ScopedArg unset("-signer", "");
        EXPECT_EQ(RpcError(), std::make_pair(-1, std::string("Error: restart zelnod with -signer=<cmd>")));
    }
    test::ScopedArg signer("-signer", m_command);
    Answer(R"([{"fingerprint":"00000001","model":"trezor"},{"fingerprint":"00000002"}])");
    // The device's "model" comes out as "name", and a device without one gets an empty name.
    EXPECT_EQ(Rpc().write(),
              R"({"signers":[{"fingerprint":"00000001","name":"trezor"},{"fingerprint":"00000002","name":""}]})");
    Answer("{}");
    // What Enumerate throws reaches the caller as an error object with code -1 and the message
    // unchanged.
    EXPECT_EQ(RpcError(),
              std::make_pair(-1, "'" + m_command + "' received invalid response, expected array of signers"));
    Answer(R"([{"fingerprint":"1","error":"busy"}])");
    EXPECT_EQ(RpcError(), std::make_pair(-1, "'" + m_command + "' error: busy"));
}

} // namespace
