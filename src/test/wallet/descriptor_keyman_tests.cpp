// The descriptor key manager over real wallet files: its default descriptors
// against independent models, the range and address hand-out rules, reload from
// the stored cache, top-up as one transaction, encryption and its failure,
// signing checked by the script engine, PSBTs read back by a second reader, and
// message signatures recovered by python3-ecdsa.
#include <wallet/scriptpubkeyman/default_descriptors.h>
#include <wallet/scriptpubkeyman/descriptor.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <hash.h>
#include <key_io.h>
#include <psbt.h>
#include <script/descriptor.h>
#include <script/sign.h>
#include <shutdown.h>
#include <streams.h>
#include <test/lib/python_oracle.h>
#include <test/lib/scoped_arg.h>
#include <test/wallet/descriptor_keyman_test_util.h>
#include <test/wallet/keyman_test_storage.h>
#include <util/message.h>
#include <util/strencodings.h>
#include <util/string.h>
#include <wallet/crypter.h>
#include <wallet/walletutil.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using wallet::DescriptorScriptPubKeyMan;
using wallet::WalletDescriptor;

// The order of these three types is part of the check: the texts of one network are joined in it,
// receive before change, and compared as one string with the model's single line.
const OutputType DEFAULT_TYPES[] = {OutputType::LEGACY, OutputType::P2SH_SEGWIT, OutputType::BECH32};

using DescriptorKeyManager = test::DescriptorKeymanTest;
using test::NewScript;

// Takes a path below src/test and returns the script's source, not its path, because RunPython is
// given program text.
std::string ModelSource(const std::string& file)
{
    return test::ReadFileToString(test::SourceDir() / "src" / "test" / file);
}

std::string Hex(const CScript& script) { return HexStr(script); }

// A new wallet's six managers, on a test network (coin type 1') and on the main
// network (0'): their texts with checksums, their ids and the first three
// receive and change scripts, against models that know nothing of this code.
TEST_F(DescriptorKeyManager, DefaultDescriptorsMatchIndependentModels)
{
    // Three positions are all the test reads, so each of the twelve managers derives a handful of
    // keys. Without the option a generated manager fills 1,000, as the default top-up case in
    // EdgeCases shows.
    test::ScopedArg keypool("-keypool", "3");
    for (const std::string& network : {CBaseChainParams::REGTEST, CBaseChainParams::MAIN}) {
        // The network must be chosen before Xprv() and Xpub() are called: the encoding of an
        // extended key takes its version bytes from the selected chain, and both the model's input
        // and the replacement of xpub by xprv below depend on the same encoding.
        SelectParams(network);
        auto storage = NewStorage(network);
        const std::string xprv = Xprv();
        const std::string xpub = Xpub();
        const std::vector<std::string> model_texts = test::RunPython(
            ModelSource("wallet/default_descriptor_model.py"), {xprv + " " + (network == "main" ? "main" : "test")});
        ASSERT_EQ(model_texts.size(), 1u);

        // Four lists filled in step, compared with the models after the loops. One network gives 6
        // texts, 6 ids and 6 * 3 = 18 pairs of request and script, so each Python program starts
        // once per network and answers line by line.
        std::vector<std::string> texts;
        std::vector<std::string> ids;
        std::vector<std::string> requests;
        std::vector<std::string> scripts;
        for (const bool internal : {false, true}) {
            for (const OutputType type : DEFAULT_TYPES) {
                auto man = Generated(*storage, type, internal);
                const std::string text = man->GetWalletDescriptor().descriptor->ToString();
                texts.push_back(text);
                ids.push_back(HexStr(man->GetID()));
                // The script model needs the private form, since the default paths have hardened
                // steps, which cannot be derived from an extended public key. The checksum is cut
                // off first because it was made over the text with the xpub and would no longer
                // match after the replacement.
                std::string private_text = text.substr(0, text.find('#'));
                private_text.replace(private_text.find(xpub), xpub.size(), xprv);
                // The request for a position and the manager's own script for it are pushed
                // together, so line n of the model's output answers scripts[n]. NewScript hands
                // out positions in rising order from 0, which is why pos can be written into the
                // request without asking the manager.
                for (int pos = 0; pos < 3; ++pos) {
                    requests.push_back(std::to_string(pos) + " " + private_text);
                    scripts.push_back(Hex(NewScript(*man, type)));
                }
                EXPECT_TRUE(man->HavePrivateKeys());
                EXPECT_TRUE(man->IsHDEnabled());
            }
        }
        EXPECT_EQ(Join(texts, " "), model_texts[0]) << network;
        EXPECT_EQ(test::RunPython(ModelSource("consensus/descriptor_model.py"), requests), scripts) << network;
        // The id is the SHA-256 of the text, bytes in order.
        EXPECT_EQ(test::RunPython("import hashlib, sys\n"
                                  "for line in sys.stdin: print(hashlib.sha256(line.strip().encode()).hexdigest())\n",
                                  texts),
                  ids);
        // One master private key record per manager, and the blank flag cleared.
        EXPECT_EQ(CountRecords(*storage, "walletdescriptorkey"), 6);
        // Six, although key and cache records begin with the same word: the count goes by the
        // whole record type, so the three kinds can be checked apart.
        EXPECT_EQ(CountRecords(*storage, "walletdescriptor"), 6);
        EXPECT_EQ(storage->blank_unsets, 6);
    }
}

// One row of the EdgeCases table. The name is printed with a failure through SCOPED_TRACE, and run
// gets a storage of its own. An ASSERT in run leaves just that function, so the rows after it
// still run.
struct EdgeCase {
    const char* name;
    std::function<void(test::KeymanTestStorage&)> run;
};

