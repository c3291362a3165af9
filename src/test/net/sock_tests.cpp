#include <util/sock.h>

#include <test/net/socket_pair.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

/** The message of the runtime_error that f throws; fails the test when none. */
template <typename F>
std::string ThrownText(F f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    ADD_FAILURE() << "nothing thrown";
    return "";
}

} // namespace

TEST(SockTest, OwnershipClosesExactlyOnce)
{
    test::SocketPair a, b;
    const SOCKET fa = a.ours->Get(), fb = b.ours->Get();
    *a.ours = std::move(*b.ours);
    EXPECT_FALSE(IsOpen(fa));
    EXPECT_EQ(a.ours->Get(), fb);
    EXPECT_EQ(b.ours->Get(), INVALID_SOCKET);
    b.ours.reset(); // closing the emptied source does nothing
    EXPECT_TRUE(IsOpen(fb));

    Sock moved(std::move(*a.ours));
    EXPECT_EQ(a.ours->Get(), INVALID_SOCKET);
    SOCKET released = moved.Release();
    EXPECT_EQ(released, fb);
    { Sock gone(std::move(moved)); }
    EXPECT_TRUE(IsOpen(fb));
    EXPECT_TRUE(CloseSocket(released));
    EXPECT_EQ(released, INVALID_SOCKET);
    EXPECT_FALSE(IsOpen(fb));

    test::LogInstanceCapture log;
    SOCKET invalid = INVALID_SOCKET;
    EXPECT_FALSE(CloseSocket(invalid));
    EXPECT_EQ(log.Written(), "");
}

TEST(SockTest, RecvUntilTerminatorReadsExactlyTheLine)
{
    struct Case {
        std::string sent;
        size_t limit;
        std::optional<std::string> line; // none: the error below is thrown
        std::string error;
        std::string left; // what is still in the socket afterwards
        std::chrono::milliseconds timeout{1s};
    };
    const std::string long_line(1300, 'x');
    const std::vector<Case> cases{
        {"abc\nrest", 100, "abc", "", "rest"},
        {"\nnext\n", 100, "", "", "next\n"},
        {long_line + "\nafter", 2000, long_line, "", "after"},
        {"abc\n", 4, "abc", "", ""},
        {"abcd\n", 4, std::nullopt, "Received too many bytes without a terminator (4)", "\n"},
        {"abc", 0, std::nullopt, "Received too many bytes without a terminator (0)", "abc"},
        {"abc", 100, std::nullopt, "Receive timeout (received 3 bytes without terminator before that)", "", 0ms},
        {"", 100, std::nullopt, "Receive timeout (received 0 bytes without terminator before that)", "", 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 20) + " limit " + std::to_string(c.limit));
        test::SocketPair p;
        if (!c.sent.empty()) p.Write(c.sent);
        CThreadInterrupt interrupt;
        if (c.line) {
            EXPECT_EQ(p.ours->RecvUntilTerminator('\n', 1s, interrupt, c.limit), *c.line);
        } else {
            // A zero timeout still makes one attempt, and wins over a raised interrupt.
            if (c.timeout == 0ms) interrupt();
            EXPECT_EQ(ThrownText([&] { (void)p.ours->RecvUntilTerminator('\n', c.timeout, interrupt, c.limit); }), c.error);
        }
        EXPECT_EQ(p.ReadAvailable(p.ours->Get()), c.left);
    }
}

TEST(SockTest, RecvUntilTerminatorFailures)
{
    CThreadInterrupt interrupt;
    {
        test::SocketPair p;
        p.Write("ab");
        CloseSocket(p.theirs);
        EXPECT_EQ(ThrownText([&] { (void)p.ours->RecvUntilTerminator('\n', 1s, interrupt, 100); }), "Connection unexpectedly closed by peer");
    }
    {
        // The line arrives in pieces, the terminator last.
        test::SocketPair p;
        std::thread writer([&] {
            for (const char* piece : {"SAM ", "HELLO ", "REPLY\nnext"}) {
                std::this_thread::sleep_for(20ms);
                p.Write(piece);
            }
        });
        EXPECT_EQ(p.ours->RecvUntilTerminator('\n', 5s, interrupt, 100), "SAM HELLO REPLY");
        writer.join();
        EXPECT_EQ(p.ReadAvailable(p.ours->Get()), "next");
    }
    {
        Sock empty;
        EXPECT_EQ(ThrownText([&] { (void)empty.RecvUntilTerminator('\n', 1s, interrupt, 100); }), "recv(): Bad file descriptor (9)");
    }
}

// Each wait of 60 s is cut into waits of at most a second, between which the
// interrupt is looked at; the bound only has to tell an interrupted wait from one
// that ran its 60 s, with room for a loaded machine.
TEST(SockTest, InterruptEndsWaitsLongBeforeTheirDeadline)
{
    test::SocketPair p;
    CThreadInterrupt interrupt;
    const auto start = std::chrono::steady_clock::now();
    std::thread raiser([&] {
        std::this_thread::sleep_for(100ms);
        interrupt();
    });
    EXPECT_EQ(ThrownText([&] { (void)p.ours->RecvUntilTerminator('\n', 60s, interrupt, 100); }),
              "Receive interrupted (received 0 bytes without terminator before that)");
    raiser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    // Fill the send buffer: nobody reads, so the send can only end by the interrupt.
    const std::string big(8 << 20, 'z');
    interrupt.reset();
    std::thread raiser2([&] {
        std::this_thread::sleep_for(100ms);
        interrupt();
    });
    const std::string text = ThrownText([&] { p.ours->SendComplete(big, 60s, interrupt); });
    raiser2.join();
    EXPECT_EQ(text.rfind("Send interrupted (sent only ", 0), 0u) << text;
    EXPECT_NE(text.find(" of 8388608 bytes before that)"), std::string::npos) << text;
}

