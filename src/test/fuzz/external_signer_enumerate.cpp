#include <external_signer.h>

#include <test/fuzz/fuzz.h>

#include <univalue.h>

#include <cassert>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

// An "enumerate" answer of any shape: the signer list grows by at most one
// device per entry, never repeats a fingerprint, and anything unreadable ends
// in std::runtime_error.
FUZZ_TARGET(external_signer_enumerate)
{
    UniValue answer;
    if (!answer.read(std::string(buffer.begin(), buffer.end()))) return;
    std::vector<ExternalSigner> signers;
    signers.emplace_back("signer", "regtest", "00000000", "known", std::chrono::milliseconds{1000});
    try {
        ExternalSigner::AppendSigners(answer, "signer", signers, "regtest", std::chrono::milliseconds{1000});
    } catch (const std::runtime_error&) {
    }
    assert(signers.size() <= 1 + (answer.isArray() ? answer.size() : 0));
    for (size_t i = 0; i < signers.size(); ++i) {
        for (size_t j = i + 1; j < signers.size(); ++j) assert(signers[i].m_fingerprint != signers[j].m_fingerprint);
    }
}