// The cases of the manager's rules, one wallet file each.
TEST_F(DescriptorKeyManager, EdgeCases)
{
    const std::string xpub_desc = "wpkh(" + Xpub() + "/0/*)";
    const std::string xprv_desc = "wpkh(" + Xprv() + "/0/*)";
    const CKey single = test::TestMaster(9).key;
    const std::string single_desc = "wpkh(" + HexStr(single.GetPubKey()) + ")";
    FlatSigningProvider no_keys;
    const auto xpub_parsed = test::ParseOrFail(xpub_desc, no_keys);
    // A pay-to-pubkey-hash script of a key that the wpkh descriptors over the test master do not
    // produce, used as an output that belongs to nobody here.
    const auto foreign = GetScriptForDestination(PKHash(single.GetPubKey()));

    const EdgeCase cases[] = {
        {"non-ranged descriptor",
         [&](test::KeymanTestStorage& s) {
             // Without a '*' there is one position, so the requested size of 5 is ignored and the
             // range becomes [0, 1). The script is watched, but it is not an address to hand out:
             // the manager reports none available even though next_index 0 lies below the range
             // end.
             auto man = Imported(s, single_desc, 0, 0, 0);
             EXPECT_TRUE(man->TopUp(5));
             EXPECT_EQ(man->GetWalletDescriptor().range_start, 0);
             EXPECT_EQ(man->GetWalletDescriptor().range_end, 1);
             EXPECT_EQ(man->GetScriptPubKeys().size(), 1u);
             EXPECT_FALSE(man->IsHDEnabled());
             EXPECT_FALSE(man->CanGetAddresses());
             CTxDestination dest;
             std::string error;
             EXPECT_FALSE(man->GetNewDestination(OutputType::BECH32, dest, error));
             EXPECT_EQ(error, "No addresses available");
         }},
        {"keypool option 0, negative, absent",
         [&](test::KeymanTestStorage& s) {
             // A size of 0 asks TopUp to use the option, and an option below 1 counts as 1. Hence
             // both values give the range end 0 + 1 = 1.
             for (const char* value : {"0", "-3"}) {
                 test::ScopedArg keypool("-keypool", value);
                 auto man = Imported(s, xpub_desc);
                 EXPECT_TRUE(man->TopUp(0));
                 EXPECT_EQ(man->GetWalletDescriptor().range_end, 1) << value;
             }
             // The scoped option ended with the loop body, so this manager sees none and falls
             // back to 1,000 positions.
             auto man = Imported(s, xpub_desc);
             EXPECT_TRUE(man->TopUp(0));
             EXPECT_EQ(man->GetWalletDescriptor().range_end, 1000);
         }},
        {"default top-up, then one address",
         [&](test::KeymanTestStorage& s) {
             // Setting up the descriptor already tops up, so the range is full before the test
             // asks for anything. The pool size is the range end less the next index: 1000 - 0 at
             // first, 1000 - 1 = 999 after one address.
             auto man = Generated(s, OutputType::BECH32);
             EXPECT_EQ(man->GetWalletDescriptor().range_end, 1000);
             EXPECT_EQ(man->GetKeyPoolSize(), 1000u);
             EXPECT_EQ(man->GetOldestKeyPoolTime(), 0);
             NewScript(*man, OutputType::BECH32);
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 1);
             EXPECT_EQ(man->GetKeyPoolSize(), 999u);
             // The top-up inside GetNewDestination comes before the address is taken and so counts
             // from the old next index. The first call saw 0 and left the end at 1000; this one
             // sees 1 and moves it to 1 + 1000 = 1001.
             NewScript(*man, OutputType::BECH32);
             EXPECT_EQ(man->GetWalletDescriptor().range_end, 1001);
             // Asking for another address type than the descriptor's is treated as a caller's
             // mistake and throws, unlike an exhausted range, which returns false with a message.
             EXPECT_THROW(NewScript(*man, OutputType::LEGACY), std::runtime_error);
         }},
        {"range end without and with private keys",
         [&](test::KeymanTestStorage& s) {
             // The size counts from the next index, not from the range start: 2 + 2 = 4.
             auto watch = Imported(s, xpub_desc, 0, 0, 2);
             EXPECT_TRUE(watch->TopUp(2));
             EXPECT_EQ(watch->GetWalletDescriptor().range_end, 4);
             // Next index and range end are both 2, so nothing is left in the range. With the
             // public text alone the manager says it has no addresses; with the private key,
             // below, it says it has, extends the range on request and hands out position 2.
             auto at_end = Imported(s, xpub_desc, 0, 2, 2);
             EXPECT_FALSE(at_end->CanGetAddresses());
             CTxDestination dest;
             std::string error;
             EXPECT_FALSE(at_end->GetNewDestination(OutputType::BECH32, dest, error));
             EXPECT_EQ(error, "No addresses available");
             auto keyed = Imported(s, xprv_desc, 0, 2, 2);
             EXPECT_TRUE(keyed->HavePrivateKeys());
             EXPECT_TRUE(keyed->CanGetAddresses());
             EXPECT_EQ(Hex(NewScript(*keyed, OutputType::BECH32)), Hex(test::ScriptAt(*xpub_parsed, 2)));
         }},
        {"ReturnDestination of another index",
         [&](test::KeymanTestStorage& s) {
             auto man = Imported(s, xprv_desc);
             int signals = 0;
             man->NotifyCanGetAddressesChanged.connect([&] { ++signals; });
             NewScript(*man, OutputType::BECH32);
             NewScript(*man, OutputType::BECH32);
             // The two addresses above may have signalled and did write, so both counters start
             // again here and the numbers below belong to ReturnDestination alone.
             signals = 0;
             s.db().ResetCounts();
             // Positions 0 and 1 are out and the next index is 2. Giving back 0 cannot lower the
             // index, as 1 is still in use, yet the record is written and the signal sent all the
             // same. Giving back 1, the latest one, lowers the index from 2 to 1.
             man->ReturnDestination(0, false, CNoDestination());
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 2);
             EXPECT_EQ(s.db().writes, 1);
             EXPECT_EQ(signals, 1);
             man->ReturnDestination(1, false, CNoDestination());
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 1);
             EXPECT_EQ(s.db().writes, 2);
             EXPECT_EQ(signals, 2);
         }},
        {"reservations without a write: apart, given back first, kept by a write",
         [&](test::KeymanTestStorage& s) {
             test::ScopedArg keypool("-keypool", "3");
             auto man = Imported(s, xprv_desc);
             ASSERT_TRUE(man->TopUp(3)); // positions 0 to 2 filled
             s.db().ResetCounts();
             wallet::CKeyPool pool;
             // Reserves one position and checks that the address returned is the script of the
             // index returned. It passes a refusal on to the caller, who decides whether that was
             // expected, and reuses one pool entry since its content is not looked at.
             const auto reserve = [&](int64_t& index) {
                 CTxDestination dest;
                 const bool reserved = man->ReserveWithoutWrite(OutputType::BECH32, true, dest, index, pool);
                 if (reserved) {
                     EXPECT_EQ(Hex(GetScriptForDestination(dest)), Hex(test::ScriptAt(*xpub_parsed, static_cast<int>(index))));
                 }
                 return reserved;
             };
             int64_t a = -1, b = -1, c = -1, d = -1, e = -1;
             ASSERT_TRUE(reserve(a));
             ASSERT_TRUE(reserve(b));
             EXPECT_EQ(a, 0);
             EXPECT_EQ(b, 1); // two at once never share a position
             man->ReturnDestination(a, true, CNoDestination());
             ASSERT_TRUE(reserve(c));
             EXPECT_EQ(c, 0); // the one given back comes first
             ASSERT_TRUE(reserve(d));
             EXPECT_EQ(d, 2);
             // Positions 0, 1 and 2 are all out by now, and a fourth would need the range
             // extended. That means a write, which this call must not make, so it refuses rather
             // than topping up.
             EXPECT_FALSE(reserve(e)) << "past the filled positions a reservation tops up first, which writes";
             EXPECT_EQ(s.db().writes, 0);
             // Keeping a position is the step that reaches the file. Until then a reservation
             // lives in memory, so the count is still 0 before this call and 1 after it, and
             // giving positions back later adds nothing.
             EXPECT_TRUE(man->KeepDestination(b, OutputType::BECH32));
             EXPECT_EQ(s.db().writes, 1);
             man->ReturnDestination(d, true, CNoDestination());
             man->ReturnDestination(c, true, CNoDestination());
             EXPECT_EQ(s.db().writes, 1);
             // Position 1 kept, 0 given back, 2 the last given back.
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 2);
             // The next index is 2, one past the kept position 1, but the reservation yields 0. A
             // position given back from below the next index is thus remembered on its own and
             // used up before the index moves on.
             ASSERT_TRUE(reserve(e));
             EXPECT_EQ(e, 0);
         }},
        {"MarkUnusedAddresses at 5, 2 and a foreign script",
         [&](test::KeymanTestStorage& s) {
             test::ScopedArg keypool("-keypool", "10");
             // The next index starts at 3 with a look-ahead of 10, so the top-up fills the range
             // to 13. Marking position 5 moves the next index to 5 + 1 = 6, and the top-up that
             // follows moves the end to 6 + 10 = 16.
             auto man = Imported(s, xpub_desc, 0, 0, 3);
             EXPECT_TRUE(man->TopUp());
             int signals = 0;
             man->NotifyCanGetAddressesChanged.connect([&] { ++signals; });
             const std::string logged = "[" + s.name() + "] MarkUnusedAddresses: Detected a used keypool item at index 5, "
                                        "mark all keypool items up to this item as used";
             man->MarkUnusedAddresses(test::ScriptAt(*xpub_parsed, 5));
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 6);
             EXPECT_EQ(man->GetWalletDescriptor().range_end, 16);
             EXPECT_EQ(m_log.Count(logged), 1u);
             EXPECT_EQ(signals, 1);
             // A script below next_index changes nothing: no top-up, no signal.
             man->MarkUnusedAddresses(test::ScriptAt(*xpub_parsed, 2));
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 6);
             EXPECT_EQ(man->GetWalletDescriptor().range_end, 16);
             EXPECT_EQ(signals, 1);
             // A script the manager does not know must be passed over silently, as it is called
             // with outputs of any kind. The signal and log counts stay where position 5 left
             // them.
             man->MarkUnusedAddresses(foreign);
             EXPECT_EQ(signals, 1);
             EXPECT_EQ(m_log.Count("Detected a used keypool item"), 1u);
         }},
        {"update range rules",
         [&](test::KeymanTestStorage& s) {
             auto man = Imported(s, xpub_desc);
             EXPECT_TRUE(man->TopUp());
             std::string error;
             // The arguments are those used in Imported: creation time, start, end, next index.
             // The end is exclusive, so 999 drops position 999 of the current [0, 1000). The
             // message prints an inclusive range instead, hence [0,999] for the same span.
             WalletDescriptor smaller(xpub_parsed, 0, 0, 999, 0);
             EXPECT_FALSE(man->CanUpdateToWalletDescriptor(smaller, error));
             EXPECT_EQ(error, "new range must include current range = [0,999]");
             WalletDescriptor later_start(xpub_parsed, 0, 1, 1000, 0);
             EXPECT_FALSE(man->CanUpdateToWalletDescriptor(later_start, error));
             FlatSigningProvider keys;
             // Same key and path under pkh instead of wpkh gives other scripts, so this is refused
             // for its descriptor even though its range would contain the current one.
             WalletDescriptor other(test::ParseOrFail("pkh(" + Xpub() + "/0/*)", keys), 0, 0, 2000, 0);
             EXPECT_FALSE(man->CanUpdateToWalletDescriptor(other, error));
             EXPECT_EQ(error, "can only update matching descriptor");
             try {
                 man->UpdateWalletDescriptor(smaller);
                 ADD_FAILURE() << "no throw";
             } catch (const std::runtime_error& e) {
                 EXPECT_EQ(std::string(e.what()), "UpdateWalletDescriptor: new range must include current range = [0,999]");
             }
             WalletDescriptor larger(xpub_parsed, 0, 0, 2000, 0);
             EXPECT_TRUE(man->CanUpdateToWalletDescriptor(larger, error));
             // An update replaces the record and forgets the scripts known so far: until the next
             // top-up not even position 0 is recognised. That top-up must fill the whole new range
             // of 2,000, not just the 1,000 of the default look-ahead.
             man->UpdateWalletDescriptor(larger);
             EXPECT_EQ(man->IsMine(test::ScriptAt(*xpub_parsed, 0)), wallet::ISMINE_NO);
             EXPECT_TRUE(man->TopUp());
             EXPECT_EQ(man->GetScriptPubKeys().size(), 2000u);
             EXPECT_EQ(man->IsMine(test::ScriptAt(*xpub_parsed, 1999)), wallet::ISMINE_SPENDABLE);
         }},
        {"SetCache with a script twice, and without its keys",
         [&](test::KeymanTestStorage& s) {
             FlatSigningProvider keys;
             // With a hardened last step and just an xpub, the scripts cannot be derived, so the
             // cache is the sole source for them. Storing the same key for positions 0 and 1 makes
             // both yield one script. The manager maps a script to a single position, so it must
             // refuse the second instead of overwriting the first.
             auto hardened = test::ParseOrFail("wpkh(" + Xpub() + "/*')", keys);
             DescriptorCache cache;
             cache.CacheDerivedExtPubKey(0, 0, test::TestMaster(3).Neuter());
             cache.CacheDerivedExtPubKey(0, 1, test::TestMaster(3).Neuter());
             DescriptorScriptPubKeyMan man(s, WalletDescriptor(hardened, 0, 0, 2, 0));
             try {
                 man.SetCache(cache);
                 ADD_FAILURE() << "no throw";
             } catch (const std::runtime_error& e) {
                 EXPECT_EQ(std::string(e.what()), "Error: Already loaded script at index 1 as being at index 0");
             }
             DescriptorScriptPubKeyMan uncached(s, WalletDescriptor(hardened, 0, 0, 3, 0));
             EXPECT_THROW(uncached.SetCache(cache), std::runtime_error);
         }},
        {"CheckDecryptionKey outcomes",
         [&](test::KeymanTestStorage& s) {
             s.Encrypt();
             const SecureBytes good = s.MasterKey();
             const SecureBytes bad(32, 0x42);
             auto plain = Imported(s, xpub_desc);
             // A key held in the clear means this manager was not encrypted, so even the wallet's
             // right master key is refused. The manager in the next check holds no keys at all and
             // accepts, having nothing that could contradict the master key.
             plain->AddKey(single.GetPubKey().GetID(), single);
             EXPECT_FALSE(plain->CheckDecryptionKey(good));
             EXPECT_TRUE(Imported(s, xpub_desc)->CheckDecryptionKey(good));
             // Two keys in id order, the first encrypted under good, the second under bad.
             std::vector<CKey> ks{test::TestMaster(21).key, test::TestMaster(22).key};
             // The manager walks its keys in the order of their ids, and the outcome depends on
             // which one comes first. Sorting here fixes which of the two that is, whatever ids
             // the seeds happen to give.
             std::sort(ks.begin(), ks.end(), [](const CKey& a, const CKey& b) { return a.GetPubKey().GetID() < b.GetPubKey().GetID(); });
             auto crypted = [](const SecureBytes& mk, const CKey& k) {
                 std::vector<unsigned char> out;
                 const CPubKey pub = k.GetPubKey();
                 // The hash of the public key serves as the initialisation vector. It must be
                 // computed the same way as in the manager, otherwise the secret would not decrypt
                 // to the matching key even under the right master key.
                 EXPECT_TRUE(wallet::EncryptSecret(mk, SecureBytes(k.begin(), k.end()),
                                                   Hash(Span<const unsigned char>(pub.data(), pub.size())), out));
                 return out;
             };
             auto mixed = Imported(s, xpub_desc);
             EXPECT_TRUE(mixed->AddCryptedKey(ks[0].GetPubKey().GetID(), ks[0].GetPubKey(), crypted(good, ks[0])));
             EXPECT_TRUE(mixed->AddCryptedKey(ks[1].GetPubKey().GetID(), ks[1].GetPubKey(), crypted(bad, ks[1])));
             // Under bad the first key fails and the check stops there: simply a wrong master key,
             // answered with false. Under good the first key decrypts and the second does not, a
             // mix that no single password explains, so it throws instead of returning false.
             EXPECT_FALSE(mixed->CheckDecryptionKey(bad));
             try {
                 mixed->CheckDecryptionKey(good);
                 ADD_FAILURE() << "no throw";
             } catch (const std::runtime_error& e) {
                 EXPECT_EQ(std::string(e.what()),
                           "Error unlocking wallet: some keys decrypt but not all. Your wallet file may be corrupt.");
             }
             EXPECT_TRUE(m_log.Has("The wallet is probably corrupted: Some keys decrypt but not all.\n"));
             // After one full pass only the first key is tried.
             auto whole = Imported(s, xpub_desc);
             whole->AddCryptedKey(ks[0].GetPubKey().GetID(), ks[0].GetPubKey(), crypted(good, ks[0]));
             whole->AddCryptedKey(ks[1].GetPubKey().GetID(), ks[1].GetPubKey(), crypted(good, ks[1]));
             EXPECT_TRUE(whole->CheckDecryptionKey(good));
             // The second key is handed in again with a ciphertext made under bad. A full pass
             // would meet the mix seen above and throw; the answer stays true because the pass on
             // the line before has already vouched for all the keys.
             whole->AddCryptedKey(ks[1].GetPubKey().GetID(), ks[1].GetPubKey(), crypted(bad, ks[1]));
             EXPECT_TRUE(whole->CheckDecryptionKey(good));
         }},
        {"Encrypt twice, of no keys, and encrypted keys refused beside plain ones",
         [&](test::KeymanTestStorage& s) {
             const SecureBytes mk(32, 0x11);
             auto man = Imported(s, xprv_desc);
             // A null batch makes the manager write on its own, outside any transaction of a
             // caller. The plain record is replaced by an encrypted one, and a second call is
             // refused because the keys are already encrypted.
             EXPECT_TRUE(man->Encrypt(mk, nullptr));
             EXPECT_FALSE(man->Encrypt(mk, nullptr));
             EXPECT_EQ(CountRecords(s, "walletdescriptorckey"), 1);
             EXPECT_EQ(CountRecords(s, "walletdescriptorkey"), 0);
             auto empty = Imported(s, xpub_desc);
             s.db().ResetCounts();
             EXPECT_TRUE(empty->Encrypt(mk, nullptr));
             EXPECT_EQ(s.db().writes, 0);
             auto plain = Imported(s, xprv_desc);
             // The three bytes are no usable ciphertext, but that does not matter here: a manager
             // holding plain keys takes no encrypted one, so that its keys are either all plain or
             // all encrypted.
             EXPECT_FALSE(plain->AddCryptedKey(single.GetPubKey().GetID(), single.GetPubKey(), {1, 2, 3}));
         }},
        {"AddDescriptorKeyWithDB of a held key, locked, encrypted",
         [&](test::KeymanTestStorage& s) {
             auto man = Imported(s, xprv_desc);
             s.db().ResetCounts();
             // Imported has already stored this key, the master key inside the xprv text. Adding
             // it again must leave the file untouched.
             man->AddDescriptorKey(test::TestMaster().key, test::TestMaster().key.GetPubKey());
             EXPECT_EQ(s.db().writes, 0);
             s.Encrypt();
             auto encrypted = Imported(s, xprv_desc);
             EXPECT_EQ(CountRecords(s, "walletdescriptorckey"), 1);
             EXPECT_TRUE(encrypted->HavePrivateKeys());
             s.Lock();
             // This manager is built from the public text on purpose: importing the private one
             // would add a key while the wallet is locked and throw outside the try block. After
             // the refused key it must hold none, so memory does not claim a key the file lacks.
             auto locked = Imported(s, xpub_desc);
             try {
                 locked->AddDescriptorKey(single, single.GetPubKey());
                 ADD_FAILURE() << "no throw";
             } catch (const std::runtime_error& e) {
                 EXPECT_EQ(std::string(e.what()), "AddDescriptorKey: writing descriptor private key failed");
             }
             EXPECT_FALSE(locked->HavePrivateKeys());
         }},
        {"SetupDescriptorGeneration refusals",
         [&](test::KeymanTestStorage& s) {
             DescriptorScriptPubKeyMan fresh(s);
             EXPECT_FALSE(fresh.SetupDescriptorGeneration(test::TestMaster(), OutputType::BECH32M, false));
             // A manager that has its descriptor refuses another setup, even from a different
             // master key, and does so before writing anything. Otherwise the scripts already
             // given out would lose their descriptor.
             auto man = Generated(s, OutputType::LEGACY);
             s.db().ResetCounts();
             EXPECT_FALSE(man->SetupDescriptorGeneration(test::TestMaster(4), OutputType::LEGACY, false));
             EXPECT_EQ(s.db().writes, 0);
         }},
        {"damaged records: a range below its start, an unusable cached key",
         [&](test::KeymanTestStorage& s) {
             // The next index plus the requested size is -100 + 5 = -95, which lies below the
             // range start. The top-up still succeeds and settles on the empty range [0, 0)
             // instead of taking over a negative end.
             auto man = Imported(s, xpub_desc, 0, -3, -100);
             EXPECT_TRUE(man->TopUp(5));
             EXPECT_EQ(man->GetWalletDescriptor().range_end, 0);
             DescriptorCache cache;
             CExtPubKey broken = test::TestMaster().Neuter();
             // A default-constructed public key is invalid, so no script can be derived from this
             // cache entry. The load throws instead of leaving a position without a script.
             broken.pubkey = CPubKey();
             cache.CacheParentExtPubKey(0, broken);
             DescriptorScriptPubKeyMan loaded(s, WalletDescriptor(xpub_parsed, 0, 0, 2, 0));
             EXPECT_THROW(loaded.SetCache(cache), std::runtime_error);
         }},
        {"GetReservedDestination gives the index handed out",
         [&](test::KeymanTestStorage& s) {
             auto man = Imported(s, xprv_desc);
             CTxDestination dest;
             // An odd starting value shows that the call sets the index itself: 0 on success, and
             // -1, not the stale 0, when no address is available.
             int64_t index = -7;
             wallet::CKeyPool pool;
             std::string error;
             EXPECT_TRUE(man->GetReservedDestination(OutputType::BECH32, false, dest, index, pool, error));
             EXPECT_EQ(index, 0);
             EXPECT_EQ(GetScriptForDestination(dest), test::ScriptAt(*xpub_parsed, 0));
             auto none = Imported(s, single_desc);
             EXPECT_FALSE(none->GetReservedDestination(OutputType::BECH32, false, dest, index, pool, error));
             EXPECT_EQ(index, -1);
         }},
        {"UpgradeDescriptorCache adds the last hardened key once",
         [&](test::KeymanTestStorage& s) {
             // A cache as written before last-hardened keys were kept.
             auto old = Generated(s, OutputType::BECH32);
             DescriptorCache parents_only;
             const WalletDescriptor generated = old->GetWalletDescriptor();
             for (const auto& [pos, xpub] : generated.cache.GetCachedParentExtPubKeys()) {
                 parents_only.CacheParentExtPubKey(pos, xpub);
             }
             // The record's own cache is emptied so that the manager knows just what SetCache
             // gives it, the parent keys without the last hardened ones. The master key is added
             // in memory because redoing the expansion needs it.
             WalletDescriptor stored = old->GetWalletDescriptor();
             stored.cache = DescriptorCache();
             DescriptorScriptPubKeyMan man(s, stored);
             man.AddKey(test::TestMaster().key.GetPubKey().GetID(), test::TestMaster().key);
             man.SetCache(parents_only);
             // With the flag set the wallet counts as upgraded, so the call must do nothing,
             // although this cache still lacks the key.
             s.flags |= wallet::WALLET_FLAG_LAST_HARDENED_XPUB_CACHED;
             man.UpgradeDescriptorCache();
             EXPECT_TRUE(man.GetWalletDescriptor().cache.GetCachedLastHardenedExtPubKeys().empty());
             // The complement is taken in 64 bits so that clearing this one flag leaves the upper
             // flag bits as they are. With the flag gone the next call does the upgrade; the one
             // after it finds the key present and writes nothing.
             s.flags &= ~uint64_t{wallet::WALLET_FLAG_LAST_HARDENED_XPUB_CACHED};
             s.db().ResetCounts();
             man.UpgradeDescriptorCache();
             EXPECT_EQ(man.GetWalletDescriptor().cache.GetCachedLastHardenedExtPubKeys(),
                       old->GetWalletDescriptor().cache.GetCachedLastHardenedExtPubKeys());
             EXPECT_EQ(s.db().writes, 1);
             man.UpgradeDescriptorCache();
             EXPECT_EQ(s.db().writes, 1);
             std::string text;
             EXPECT_TRUE(man.GetDescriptorString(text));
             // Without the private key the expansion cannot be redone.
             DescriptorScriptPubKeyMan keyless(s, stored);
             keyless.SetCache(parents_only);
             EXPECT_THROW(keyless.UpgradeDescriptorCache(), std::runtime_error);
         }},
        {"keypool runs out in a locked wallet with hardened positions",
         [&](test::KeymanTestStorage& s) {
             test::ScopedArg keypool("-keypool", "1");
             s.Encrypt();
             auto man = Imported(s, "wpkh(" + Xprv() + "/*')");
             // Positions 0 and 1 are filled while the wallet is unlocked, and with a look-ahead of
             // 1 the two addresses taken next do not extend the range. Next index and range end
             // are then both 2, exactly used up when the wallet is locked.
             EXPECT_TRUE(man->TopUp(2));
             NewScript(*man, OutputType::BECH32);
             NewScript(*man, OutputType::BECH32);
             s.Lock();
             // The manager still answers yes because it holds the keys, if encrypted. The request
             // itself fails with a message of its own, and the next index stays at 2, so no
             // position is skipped and the unlocked wallet hands out 2 next.
             EXPECT_TRUE(man->CanGetAddresses());
             CTxDestination dest;
             std::string error;
             EXPECT_FALSE(man->GetNewDestination(OutputType::BECH32, dest, error));
             EXPECT_EQ(error, "Error: Keypool ran out, please call keypoolrefill first");
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 2);
             s.Unlock();
             NewScript(*man, OutputType::BECH32);
             EXPECT_EQ(man->GetWalletDescriptor().next_index, 3);
         }},
        {"IsMine beyond the range end",
         [&](test::KeymanTestStorage& s) {
             auto man = Imported(s, xpub_desc);
             // Five positions are 0 to 4, so position 5 is the first one outside. It is the same
             // descriptor and could be derived at once, but ownership goes by the filled range and
             // begins with the top-up to 6.
             EXPECT_TRUE(man->TopUp(5));
             EXPECT_EQ(man->IsMine(test::ScriptAt(*xpub_parsed, 4)), wallet::ISMINE_SPENDABLE);
             EXPECT_EQ(man->IsMine(test::ScriptAt(*xpub_parsed, 5)), wallet::ISMINE_NO);
             SignatureData sigdata;
             EXPECT_FALSE(man->CanProvide(test::ScriptAt(*xpub_parsed, 5), sigdata));
             EXPECT_TRUE(man->TopUp(6));
             EXPECT_EQ(man->IsMine(test::ScriptAt(*xpub_parsed, 5)), wallet::ISMINE_SPENDABLE);
             EXPECT_TRUE(man->CanProvide(test::ScriptAt(*xpub_parsed, 5), sigdata));
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The position in the table makes the directory name, so cases do not see each other's
        // records or write counts.
        auto storage = NewStorage("case" + std::to_string(&c - cases));
        c.run(*storage);
    }
}

