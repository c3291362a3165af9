// Operation sequences on the transaction request tracker from arbitrary bytes:
// its invariants hold after every step, and the time ones after every
// GetRequestable.
#include <txrequest.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

FUZZ_TARGET(txrequest)
{
    FuzzedDataProvider fdp(buffer);
    TxRequestTracker tracker(fdp.ConsumeBool());
    std::chrono::microseconds now{fdp.ConsumeIntegralInRange<int64_t>(0, 1'000'000)};
    // Only the first byte is drawn, which leaves 16 hashes for 8 peers, so several peers often
    // announce the same hash, as a txid or as a wtxid.
    auto hash = [&] {
        uint256 h;
        h.data()[0] = fdp.ConsumeIntegralInRange<uint8_t>(0, 15);
        return h;
    };
    // Times run from 100 µs before now to 400 µs after it, so a request time or an expiry can be
    // due already. In case 3 a negative delay also moves the clock back.
    auto delay = [&] { return std::chrono::microseconds{fdp.ConsumeIntegralInRange<int64_t>(-100, 400)}; };
    for (int step = 0; step < 500 && fdp.remaining_bytes() > 0; ++step) {
        const int64_t peer = fdp.ConsumeIntegralInRange<int64_t>(0, 7);
        switch (fdp.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            tracker.ReceivedInv(peer, fdp.ConsumeBool() ? GenTxid::Wtxid(hash()) : GenTxid::Txid(hash()),
                                fdp.ConsumeBool(), now + delay());
            break;
        case 1:
            tracker.RequestedTx(peer, hash(), now + delay());
            break;
        case 2:
            tracker.ReceivedResponse(peer, hash());
            break;
        case 3: {
            now += delay();
            std::vector<std::pair<int64_t, GenTxid>> expired;
            const auto got = tracker.GetRequestable(peer, now, &expired);
            // The time invariants are those GetRequestable leaves for this same now, so the check
            // precedes the RequestedTx calls below.
            tracker.PostGetRequestableSanityCheck(now);
            for (const auto& id : got) {
                // Ids passed over here stay candidates, so later steps can offer them again.
                if (fdp.ConsumeBool()) tracker.RequestedTx(peer, id.GetHash(), now + delay());
            }
            break;
        }
        case 4:
            tracker.DisconnectedPeer(peer);
            assert(tracker.Count(peer) == 0);
            break;
        case 5:
            tracker.ForgetTxHash(hash());
            break;
        default:
            // At most, not equal: a completed announcement still counts for its peer but is
            // neither in flight nor a candidate.
            assert(tracker.CountInFlight(peer) + tracker.CountCandidates(peer) <= tracker.Count(peer));
        }
        tracker.SanityCheck();
    }
    // Peers are drawn from 0 to 7, so this loop covers each one that can have left an entry.
    for (int64_t p = 0; p < 8; ++p) tracker.DisconnectedPeer(p);
    assert(tracker.Size() == 0);
}
