#ifndef ZELNO_TEST_FUZZ_FUZZED_SOCK_H
#define ZELNO_TEST_FUZZ_FUZZED_SOCK_H

#include <util/sock.h>

#include <test/fuzz/provider.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

/** A socket whose every answer comes from the fuzz input: receives deliver input
 *  bytes in pieces or fail with a transient or a lasting error, sends go through
 *  whole, short or not at all, and waits return at once. Once the input runs out
 *  the peer looks closed, so every loop over it ends. A peek shows the bytes the
 *  next read returns. */
class FuzzedSock : public Sock
{
public:
    explicit FuzzedSock(FuzzedDataProvider& provider) : m_provider(provider) {}

    ssize_t Send(const void*, size_t len, int) const override
    {
        if (m_provider.remaining_bytes() == 0) return static_cast<ssize_t>(len);
        switch (m_provider.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return SetError();
        case 1: return static_cast<ssize_t>(m_provider.ConsumeIntegralInRange<size_t>(0, len));
        default: return static_cast<ssize_t>(len);
        }
    }

    ssize_t Recv(void* buf, size_t len, int flags) const override
    {
        if (len == 0) return 0;
        if (m_peeked.empty()) {
            if (m_provider.remaining_bytes() == 0) return 0;
            if (m_provider.ConsumeIntegralInRange<int>(0, 7) == 0) return SetError();
            const auto bytes = m_provider.ConsumeRandomLengthBytes(len);
            if (bytes.empty()) return 0;
            m_peeked.assign(bytes.begin(), bytes.end());
        }
        const size_t n = std::min(len, m_peeked.size());
        std::memcpy(buf, m_peeked.data(), n);
        if (!(flags & MSG_PEEK)) m_peeked.erase(0, n);
        return static_cast<ssize_t>(n);
    }

    int Connect(const sockaddr*, socklen_t) const override { return 0; }

    int GetSockOpt(int, int, void* opt_val, socklen_t* opt_len) const override
    {
        std::memset(opt_val, 0, *opt_len);
        return 0;
    }

    bool Wait(std::chrono::milliseconds, Event requested, Event* occurred) const override
    {
        if (occurred != nullptr) *occurred = requested;
        return m_provider.remaining_bytes() == 0 || m_provider.ConsumeBool();
    }

private:
    ssize_t SetError() const
    {
        static constexpr int errors[] = {EAGAIN, EINTR, EINPROGRESS, EALREADY, ECONNRESET, EPIPE, ETIMEDOUT};
        errno = m_provider.PickValueInArray(errors);
        return -1;
    }

    FuzzedDataProvider& m_provider;
    mutable std::string m_peeked;
};

#endif // ZELNO_TEST_FUZZ_FUZZED_SOCK_H