// What a reload has: the descriptor record and the cache records, no private
// key. They are enough to recognise every script of the range.
TEST_F(DescriptorKeyManager, ReloadFromRecordsRecognisesTheWholeRange)
{
    std::vector<CScript> scripts;
    uint256 id;
    {
        // The inner scope destroys the manager before the file is closed. What the test knows
        // afterwards is the id and the script list, and all else has to come from the records.
        auto man = Generated(S(), OutputType::BECH32);
        scripts = man->GetScriptPubKeys();
        id = man->GetID();
    }
    ASSERT_EQ(scripts.size(), 1000u);
    S().CloseDatabase();
    S().Reopen();
    test::DescriptorRecords records = test::ReadDescriptorRecords(S().GetDatabase());
    ASSERT_EQ(records.descriptors.count(id), 1u);
    // The parent key of the last non-hardened step, the last hardened key, and
    // the key of each of the 1,000 positions, which a load then need not derive.
    EXPECT_EQ(records.cache_items[id], 2 + 1000);

    DescriptorScriptPubKeyMan reloaded(S(), records.descriptors[id]);
    reloaded.SetCache(records.caches[id]);
    EXPECT_FALSE(reloaded.HavePrivateKeys());
    EXPECT_EQ(reloaded.GetID(), id);
    EXPECT_EQ(reloaded.GetScriptPubKeys(), scripts);
    for (const CScript& script : scripts) EXPECT_EQ(reloaded.IsMine(script), wallet::ISMINE_SPENDABLE);
    const CScript first = NewScript(reloaded, OutputType::BECH32);
    // The descriptor read from the file names the master key in its public form, and the path has
    // hardened steps. The expected script can therefore be expanded just with the master private
    // key, while the reloaded manager gets the same script from its cache without any.
    FlatSigningProvider master;
    master.keys.emplace(test::TestMaster().key.GetPubKey().GetID(), test::TestMaster().key);
    EXPECT_EQ(first, test::ScriptAt(*records.descriptors[id].descriptor, 0, master));
    EXPECT_EQ(reloaded.GetWalletDescriptor().next_index, 1);
}


