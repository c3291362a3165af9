// The transaction request tracker at full load: 125 peers each announcing the
// same 5,000 transactions, then every peer's requestable set fetched, requested
// and answered. Reported as tracker operations per second.
#include <txrequest.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

constexpr int PEERS = 125;
constexpr int ANNOUNCEMENTS = 5000;

void TxRequestFullLoad(benchmark::State& state)
{
    std::vector<uint256> hashes(ANNOUNCEMENTS);
    for (int i = 0; i < ANNOUNCEMENTS; ++i) {
        // The index goes into the first two bytes, low byte first: 4,999 is 0x1387, stored as
        // 0x87, 0x13. Two bytes keep up to 65,536 hashes distinct.
        hashes[i].data()[0] = static_cast<unsigned char>(i);
        hashes[i].data()[1] = static_cast<unsigned char>(i >> 8);
    }
    int64_t ops = 0;
    for (auto _ : state) {
        TxRequestTracker tracker;
        using std::chrono::microseconds;
        for (int p = 0; p < PEERS; ++p) {
            for (int i = 0; i < ANNOUNCEMENTS; ++i) {
                // The flag is true for 16 of the 125 peers (0, 8, up to 120). Times run from 0 to
                // 4,999 microseconds, all before the `now` of 5,000 used below.
                tracker.ReceivedInv(p, GenTxid::Wtxid(hashes[i]), p % 8 == 0, microseconds{i});
            }
        }
        ops += int64_t{PEERS} * ANNOUNCEMENTS;
        const microseconds now{ANNOUNCEMENTS};
        for (int p = 0; p < PEERS; ++p) {
            for (const GenTxid& id : tracker.GetRequestable(p, now)) {
                // The expiry lies 60 seconds past a `now` that does not advance, so no request
                // times out here.
                tracker.RequestedTx(p, id.GetHash(), now + microseconds{60'000'000});
                tracker.ReceivedResponse(p, id.GetHash());
                ops += 2;
            }
            ++ops;
        }
        for (int p = 0; p < PEERS; ++p) tracker.DisconnectedPeer(p);
        ops += PEERS;
        benchmark::DoNotOptimize(tracker.Size());
    }
    // The count spans all rounds, and kIsRate divides it by the elapsed time.
    state.counters["ops/s"] = benchmark::Counter(static_cast<double>(ops), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(TxRequestFullLoad)->Unit(benchmark::kMillisecond);
