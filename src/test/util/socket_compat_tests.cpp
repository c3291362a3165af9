/*
 * Checks which errno values count as transient for sockets and what text an error code is given. A
 * table is run through both predicates, then the texts are compared with Python's os.strerror, so
 * they follow the C library of the machine. Fixed examples at the end cover a known code and the
 * fallback for unknown ones.
 */
#include <compat/socket.h>

#include <test/lib/python_oracle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SocketCompatTest, TransientErrorTable)
{
    struct Case {
        int err;
        bool transient;
        bool transient_send;
    };
    // EMSGSIZE is the one row where the columns differ: it is transient for sending only. EALREADY
    // is not transient in either, and neither is 0, which means no error.
    const Case cases[] = {
        {EAGAIN, true, true},
        {EWOULDBLOCK, true, true},
        {EINPROGRESS, true, true},
        {EINTR, true, true},
        {EMSGSIZE, false, true},
        {EALREADY, false, false},
        {EISCONN, false, false},
        {ECONNREFUSED, false, false},
        {ECONNRESET, false, false},
        {EPIPE, false, false},
        {EBADF, false, false},
        {ETIMEDOUT, false, false},
        {0, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTransientSocketError(c.err), c.transient) << c.err;
        EXPECT_EQ(IsTransientSendError(c.err), c.transient_send) << c.err;
    }
    // What the connect code tests for a connect still under way, and done.
    EXPECT_EQ(WSAEINVAL, EALREADY);
    EXPECT_EQ(WSAEISCONN, EISCONN);
    EXPECT_EQ(INVALID_SOCKET, -1);
}

TEST(SocketCompatTest, ErrorTextsMatchPython)
{
    const std::vector<int> codes{ECONNREFUSED, ECONNRESET, EPIPE, ETIMEDOUT, EHOSTUNREACH, EADDRINUSE, EAGAIN, EINPROGRESS, EBADF, EMSGSIZE};
    std::vector<std::string> input;
    for (int c : codes) input.push_back(std::to_string(c));
    // One code goes in per line and one text comes back per line, so results match by position.
    // The size check below guards that indexing.
    const auto expected = test::RunPython("import os, sys\n"
                                          "for line in sys.stdin:\n"
                                          "    c = int(line)\n"
                                          "    print('%s (%d)' % (os.strerror(c), c))\n",
                                          input);
    ASSERT_EQ(expected.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(NetworkErrorString(codes[i]), expected[i]);
    EXPECT_EQ(NetworkErrorString(ECONNREFUSED), "Connection refused (111)");
    // Unknown codes show their number once, in brackets. The C library would put it into the text
    // as well, so these two are written out by hand.
    EXPECT_EQ(NetworkErrorString(99999), "Unknown error (99999)");
    EXPECT_EQ(NetworkErrorString(-5), "Unknown error (-5)");
}