/** Expects man's answers for every script of its range (solving data, private
 *  keys, and what a listing and a fee estimate make of them) to be those of the
 *  position's expansion from the descriptor cache with keys. */
void ExpectAnswersOfTheCache(const DescriptorScriptPubKeyMan& man, const FlatSigningProvider& keys)
{
    // A copy of the record, so range and cache stay as they are while the manager is questioned.
    // The cache expansion is the yardstick and the manager's answers are measured against it,
    // script by script.
    const WalletDescriptor wd = man.GetWalletDescriptor();
    size_t scripts_seen = 0;
    for (int32_t pos = wd.range_start; pos < wd.range_end; ++pos) {
        SCOPED_TRACE(pos);
        std::vector<CScript> scripts;
        FlatSigningProvider expected;
        ASSERT_TRUE(wd.descriptor->ExpandFromCache(pos, wd.cache, scripts, expected));
        // The private expansion adds keys to the provider it is given. It works on a copy so that
        // expected stays public, which the comparisons of solving data below need.
        FlatSigningProvider expected_private = expected;
        wd.descriptor->ExpandPrivate(pos, keys, expected_private);
        for (const CScript& script : scripts) {
            ++scripts_seen;
            const std::unique_ptr<FlatSigningProvider> data = man.GetSigningProvider(script, false);
            ASSERT_TRUE(data);
            EXPECT_EQ(data->scripts, expected.scripts);
            EXPECT_EQ(data->pubkeys, expected.pubkeys);
            EXPECT_EQ(data->origins, expected.origins);
            EXPECT_TRUE(data->keys.empty());
            // Taproot data is compared field by field. Equal sizes and a lookup of each expected
            // output key together prove that the two maps have the same keys.
            ASSERT_EQ(data->taproot_outputs.size(), expected.taproot_outputs.size());
            for (const auto& [output_key, spend] : expected.taproot_outputs) {
                ASSERT_EQ(data->taproot_outputs.count(output_key), 1u);
                const TaprootSpendData& kept = data->taproot_outputs.at(output_key);
                EXPECT_EQ(kept.internal_key, spend.internal_key);
                EXPECT_EQ(kept.merkle_root, spend.merkle_root);
                EXPECT_EQ(kept.scripts, spend.scripts);
            }

            const std::unique_ptr<SigningProvider> solving = man.GetSolvingProvider(script);
            ASSERT_TRUE(solving);
            EXPECT_EQ(InferDescriptor(script, *solving)->ToString(), InferDescriptor(script, expected)->ToString());
            EXPECT_EQ(IsSolvable(*solving, script), IsSolvable(expected, script));
            // The dummy creator makes signatures of the largest size without real keys, as a fee
            // estimate does. The two return values are compared with each other and not required
            // to be true, so a script that cannot be solved passes too, provided both sides agree.
            SignatureData got, want;
            EXPECT_EQ(ProduceSignature(*solving, DUMMY_MAXIMUM_SIGNATURE_CREATOR, script, got),
                      ProduceSignature(expected, DUMMY_MAXIMUM_SIGNATURE_CREATOR, script, want));
            EXPECT_EQ(got.scriptSig, want.scriptSig);
            EXPECT_EQ(got.scriptWitness.stack, want.scriptWitness.stack);

            const std::unique_ptr<FlatSigningProvider> signing = man.GetSigningProvider(script, true);
            ASSERT_TRUE(signing);
            EXPECT_EQ(signing->keys, expected_private.keys);
        }
    }
    // Catches what the loop cannot: a script the manager knows outside its range, or an empty
    // range in which nothing was compared. One position may count more than once, as combo() over
    // a compressed key gives four scripts.
    EXPECT_EQ(scripts_seen, man.GetScriptPubKeys().size());
}

