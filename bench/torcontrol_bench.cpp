// Parsing the mapping of a PROTOCOLINFO reply's AUTH line, as every connection to
// the control port does once.
#include <torcontrol.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void TorReplyMappingProtocolInfo(benchmark::State& state)
{
    const std::string line =
        R"(METHODS=COOKIE,SAFECOOKIE,HASHEDPASSWORD COOKIEFILE="/var/lib/tor/control_auth_cookie \"quoted\"\\path")";
    for (auto _ : state) {
        auto mapping = ParseTorReplyMapping(line);
        benchmark::DoNotOptimize(mapping);
    }
}

} // namespace

BENCHMARK(TorReplyMappingProtocolInfo)->Unit(benchmark::kNanosecond);
