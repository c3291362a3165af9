/*
 * Drives the signer script through files in one temporary directory: the tests write signer.json
 * for the script to read, and Verbs reads back the calls from calls.log. Command passes that
 * directory as --state, which ties the two sides together.
 */
#include <test/qt/test_signer.h>

#include <key.h>
#include <key_io.h>
#include <test/lib/python_oracle.h>

#include <univalue.h>

#include <gtest/gtest.h>

#include <fstream>

namespace qt_tests {

std::string TestSigner::Command() const
{
    return test::Python3() + " " + (test::SourceDir() / "test" / "functional" / "test_framework" / "signer.py").string() +
           " --state " + m_dir.path().string();
}

void TestSigner::Devices(bool present, const std::string& model) const
{
    UniValue devices(UniValue::VARR);
    if (present) {
        // Deriving the key checks it with the process's signing context, which
        // only a running node holds; no device needs no key.
        CExtKey master;
        const std::vector<unsigned char> seed = test::TestBytes(32, 93);
        master.SetSeed(seed.data(), seed.size());
        UniValue device(UniValue::VOBJ);
        device.pushKV("xprv", EncodeExtKey(master));
        device.pushKV("model", model);
        devices.push_back(device);
    }
    UniValue state(UniValue::VOBJ);
    state.pushKV("devices", devices);
    // The stream is a temporary, so the file is truncated, written and closed before this returns;
    // a later call replaces the whole state.
    std::ofstream(m_dir.path() / "signer.json") << state.write();
}

void TestSigner::Broken() const { std::ofstream(m_dir.path() / "signer.json") << "not a state"; }

std::vector<std::string> TestSigner::Verbs() const
{
    std::vector<std::string> verbs;
    // Without a log the loop does not run and the result is empty.
    std::ifstream in(m_dir.path() / "calls.log");
    for (std::string line; std::getline(in, line);) {
        UniValue call;
        EXPECT_TRUE(call.read(line));
        for (const UniValue& word : call["argv"].getValues()) {
            // Options and their values in argv are passed over.
            if (word.get_str() == "enumerate" || word.get_str() == "displayaddress") verbs.push_back(word.get_str());
        }
    }
    return verbs;
}

} // namespace qt_tests