// A manager answers for its scripts from what it kept when it derived or loaded
// them, and that answer is the one expanding the position from the cache gives:
// after a top-up, and in a manager loaded from the records read back from the
// file.
TEST_F(DescriptorKeyManager, KeptSolvingDataIsTheCachesExpansion)
{
    const std::string xprv = Xprv();
    const std::string xpub = Xpub();
    const CKey single = test::TestMaster(9).key;
    const std::string other_xpub = EncodeExtPubKey(test::TestMaster(11).Neuter());
    const std::string watched_key = HexStr(test::TestMaster(12).key.GetPubKey());
    struct Row {
        const char* name;
        std::string text;
    };
    const std::vector<Row> rows{
        {"ranged pkh", "pkh(" + xprv + "/44'/1'/0'/0/*)"},
        {"ranged sh-wpkh", "sh(wpkh(" + xprv + "/49'/1'/0'/0/*))"},
        {"ranged wpkh", "wpkh(" + xprv + "/84'/1'/0'/1/*)"},
        {"ranged tr", "tr(" + xprv + "/86'/1'/0'/0/*)"},
        {"hardened range", "wpkh(" + xprv + "/0'/*')"},
        {"watch-only xpub with origin", "wpkh([d34db33f/84'/1'/0']" + xpub + "/0/*)"},
        {"ranged multisig", "wsh(sortedmulti(1," + xprv + "/5/*," + other_xpub + "/7/*))"},
        {"unranged multisig", "sh(multi(1," + HexStr(single.GetPubKey()) + "," + other_xpub + "/1))"},
        {"imported single key", "combo(" + EncodeSecret(single) + ")"},
        {"watch-only single key", "pkh(" + watched_key + ")"},
    };
    // Private keys are kept here by descriptor id, because ReadDescriptorRecords reads descriptors
    // and caches but no key records. The second half of the test adds them to the reloaded
    // managers by hand.
    std::map<uint256, FlatSigningProvider> keys_of;
    std::vector<uint256> ids;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FlatSigningProvider keys;
        // Called for its side effect of filling keys; Imported parses the text again for itself.
        // For the watch-only rows keys stays empty, and the manager must then return no private
        // keys either.
        test::ParseOrFail(row.text, keys);
        auto man = Imported(S(), row.text);
        ASSERT_TRUE(man->TopUp(4));
        ExpectAnswersOfTheCache(*man, keys);
        ids.push_back(man->GetID());
        keys_of[man->GetID()] = keys;
    }

    S().CloseDatabase();
    S().Reopen();
    test::DescriptorRecords records = test::ReadDescriptorRecords(S().GetDatabase());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].name) + ", reloaded");
        ASSERT_EQ(records.descriptors.count(ids[i]), 1u);
        DescriptorScriptPubKeyMan reloaded(S(), records.descriptors[ids[i]]);
        reloaded.SetCache(records.caches[ids[i]]);
        for (const auto& [id, key] : keys_of[ids[i]].keys) reloaded.AddKey(id, key);
        // The top-up to 4 gave the ranged rows the end 4, while a text without '*' has its single
        // position and the end 1.
        EXPECT_EQ(reloaded.GetWalletDescriptor().range_end, rows[i].text.find('*') == std::string::npos ? 1 : 4);
        ExpectAnswersOfTheCache(reloaded, keys_of[ids[i]]);
    }
}