TEST(SockTest, SendComplete)
{
    CThreadInterrupt interrupt;
    {
        // More than the socket buffers hold: done in several sends while the far end reads.
        test::SocketPair p;
        const std::string big(3 << 20, 'q');
        std::string got;
        std::thread reader([&] {
            while (got.size() < big.size()) {
                got += p.ReadAvailable(p.theirs);
                std::this_thread::sleep_for(1ms);
            }
        });
        p.ours->SendComplete(big, 30s, interrupt);
        reader.join();
        EXPECT_EQ(got, big);
    }
    {
        test::SocketPair p;
        const std::string big(8 << 20, 'z');
        interrupt();
        const std::string text = ThrownText([&] { p.ours->SendComplete(big, 0ms, interrupt); });
        EXPECT_EQ(text.rfind("Send timeout (sent only ", 0), 0u) << text;
        interrupt.reset();
    }
    {
        // Writing to a closed connection fails with EPIPE and raises no SIGPIPE,
        // which would end this process.
        test::SocketPair p;
        CloseSocket(p.theirs);
        EXPECT_EQ(ThrownText([&] { p.ours->SendComplete("hello", 1s, interrupt); }), "send(): Broken pipe (32)");
        EXPECT_EQ(p.ours->Send("x", 1, 0), -1);
        EXPECT_EQ(errno, EPIPE);
    }
}

TEST(SockTest, WaitAndIsConnected)
{
    test::SocketPair p;
    Sock::Event occurred = 0xff;
    EXPECT_TRUE(p.ours->Wait(0ms, Sock::RECV, &occurred));
    EXPECT_EQ(occurred, 0);
    EXPECT_TRUE(p.ours->Wait(0ms, Sock::RECV | Sock::SEND, &occurred));
    EXPECT_EQ(occurred, Sock::SEND);

    std::string errmsg;
    EXPECT_TRUE(p.ours->IsConnected(errmsg));
    p.Write("data");
    EXPECT_TRUE(p.ours->Wait(1s, Sock::RECV, &occurred));
    EXPECT_EQ(occurred, Sock::RECV);
    EXPECT_TRUE(p.ours->IsConnected(errmsg));
    EXPECT_EQ(p.ReadAvailable(p.ours->Get()), "data");

    CloseSocket(p.theirs);
    EXPECT_TRUE(p.ours->Wait(1s, Sock::RECV, &occurred));
    EXPECT_EQ(occurred, Sock::RECV); // the hang-up is readable
    EXPECT_FALSE(p.ours->IsConnected(errmsg));
    EXPECT_EQ(errmsg, "closed");

    Sock empty;
    EXPECT_FALSE(empty.IsConnected(errmsg));
    EXPECT_EQ(errmsg, "not connected");
    occurred = 0x7f;
    EXPECT_FALSE(empty.Wait(0ms, Sock::RECV, &occurred));
    EXPECT_EQ(occurred, 0x7f);
}

TEST(SockTest, WaitOnDescriptorAbove1024)
{
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
    if (old_limit.rlim_cur < 2048) {
        if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < 2048) GTEST_SKIP() << "hard descriptor limit below 2048";
        rlimit raised = old_limit;
        raised.rlim_cur = 2048;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    std::vector<int> fillers;
    for (int i = 0; i < 1100; ++i) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_NE(fd, -1);
        fillers.push_back(fd);
    }
    {
        test::SocketPair p;
        EXPECT_GT(p.ours->Get(), 1024);
        Sock::Event occurred = 0;
        EXPECT_TRUE(p.ours->Wait(0ms, Sock::RECV, &occurred));
        EXPECT_EQ(occurred, 0);
        p.Write("x\n");
        EXPECT_TRUE(p.ours->Wait(1s, Sock::RECV, &occurred));
        EXPECT_EQ(occurred, Sock::RECV);
        CThreadInterrupt interrupt;
        EXPECT_EQ(p.ours->RecvUntilTerminator('\n', 1s, interrupt, 10), "x");
    }
    for (int fd : fillers) close(fd);
    setrlimit(RLIMIT_NOFILE, &old_limit);
}

namespace {

/** A socket whose read after a peek delivers fewer bytes than the peek showed;
 *  also shows that the composite operations go through the overridden primitives. */
class ShrinkingSock : public Sock
{
public:
    ssize_t Recv(void* buf, size_t len, int flags) const override
    {
        const ssize_t n = (flags & MSG_PEEK) ? 5 : 3;
        std::memset(buf, 'a', std::min<size_t>(len, n));
        return n;
    }
};

} // namespace

TEST(SockTest, ReadShorterThanPeekIsRefused)
{
    ShrinkingSock sock;
    CThreadInterrupt interrupt;
    EXPECT_EQ(ThrownText([&] { (void)sock.RecvUntilTerminator('\n', 1s, interrupt, 100); }),
              "recv() returned 3 bytes on attempt to read 5 bytes but previous peek claimed 5 bytes are available");
}
