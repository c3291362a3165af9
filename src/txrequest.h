#ifndef ZELNO_TXREQUEST_H
#define ZELNO_TXREQUEST_H

// Bookkeeping of which peer to ask for each announced transaction, and when.
// Every (peer, hash) announcement moves through delayed -> ready/best ->
// requested -> completed; per hash, one candidate is the chosen one, picked by a
// salted priority in which preferred peers always come first. It sends nothing
// and reads no clock: callers pass the times. Not thread-safe: callers hold
// their own lock (the peer manager's cs_main).

#include <primitives/transaction.h>
#include <uint256.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TxRequestTracker
{
    class Impl;
    const std::unique_ptr<Impl> m_impl;

public:
    /** Empty; with deterministic the priority keys are 0, otherwise random. */
    explicit TxRequestTracker(bool deterministic = false);
    ~TxRequestTracker();

    /** Records peer's announcement of id as delayed until request_time. A repeat
     *  of the same (peer, hash) changes nothing. */
    void ReceivedInv(int64_t peer, const GenTxid& id, bool preferred, std::chrono::microseconds request_time);
    /** The peer's candidate for hash is now requested, waiting until expiry. */
    void RequestedTx(int64_t peer, const uint256& hash, std::chrono::microseconds expiry);
    /** The peer answered for hash (the transaction or "notfound"). */
    void ReceivedResponse(int64_t peer, const uint256& hash);
    /** Brings every announcement up to now, then returns the peer's chosen
     *  candidates in announcement order; expired (if given) receives the
     *  requests that timed out. */
    std::vector<GenTxid> GetRequestable(int64_t peer, std::chrono::microseconds now,
                                        std::vector<std::pair<int64_t, GenTxid>>* expired = nullptr);
    /** Drops every announcement of the peer, passing its roles on. */
    void DisconnectedPeer(int64_t peer);
    /** Drops every announcement of hash. */
    void ForgetTxHash(const uint256& hash);

    size_t CountInFlight(int64_t peer) const;
    size_t CountCandidates(int64_t peer) const;
    size_t Count(int64_t peer) const;
    size_t Size() const;

    /** Aborts on a broken internal invariant; for tests. */
    void SanityCheck() const;
    /** Aborts unless every time-bound state agrees with now; for tests, right
     *  after GetRequestable(now). */
    void PostGetRequestableSanityCheck(std::chrono::microseconds now) const;
    uint64_t ComputePriority(const uint256& hash, int64_t peer, bool preferred) const;
};

#endif // ZELNO_TXREQUEST_H