// A long top-up gives way to a shutdown after its first position, keeping what it
// derived; the next one goes on from there.
TEST_F(DescriptorKeyManager, LargeTopUpStopsAtShutdownKeepingWhatItMade)
{
    auto man = Imported(S(), "wpkh(" + Xpub() + "/0/*)");
    ASSERT_TRUE(man->TopUp(10));
    const int32_t end = man->GetWalletDescriptor().range_end;
    FlatSigningProvider keys;
    auto desc = test::ParseOrFail("wpkh(" + Xpub() + "/0/*)", keys);
    StartShutdown();
    const bool topped_up = man->TopUp(5000);
    // The shutdown request is global to the process. It is withdrawn before anything is checked,
    // so that a failing check cannot leave it set for the tests that follow; that is why the
    // result is held in a variable.
    AbortShutdown();
    EXPECT_FALSE(topped_up);
    // The range was [0, 10) and one more position was derived, so position 10 is recognised and 11
    // is not. The range end stays at 10 nevertheless, as it moves when a top-up completes. The log
    // counts 5000 - 10 = 4990 positions.
    EXPECT_EQ(man->GetWalletDescriptor().range_end, end);
    EXPECT_EQ(man->IsMine(test::ScriptAt(*desc, end, keys)), wallet::ISMINE_SPENDABLE);
    EXPECT_EQ(man->IsMine(test::ScriptAt(*desc, end + 1, keys)), wallet::ISMINE_NO);
    EXPECT_TRUE(m_log.Has(strprintf("descriptor top-up: stopped by the shutdown after 1 of %d positions\n", 5000 - end)));
    EXPECT_TRUE(man->TopUp(5000));
    EXPECT_EQ(man->GetWalletDescriptor().range_end, 5000);
    EXPECT_EQ(man->IsMine(test::ScriptAt(*desc, 4999, keys)), wallet::ISMINE_SPENDABLE);
}

