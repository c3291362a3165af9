// Fuzzed answers of a signing device to getdescriptors, through the set-up of an
// external-signer wallet: every answer ends in a set-up or an error, and whatever
// was set up is consistent.

#include <test/fuzz/fuzz.h>
#include <test/fuzz/scratch_dir.h>

#include <chainparams.h>
#include <extkey.h>
#include <key.h>
#include <key_io.h>
#include <logging.h>
#include <univalue.h>
#include <util/args.h>
#include <wallet/external_signer_scriptpubkeyman.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>

#include <cassert>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace wallet;

namespace {

// Expanded descriptor strings shared by every run: Init fills the list once, and Chain indexes it
// modulo its size, so it must not be empty by then.
std::vector<std::string>& Templates()
{
    static std::vector<std::string> templates;
    return templates;
}

// Init writes this path into the signer script and each run rewrites the file, so both must get
// the same path.
std::filesystem::path AnswerFile() { return fuzz_files::ScratchDir() / "answer.json"; }

void Init()
{
    SelectParams("regtest");
    BCLog::Logger& logger = LogInstance();
    logger.m_to_file = false;
    logger.m_to_console = false;
    logger.StartLogging();
    static ECCVerifyHandle handle;
    ECC_Start();

    // A device that lists itself and answers getdescriptors from a file.
    const std::filesystem::path script = fuzz_files::ScratchDir() / "signer.sh";
    // The enumerate case comes first; any other command prints the answer file. The fingerprint
    // matches the key origin put in the templates below.
    std::ofstream(script) << "case \"$*\" in\n*enumerate*) echo '[{\"fingerprint\": \"0badc0de\", \"model\": \"fuzz\"}]' ;;\n"
                          << "*) cat " << AnswerFile().string() << " ;;\nesac\n";
    gArgs.ForceSetArg("-signer", "/bin/sh " + script.string());
    gArgs.ForceSetArg("-keypool", "2");

    CExtKey master;
    // A fixed seed gives the same templates in every process, so a saved input replays
    // identically.
    const std::vector<unsigned char> seed(32, 0x5a);
    master.SetSeed(seed.data(), seed.size());
    const std::string xpub = "[0badc0de/84h/1h/0h]" + EncodeExtPubKey(master.Neuter());
    // Ranged forms sit beside an unranged one, one with a checksum attached, keyless ones, a
    // truncated one and an empty one.
    for (const char* form : {"pkh(%s/0/*)", "wpkh(%s/1/*)", "sh(wpkh(%s/0/*))", "combo(%s/0/*)", "tr(%s/0/*)",
                             "wsh(multi(1,%s/0/*,%s/1/*))", "pkh(%s/0)", "wpkh(%s/0/*)#00000000", "raw(51)",
                             "addr(bcrt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq0l9ss)", "pkh(", ""}) {
        std::string text = form;
        // Replaces every placeholder, as the multisig form has two. It ends because the key text
        // contains no "%s" itself.
        for (size_t pos; (pos = text.find("%s")) != std::string::npos;) text.replace(pos, 2, xpub);
        Templates().push_back(text);
    }
}

/** Reads the input as choices; 0 once it is used up. */
struct Choices {
    FuzzBufferType buffer;
    size_t pos{0};
    uint8_t Next() { return pos < buffer.size() ? buffer[pos++] : 0; }
    bool Done() const { return pos >= buffer.size(); }
    std::string Text(size_t max)
    {
        std::string out;
        // The first byte sets the length, 0 to max: with max 8, a byte of 10 asks for 10 % 9 = 1
        // character. Running out of input cuts the text short instead of padding it with zeros.
        for (size_t n = Next() % (max + 1); n > 0 && !Done(); --n) out.push_back(static_cast<char>(Next()));
        return out;
    }
};

UniValue Chain(Choices& in)
{
    switch (in.Next() % 8) {
    case 0: return UniValue(in.Text(8));      // not an array
    case 1: return UniValue(UniValue::VOBJ); // not an array either
    default: break;
    }
    UniValue list(UniValue::VARR);
    for (size_t n = in.Next() % 5; n > 0; --n) {
        // One byte picks both kind and template: 15 gives a number, 14 free text, and 16 (16 % 16
        // = 0) template 16 % 12 = 4, the tr() form.
        const uint8_t pick = in.Next();
        if (pick % 16 == 15) {
            list.push_back(UniValue(static_cast<int>(pick))); // no string
        } else if (pick % 16 == 14) {
            list.push_back(in.Text(40));
        } else {
            list.push_back(Templates()[pick % Templates().size()]);
        }
    }
    return list;
}

std::string Answer(Choices& in)
{
    // The low three bits pick the kind of answer, and bits 4 and 5 add the chains: 0x30 has both,
    // 0x10 only "receive", and 0 (also empty input) gives "{}".
    const uint8_t shape = in.Next();
    if (shape % 8 == 7) return in.Text(200); // whatever bytes the device prints
    if (shape % 8 == 6) return "[]";
    UniValue answer(UniValue::VOBJ);
    if (shape & 0x10) answer.pushKV("receive", Chain(in));
    if (shape & 0x20) answer.pushKV("internal", Chain(in));
    return answer.write();
}

} // namespace

FUZZ_TARGET_INIT(wallet_signer_descriptors, Init)
{
    Choices in{buffer};
    // The temporary stream closes at the end of this statement, so the whole answer is on disk
    // before set-up runs the signer.
    std::ofstream(AnswerFile(), std::ios::trunc) << Answer(in);

    CWallet wallet(nullptr, "fuzz", CreateMockWalletDatabase());
    assert(wallet.LoadWalletFlags(WALLET_FLAG_DESCRIPTORS | WALLET_FLAG_EXTERNAL_SIGNER |
                                  WALLET_FLAG_DISABLE_PRIVATE_KEYS | WALLET_FLAG_BLANK_WALLET));
    LOCK(wallet.m_wallet_lock);
    try {
        wallet.SetupDescriptorScriptPubKeyMans();
    } catch (const std::runtime_error&) {
        // An error is a fine outcome; what was stored before it stays consistent.
    }
    assert(wallet.GetDescriptorPQScriptPubKeyMan() == nullptr);
    for (const auto& [id, spkm] : wallet.m_spk_managers) {
        assert(dynamic_cast<ExternalSignerScriptPubKeyMan*>(spkm.get()) != nullptr);
        assert(spkm->GetID() == id);
    }
    // The active maps hold plain pointers, so each must be the very object the wallet finds under
    // that manager's ID.
    for (const auto* map : {&wallet.m_external_spk_managers, &wallet.m_internal_spk_managers}) {
        for (const auto& [type, spkm] : *map) {
            assert(wallet.GetScriptPubKeyMan(spkm->GetID()) == spkm);
        }
    }
}