// A top-up writes all it derives in one transaction and reports its progress
// when it is long; a write failing part-way commits what came before it.
TEST_F(DescriptorKeyManager, TopUpIsOneTransaction)
{
    auto man = Imported(S(), "wpkh(" + Xpub() + "/0/*)");
    S().db().ResetCounts();
    EXPECT_TRUE(man->TopUp(1000));
    EXPECT_EQ(S().db().begins, 1);
    EXPECT_EQ(S().db().commits, 1);
    EXPECT_FALSE(m_log.Has("descriptor top-up"));
    // The range goes from 1,000 to 2,500, which makes 1,500 new positions and a progress line per
    // tenth, or 150 positions. The first top-up of 1,000 was short enough to log none. The
    // counters run on, so 2 means one more transaction.
    EXPECT_TRUE(man->TopUp(2500));
    EXPECT_EQ(S().db().begins, 2);
    EXPECT_EQ(S().db().commits, 2);
    EXPECT_EQ(m_log.Count("] descriptor top-up: "), 10u);
    EXPECT_TRUE(m_log.Has("[w] descriptor top-up: 10% (150 of 1500 positions)\n"));
    EXPECT_TRUE(m_log.Has("[w] descriptor top-up: 100% (1500 of 1500 positions)\n"));

    // Inside a transaction of the caller's, the caller decides.
    {
        // With a transaction already open, the top-up writes into it and leaves the commit to its
        // owner. The commit count therefore stays at 2, and the abort still finds the outer
        // transaction open.
        wallet::WalletBatch outer(S().GetDatabase());
        ASSERT_TRUE(outer.TxnBegin());
        EXPECT_TRUE(man->TopUp(2600));
        EXPECT_TRUE(outer.TxnAbort());
    }
    EXPECT_EQ(S().db().commits, 2);

    // A hardened range caches a key per position: the sixth write fails.
    auto hardened = Imported(S(), "wpkh(" + Xprv() + "/*')");
    // Puts the record with range end 0 in the file first. The check after the reopening reads it
    // back to show that a failed top-up did not move the range there.
    hardened->WriteDescriptor();
    const uint256 id = hardened->GetID();
    // Five cache writes go through and the sixth fails. Each position of this range writes one
    // cache record, so positions 0 to 4 reach the file, and the commit, which takes place in spite
    // of the failure, keeps them.
    S().db().FailWrites("walletdescriptorcache", 5);
    S().db().ResetCounts();
    // Refused, not thrown: a caller answers with its own message (a full disk).
    EXPECT_FALSE(hardened->TopUp(10));
    EXPECT_TRUE(m_log.Has("[w] descriptor top-up: the derived keys could not be written\n"));
    EXPECT_EQ(S().db().begins, 1);
    EXPECT_EQ(S().db().commits, 1);
    S().db().FailWrites("");
    EXPECT_EQ(hardened->GetWalletDescriptor().range_end, 0);
    S().CloseDatabase();
    S().Reopen();
    test::DescriptorRecords records = test::ReadDescriptorRecords(S().GetDatabase());
    EXPECT_EQ(records.cache_items[id], 5);
    EXPECT_EQ(records.descriptors[id].range_end, 0);
    // The positions done are known (the failing one was recorded before its
    // write); the range grows at the next top-up.
    FlatSigningProvider keys;
    auto desc = test::ParseOrFail("wpkh(" + Xprv() + "/*')", keys);
    EXPECT_EQ(hardened->IsMine(test::ScriptAt(*desc, 4, keys)), wallet::ISMINE_SPENDABLE);
    EXPECT_EQ(hardened->IsMine(test::ScriptAt(*desc, 6, keys)), wallet::ISMINE_NO);
    EXPECT_TRUE(hardened->TopUp(10));
    EXPECT_EQ(hardened->IsMine(test::ScriptAt(*desc, 9, keys)), wallet::ISMINE_SPENDABLE);

    // Locked without cached hardened keys: no position can be derived.
    auto storage = NewStorage("locked");
    storage->Encrypt();
    // The key is imported while the wallet is still open, since a locked one could not store it,
    // and the lock comes after. Nothing has been topped up before, so no cached key can stand in
    // for the private one.
    auto locked = Imported(*storage, "wpkh(" + Xprv() + "/*')");
    storage->Lock();
    EXPECT_FALSE(locked->TopUp(3));
    EXPECT_EQ(locked->GetWalletDescriptor().range_end, 0);
}

// A top-up writes only what it adds: with nothing to derive it opens no
// transaction and leaves the file alone (an unlock, a rescan meeting outputs it
// knows), unless a used script moved the next index, which then reaches the file
// in a single write; one that derives writes the record once, in one commit.
TEST_F(DescriptorKeyManager, TopUpWritesOnlyWhatItAdded)
{
    test::ScopedArg keypool("-keypool", "5");
    const std::string xpub_desc = "wpkh(" + Xpub() + "/0/*)";
    const std::string single_desc = "wpkh(" + HexStr(test::TestMaster(9).key.GetPubKey()) + ")";
    FlatSigningProvider no_keys;
    const auto xpub_parsed = test::ParseOrFail(xpub_desc, no_keys);
    using Man = DescriptorScriptPubKeyMan;
    struct Case {
        const char* name;
        // A reference: the texts in the table must be named strings that outlive it, such as the
        // two above. A temporary would be gone by the time the loop reads it.
        const std::string& text;
        std::function<void(Man&)> before;
        std::function<void(Man&)> act;
        int record_writes; // "walletdescriptor" records written by act
        int commits;       // transactions begun and committed by act
        int32_t next_index;
        int32_t range_end;
    };
    const auto none = [](Man&) {};
    const Case cases[] = {
        {"nothing to add, twice", xpub_desc, none, [](Man& m) { EXPECT_TRUE(m.TopUp(5)); EXPECT_TRUE(m.TopUp(3)); },
         0, 0, 0, 5},
        {"nothing to add, default size", xpub_desc, none, [](Man& m) { EXPECT_TRUE(m.TopUp()); }, 0, 0, 0, 5},
        {"nothing to add, single key", single_desc, none, [](Man& m) { EXPECT_TRUE(m.TopUp(5)); }, 0, 0, 0, 1},
        {"a used script inside the look-ahead, met twice", xpub_desc, [](Man& m) { EXPECT_TRUE(m.TopUp(10)); },
         [&](Man& m) {
             // The range was filled to 10 beforehand. Position 1 moves the next index to 2, and 2
             // + 5 = 7 lies within the range, so nothing is derived and the index alone is
             // written. Meeting position 1 again, or 0 below it, changes nothing, which leaves one
             // write for three calls.
             m.MarkUnusedAddresses(test::ScriptAt(*xpub_parsed, 1));
             m.MarkUnusedAddresses(test::ScriptAt(*xpub_parsed, 1));
             m.MarkUnusedAddresses(test::ScriptAt(*xpub_parsed, 0));
         },
         1, 0, 2, 10},
        {"a used script past the look-ahead", xpub_desc, none,
         [&](Man& m) { m.MarkUnusedAddresses(test::ScriptAt(*xpub_parsed, 3)); }, 1, 1, 4, 9},
        {"an address handed out, then a top-up", xpub_desc, [](Man& m) { NewScript(m, OutputType::BECH32); },
         [](Man& m) { EXPECT_TRUE(m.TopUp()); }, 1, 1, 1, 6},
        {"a larger refill", xpub_desc, none, [](Man& m) { EXPECT_TRUE(m.TopUp(8)); }, 1, 1, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = NewStorage("writes" + std::to_string(&c - cases));
        auto man = Imported(*storage, c.text);
        // Each case starts from the same state, positions 0 to 4 filled and the next index 0, and
        // its preparation builds on that. For example, a used script at 3 gives the next index 4
        // and the range end 4 + 5 = 9.
        ASSERT_TRUE(man->TopUp(5));
        c.before(*man);
        const std::vector<std::string> before = Dump(*storage);
        // Follows the preparation, so that the writes of its top-up or address are not charged to
        // the action under test.
        storage->db().ResetCounts();
        c.act(*man);
        EXPECT_EQ(storage->db().record_writes["walletdescriptor"], c.record_writes);
        EXPECT_EQ(storage->db().begins, c.commits);
        EXPECT_EQ(storage->db().commits, c.commits);
        if (c.record_writes == 0) {
            EXPECT_EQ(storage->db().writes, 0);
            EXPECT_EQ(Dump(*storage), before);
        }
        EXPECT_EQ(man->GetWalletDescriptor().next_index, c.next_index);
        EXPECT_EQ(man->GetWalletDescriptor().range_end, c.range_end);
        // The file holds what memory holds.
        const uint256 id = man->GetID();
        // The manager goes before the database is closed. The numbers below then come from the
        // file itself, which shows that an index or range changed in memory was also written.
        man.reset();
        storage->CloseDatabase();
        storage->Reopen();
        test::DescriptorRecords records = test::ReadDescriptorRecords(storage->GetDatabase());
        ASSERT_EQ(records.descriptors.count(id), 1u);
        EXPECT_EQ(records.descriptors[id].next_index, c.next_index);
        EXPECT_EQ(records.descriptors[id].range_end, c.range_end);
    }
}

// The wallet encrypts every manager in one transaction and aborts it when one
// refuses: a manager whose third encrypted key cannot be stored refuses, still
// holds its keys plain, and after the abort the file has the plain records only.
TEST_F(DescriptorKeyManager, EncryptFailureLeavesEveryKeyPlain)
{
    // Generation stores the master key and the loop adds three more, so there are four plain
    // records. With four keys the failure at the third leaves one not yet tried and two already
    // written, which is the state the abort has to undo.
    auto man = Generated(S(), OutputType::BECH32);
    for (const uint32_t seed : {31, 32, 33}) {
        const CKey key = test::TestMaster(seed).key;
        man->AddDescriptorKey(key, key.GetPubKey());
    }
    const std::vector<std::string> before = Dump(S());
    ASSERT_EQ(CountRecords(S(), "walletdescriptorkey"), 4);

    const SecureBytes master_key(32, 0x5a);
    // Two encrypted records are accepted and the third is refused, so Encrypt fails half-way
    // through its keys.
    S().db().FailWrites("walletdescriptorckey", 2);
    {
        wallet::WalletBatch batch(S().GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        // Encrypt writes through the caller's batch and does not end its transaction; a refusal
        // leaves the abort to the caller. The dump compared afterwards shows that neither
        // encrypted records nor erased plain ones remain from the attempt.
        EXPECT_FALSE(man->Encrypt(master_key, &batch));
        EXPECT_TRUE(batch.TxnAbort());
    }
    S().db().FailWrites("");
    EXPECT_EQ(Dump(S()), before);
    EXPECT_EQ(CountRecords(S(), "walletdescriptorckey"), 0);
    // Still plain: the unencrypted wallet signs with them.
    EXPECT_FALSE(man->CheckDecryptionKey(master_key));
    std::map<COutPoint, Coin> coins;
    CMutableTransaction tx = test::SpendingTx({NewScript(*man, OutputType::BECH32)}, coins);
    std::map<int, std::string> errors;
    EXPECT_TRUE(man->SignTransaction(tx, coins, SIGHASH_ALL, errors));
    EXPECT_TRUE(test::InputVerifies(tx, 0, coins.begin()->second.out));

    // The next attempt encrypts all four and erases every plain record.
    {
        wallet::WalletBatch batch(S().GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        EXPECT_TRUE(man->Encrypt(master_key, &batch));
        EXPECT_TRUE(batch.TxnCommit());
    }
    EXPECT_EQ(CountRecords(S(), "walletdescriptorckey"), 4);
    EXPECT_EQ(CountRecords(S(), "walletdescriptorkey"), 0);
    // The storage takes on the same master key after the manager's records are committed, so
    // wallet and manager agree that keys are encrypted. The check then decrypts all four with it.
    S().EncryptWith(master_key);
    EXPECT_TRUE(man->CheckDecryptionKey(master_key));
}

} // namespace
