#include <httpserver.h>
#include <httpserver/connections.h>
#include <rpc/cookie.h>
#include <sync.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <test/lib/latch.h>
#include <test/lib/python_oracle.h>
#include <test/lib/timeout_factor.h>
#include <test/rpc/http_test_util.h>
#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The server's watch over its connections, against in-process JSON-RPC with the
// password "p": the connection limit, the request deadline and the credentials
// judged before a body is read.

namespace {

using test::HttpConnection;
using test::ScopedHttpRpc;

const std::string GOOD = "Authorization: Basic " + EncodeBase64("u:p");
const std::string WRONG = "Authorization: Basic " + EncodeBase64("u:Wrong-Guess");

std::string Head(const std::string& auth, size_t length)
{
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (auth.empty() ? "" : auth + "\r\n") +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

/** Everything conn receives until the server closes it, with the time in Date
 *  headers blanked. */
std::string RestOf(HttpConnection& conn)
{
    // Compiled once, by whichever thread comes first: libstdc++'s regex compiler fills
    // a shared character cache unsynchronised.
    static const std::regex date("Date: [^\r]*\r\n");
    return std::regex_replace(conn.ReadToEnd(), date, "Date: -\r\n");
}

const std::string TOO_MANY = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nDate: -\r\nContent-Length: 20\r\n"
                             "Content-Type: text/html; charset=ISO-8859-1\r\n\r\nToo many connections";

TEST(HttpConnectionGuard, FullServerDropsTheOldestUnauthenticatedConnection)
{
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcmaxconnections", "2"}}};
    // An authenticated keep-alive connection, then two that never finish their headers.
    HttpConnection kept(rpc.Port());
    kept.Send("POST", "/", {GOOD}, "[]");
    ASSERT_EQ(kept.Read().value_or(test::HttpReply{}).status, 200);
    std::vector<std::unique_ptr<HttpConnection>> trickling;
    for (int i = 0; i < 2; ++i) {
        trickling.push_back(std::make_unique<HttpConnection>(rpc.Port()));
        trickling.back()->SendRaw("POST / HTTP/1.1\r\n");
    }
    // Connections younger than half a second are spared.
    std::this_thread::sleep_for(std::chrono::milliseconds{700});
    // Now one more gets in: a trickler goes, answered 503 should the rest of its
    // request follow, and the authenticated connection stays.
    const test::HttpReply reply = rpc.Post("u:p", "[]");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(RestOf(*trickling[0]), TOO_MANY);
    kept.Send("POST", "/", {GOOD}, "[]");
    EXPECT_EQ(kept.Read().value_or(test::HttpReply{}).status, 200);
}

TEST(HttpConnectionGuard, OverTheLimitARequestIsAnswered)
{
    // Two slots and one spare.
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcmaxconnections", "2"}}};
    std::vector<std::unique_ptr<HttpConnection>> kept;
    for (int i = 0; i < 2; ++i) {
        kept.push_back(std::make_unique<HttpConnection>(rpc.Port()));
        kept.back()->Send("POST", "/", {GOOD}, "[]");
        ASSERT_EQ(kept.back()->Read().value_or(test::HttpReply{}).status, 200);
    }
    // Every slot is held by an authenticated caller: no one to close, so the
    // next request read is answered 503 and its connection closed.
    HttpConnection over(rpc.Port());
    over.Send("POST", "/", {GOOD}, "[]");
    EXPECT_EQ(RestOf(over), TOO_MANY);
    // A client that never sent its credentials makes room for one who did. The
    // server closes one of the kept connections, and has let go of it by the time
    // the client reads the end.
    kept[1]->Send("POST", "/", {GOOD, "Connection: close"}, "[]");
    ASSERT_EQ(kept[1]->Read().value_or(test::HttpReply{}).status, 200);
    ASSERT_TRUE(kept[1]->ClosedByServer());
    kept.pop_back();
    // The system hands the server its connections in the order they were made:
    // the stranger holds the free slot by the time the next one arrives.
    HttpConnection stranger(rpc.Port());
    stranger.SendRaw("POST / HTTP/1.1\r\n");
    const test::HttpReply served = rpc.Post("u:p", "[]");
    EXPECT_EQ(served.status, 200);
    // The stranger, closed by now, sends the rest of its request in two pieces, as
    // many clients send headers and body: neither meets a reset, also once the
    // server has gone on (a round trip on another connection shows it has), and it
    // reads an answer, as the library answers a request over the limit, byte for
    // byte.
    EXPECT_TRUE(stranger.SendRaw("Host: h\r\n" + GOOD + "\r\nContent-Length: 2\r\n\r\n"));
    kept[0]->Send("POST", "/", {GOOD}, "[]");
    EXPECT_EQ(kept[0]->Read().value_or(test::HttpReply{}).status, 200);
    EXPECT_TRUE(stranger.SendRaw("[]"));
    EXPECT_EQ(RestOf(stranger), TOO_MANY);
}

TEST(HttpConnectionGuard, ARequestHeldForItsPauseGoesWithTheConnectionClosedToMakeRoom)
{
    // Two slots and a spare: a caller keeps one, a guesser's complete request
    // waits out its pause in the other when a user arrives over the limit, and
    // the user's turn comes first (a wrong password just came, so the user's
    // valid credentials wait theirs too; a first request goes before those of a
    // connection that failed already). The guesser is answered 503 and nothing
    // more, what it sends next is dropped while the library still holds its
    // request, the user is served, and once the guesser ends its connection the
    // held request goes with it: nothing is left for the pause's end to hand on,
    // and nothing stays allocated (the leak check of a sanitized build sees a
    // request left behind).
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcmaxconnections", "2"}}};
    HttpConnection kept(rpc.Port());
    kept.Send("POST", "/", {GOOD}, "[]");
    ASSERT_EQ(kept.Read().value_or(test::HttpReply{}).status, 200);
    // A loaded machine may read the guess before the user's request: the
    // guesser then reads its 401 first.
    int held_and_closed = 0;
    for (int round = 0; round < 5 && held_and_closed == 0; ++round) {
        HttpConnection guesser(rpc.Port());
        guesser.Send("POST", "/", {WRONG}, "[]");
        ASSERT_EQ(guesser.Read().value_or(test::HttpReply{}).status, 401);
        HttpConnection user(rpc.Port());
        user.Send("POST", "/", {GOOD}, "[]");
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
        guesser.Send("POST", "/", {WRONG}, "[]");
        EXPECT_EQ(user.Read().value_or(test::HttpReply{}).status, 200);
        const std::string rest = RestOf(guesser);
        if (rest.starts_with("HTTP/1.1 401")) continue;
        EXPECT_EQ(rest, TOO_MANY);
        // Its next request goes into the closing connection, where the library
        // still holds the first: it is dropped unread.
        guesser.SendRaw(Head(WRONG, 2) + "[]");
        ++held_and_closed;
    }
    EXPECT_EQ(held_and_closed, 1);
    // The guesser's end of file reaches the server, and past the pause's end the
    // kept caller is still served.
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    kept.Send("POST", "/", {GOOD}, "[]");
    EXPECT_EQ(kept.Read().value_or(test::HttpReply{}).status, 200);
}

/** What each client of a burst does, over and over until the burst ends. */
enum class Crowd {
    VALID_ONCE,              //!< one whole valid request the moment it is connected, in rounds of all at once
    WRONG_PASSWORD,          //!< keep-alive requests with a wrong password
    /** The same, but each sent as soon as an answer is read, whatever it said,
     *  until the server closes the connection. */
    WRONG_PASSWORD_HEEDLESS,
    NO_CREDENTIALS_TRICKLING, //!< a whole header block without credentials, then a small body a byte at a time
    ALLOWED_NOTHING_HOLDING, //!< the same with the valid credentials of a user allowed nothing, anew once closed
    HTTP10_KEEP_ALIVE,       //!< valid HTTP/1.0 requests that ask to keep the connection
    VALID_KEEP_ALIVE,        //!< valid keep-alive requests, each as soon as the one before is answered
    HEADERS_TRICKLING,       //!< part of a header block without credentials, then a byte at a time
    /** A guess on a fresh connection, hung up unless answered within 30 ms: a
     *  wrong password, and every third guess the right one. */
    GUESSING_HANGING_UP,
    HTTP10_WRONG_KEEP_ALIVE, //!< HTTP/1.0 requests with a wrong password that ask to keep the connection
    ALLOWED_NOTHING_CALLING, //!< whole calls of a user allowed nothing, each on a fresh connection
};

/** Holds a connection with a request whose body (or, with partial, the rest of
 *  its header block) comes a byte every 100 ms, and opens the next once the
 *  server answered or closed it. */
void HoldTrickling(uint16_t port, const std::string& authorization, const std::atomic<bool>& stop, bool partial = false)
{
    while (!stop) {
        HttpConnection conn(port);
        conn.SendRaw(partial ? "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trickle: " : Head(authorization, 1000));
        while (!stop && !conn.Readable(100) && conn.SendRaw("X")) {
        }
    }
}

TEST(HttpConnectionGuard, EveryRequestOfABurstGetsAStatusAndTheAdministratorIsServed)
{
    // Whatever a crowd of clients does, every request they complete is answered
    // with a status that names the connection's fate once, and the administrator
    // and a user whose whitelist allows the call, taking turns on fresh
    // connections throughout, each get an answer within 2 s: served, unless the
    // crowd itself may call (then over the limit a 503 is fair).
    // The administrator's password by -rpcauth, so that the node's cookie is in use too.
    test::ScopedArgs auth("-rpcauth", test::RpcAuthEntries({{"u", "p"}, {"nothing", "npw"}, {"white", "wpw"}}));
    // The callers' empty batch names no method: any whitelist allows it.
    test::ScopedArgs whitelist("-rpcwhitelist", {"nothing:", "white:getblockcount"});
    const std::string nothing = "Authorization: Basic " + EncodeBase64("nothing:npw");
    const auto http10_with = [](const std::string& authorization) {
        return "POST / HTTP/1.0\r\nHost: 127.0.0.1\r\n" + authorization +
               "\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\n[]";
    };
    const std::string http10 = http10_with(GOOD);
    const std::string http10_wrong = http10_with(WRONG);
    const std::string call_nothing = R"({"method":"getblockcount"})";
    const struct {
        Crowd crowd;
        int clients;
        int max_connections; // 0: the default
        int rounds;          // of VALID_ONCE
        int requests;        // of VALID_ONCE, on each connection while it stays open
        int server_timeout;  // 0: the default
        std::vector<std::pair<Crowd, int>> also{}; // other crowds at the same time
        std::vector<std::pair<std::string, std::string>> options{};
        // The crowd's guesses on fresh connections look like the callers' own
        // until their pauses end: a caller waits his turn among them, at the
        // verdicts' pace (a few per worker a second), up to an eighth of a
        // second for each guesser more. Anything sooner would tell a guesser
        // his verdict before its pause.
        bool among_guessers{false};
        /** The callers' waits are bounded here; where a loaded machine's
         *  scheduling decides them, a benchmark measures them instead
         *  (HttpCallerBesideKeepAliveCrowd), and only their statuses count. */
        bool timed{true};
    } rows[] = {
        {Crowd::VALID_ONCE, 200, 16, 10, 1, 0},
        {Crowd::VALID_ONCE, 60, 3, 10, 1, 0},
        {Crowd::VALID_ONCE, 100, 16, 5, 3, 0},
        // More workers run more pauses at once: the guessers' last answers come
        // sooner once the row ends.
        {Crowd::WRONG_PASSWORD, 32, 0, 0, 0, 0, {}, {{"-rpcthreads", "16"}}},
        {Crowd::WRONG_PASSWORD, 64, 0, 0, 0, 0, {}, {{"-rpcthreads", "16"}}},
        // Over the limit the caller closes a guesser whose request waits out its
        // pause, and the guesser sends its next request into the closing connection.
        {Crowd::WRONG_PASSWORD_HEEDLESS, 3, 2, 0, 0, 0},
        {Crowd::WRONG_PASSWORD_HEEDLESS, 12, 8, 0, 0, 0},
        {Crowd::WRONG_PASSWORD_HEEDLESS, 80, 0, 0, 0, 0, {}, {{"-rpcthreads", "16"}}},
        {Crowd::NO_CREDENTIALS_TRICKLING, 64, 0, 0, 0, 0},
        // The request deadline closes the holders, which come straight back.
        {Crowd::ALLOWED_NOTHING_HOLDING, 64, 0, 0, 0, 4},
        // A caller on a fresh connection waits in the system's queue behind
        // the crowd's own next connections, and over the limit up to a second
        // for one of theirs to end.
        {Crowd::HTTP10_KEEP_ALIVE, 40, 8, 0, 0, 0, {}, {}, false, false},
        {Crowd::VALID_KEEP_ALIVE, 1000, 0, 0, 0, 0, {}, {}, false, false},
        // Hundreds waiting in the system's queue, each sending part of a header
        // block once accepted: the queue drains faster than half a second a round.
        {Crowd::HEADERS_TRICKLING, 200, 4, 0, 0, 0},
        // No verdict within the pause, right or wrong, however soon they hang up.
        {Crowd::GUESSING_HANGING_UP, 16, 0, 0, 0, 0},
        // A single worker and queue place: the calls of a user allowed nothing
        // take neither.
        {Crowd::ALLOWED_NOTHING_CALLING, 64, 0, 0, 0, 0, {}, {{"-rpcthreads", "1"}, {"-rpcworkqueue", "1"}}},
        // HTTP/1.0 keep-alive guessers holding every socket, with keep-alive
        // guessers, tricklers of header blocks and holders allowed nothing.
        {Crowd::HTTP10_WRONG_KEEP_ALIVE, 40, 8, 0, 0, 0,
         {{Crowd::WRONG_PASSWORD, 6}, {Crowd::HEADERS_TRICKLING, 12}, {Crowd::ALLOWED_NOTHING_HOLDING, 6}}, {},
         true},
        // As a benchmark's keep-alive HTTP/1.0 clients guessing do, at the default limit.
        {Crowd::HTTP10_WRONG_KEEP_ALIVE, 128, 0, 0, 0, 0, {}, {}, true},
        // Guessers hanging up with the system's queue full of tricklers: a
        // first wrong guess is not closed for a newcomer (a 503 within its
        // pause), as a right one would not be.
        {Crowd::GUESSING_HANGING_UP, 16, 0, 0, 0, 0, {{Crowd::HEADERS_TRICKLING, 256}}, {}, true},
        // Many times the sockets: guessers with tricklers of both kinds and a
        // user allowed nothing holding and calling, and tricklers with that user,
        // who take every regular slot while the tricklers take the spare ones.
        {Crowd::WRONG_PASSWORD, 256, 0, 0, 0, 0,
         {{Crowd::HEADERS_TRICKLING, 128},
          {Crowd::NO_CREDENTIALS_TRICKLING, 128},
          {Crowd::ALLOWED_NOTHING_HOLDING, 64},
          {Crowd::ALLOWED_NOTHING_CALLING, 64}},
         {},
         true},
        {Crowd::HEADERS_TRICKLING, 256, 0, 0, 0, 0,
         {{Crowd::ALLOWED_NOTHING_HOLDING, 64}, {Crowd::ALLOWED_NOTHING_CALLING, 64}}},
        // A thousand guessers at the administrator's address and name, far more
        // than the sockets: the system's queue drains, and the other callers get in.
        {Crowd::WRONG_PASSWORD, 1000, 0, 0, 0, 0, {}, {}, true},
    };
    // A thousand clients and the server's own descriptors.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "crowd " << static_cast<int>(row.crowd) << ", " << row.clients
                                        << " clients, limit " << row.max_connections);
        test::LogInstanceCapture log;
        std::vector<std::pair<std::string, std::string>> options{
            {"-rpcwhitelistdefault", "0"}};
        if (row.max_connections) options.emplace_back("-rpcmaxconnections", std::to_string(row.max_connections));
        if (row.server_timeout) options.emplace_back("-rpcservertimeout", std::to_string(row.server_timeout));
        options.insert(options.end(), row.options.begin(), row.options.end());
        ScopedHttpRpc rpc{options};
        const auto row_start = std::chrono::steady_clock::now();
        const bool crowd_may_call = row.crowd == Crowd::VALID_ONCE || row.crowd == Crowd::HTTP10_KEEP_ALIVE ||
                                    row.crowd == Crowd::VALID_KEEP_ALIVE;
        std::atomic<bool> stop{false};
        std::atomic<int> served{0};
        std::atomic<int> refused{0};
        std::atomic<int> unanswered{0};
        std::atomic<int> connection_headers_wrong{0};
        std::atomic<int> wrong_answers{0}; //!< to a guess: other than 401, or 503 over the limit
        std::atomic<int> early_verdicts{0}; //!< read by a guesser within 30 ms
        Mutex early_mutex;
        std::string early_seen; //!< what came early, and to which guess; early_mutex

        // A reply to a request of the crowd that may call: served or refused over the limit.
        const auto answered = [&](HttpConnection& conn, const std::optional<test::HttpReply>& reply) {
            if (!reply) {
                ++unanswered;
                return false;
            }
            if (reply->Count("connection") > 1) ++connection_headers_wrong;
            if (reply->status == 200 && reply->body == "[]\n") {
                ++served;
                return reply->Header("connection") != "close";
            }
            // More requests at once than workers and queue places (a loaded machine
            // drains them slowly): refused with a status, the connection kept.
            if (reply->status == 503 && reply->body == "Work queue depth exceeded") {
                ++refused;
                return reply->Header("connection") != "close";
            }
            EXPECT_EQ(reply->status, 503);
            EXPECT_EQ(reply->Header("connection"), "close");
            EXPECT_EQ(reply->body, http::TOO_MANY_CONNECTIONS);
            EXPECT_TRUE(conn.ClosedByServer());
            ++refused;
            return false;
        };

        // The crowd's longest wait for a reply on a connection it kept: newcomers
        // going first must not starve the kept connections.
        std::atomic<int64_t> longest_kept_wait_ms{0};
        const auto kept_wait_from = [&](std::chrono::steady_clock::time_point sent) {
            const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
            int64_t longest = longest_kept_wait_ms;
            while (ms > longest && !longest_kept_wait_ms.compare_exchange_weak(longest, ms)) {
            }
        };

        // A guess's answer, or nothing once the row ended: a guesser does not wait
        // out the verdicts' queue then.
        const auto verdict_of = [&](HttpConnection& conn) -> std::optional<test::HttpReply> {
            while (!conn.Readable(100)) {
                if (stop) return std::nullopt;
            }
            return conn.Read();
        };

        // The administrator's connection from before the crowd came.
        HttpConnection kept_admin(rpc.Port());
        kept_admin.Send("POST", "/", {GOOD}, "[]");
        ASSERT_EQ(kept_admin.Read().value_or(test::HttpReply{}).status, 200);

        std::vector<std::thread> crowd;
        if (row.crowd == Crowd::VALID_ONCE) {
            crowd.emplace_back([&] {
                for (int round = 0; round < row.rounds; ++round) {
                    std::vector<std::thread> clients;
                    for (int i = 0; i < row.clients; ++i) {
                        clients.emplace_back([&] {
                            HttpConnection conn(rpc.Port());
                            for (int r = 0; r < row.requests; ++r) {
                                const auto sent = std::chrono::steady_clock::now();
                                conn.Send("POST", "/", {GOOD}, "[]");
                                const std::optional<test::HttpReply> reply = conn.Read();
                                if (r > 0) kept_wait_from(sent);
                                if (!answered(conn, reply)) return;
                            }
                        });
                    }
                    for (std::thread& t : clients) t.join();
                }
                stop = true;
            });
        } else {
            std::vector<std::pair<Crowd, int>> groups{{row.crowd, row.clients}};
            groups.insert(groups.end(), row.also.begin(), row.also.end());
            for (const auto& [kind, clients] : groups) {
                for (int i = 0; i < clients; ++i) {
                    crowd.emplace_back([&, kind = kind] {
                        switch (kind) {
                        case Crowd::NO_CREDENTIALS_TRICKLING:
                            return HoldTrickling(rpc.Port(), "", stop);
                        case Crowd::HEADERS_TRICKLING:
                            return HoldTrickling(rpc.Port(), "", stop, /*partial=*/true);
                        case Crowd::ALLOWED_NOTHING_HOLDING:
                            return HoldTrickling(rpc.Port(), nothing, stop);
                        case Crowd::GUESSING_HANGING_UP: {
                            // Early by this client's own clock: a loaded machine that
                            // stalls this thread past the pause stalls its look too.
                            // A right guess is held only while a wrong one keeps the
                            // server suspicious: this thread's own, sent less than
                            // that long before, unless the thread stalled between.
                            const auto suspicious_for = http::SUSPICION - std::chrono::milliseconds{100};
                            auto wrong_sent = std::chrono::steady_clock::now();
                            for (int guess = 0; !stop; ++guess) {
                                HttpConnection conn(rpc.Port());
                                // The right one only once wrong ones came before it.
                                const bool right = guess % 3 == 2;
                                conn.Send("POST", "/", {right ? GOOD : WRONG}, "[]");
                                const auto sent = std::chrono::steady_clock::now();
                                const bool held = !right || sent - wrong_sent < suspicious_for;
                                if (!right) wrong_sent = sent;
                                if (!conn.Readable(30) || !held) continue;
                                const auto after = std::chrono::steady_clock::now() - sent;
                                if (after >= std::chrono::milliseconds{30}) continue;
                                ++early_verdicts;
                                const std::optional<test::HttpReply> reply = conn.Read();
                                LOCK(early_mutex);
                                early_seen += strprintf(" %s guess %s after %dms;", right ? "right" : "wrong",
                                                        reply ? strprintf("answered %d", reply->status) : "closed",
                                                        std::chrono::duration_cast<std::chrono::milliseconds>(after).count());
                            }
                            return;
                        }
                        case Crowd::ALLOWED_NOTHING_CALLING:
                            while (!stop) {
                                HttpConnection conn(rpc.Port());
                                conn.Send("POST", "/", {nothing, "Connection: close"}, call_nothing);
                                const std::optional<test::HttpReply> reply = conn.Read();
                                if (reply && reply->status != 403 && reply->status != 503) ++wrong_answers;
                            }
                            return;
                        default:
                            break;
                        }
                        while (!stop) {
                            HttpConnection conn(rpc.Port());
                            bool kept = true;
                            for (int r = 0; kept && !stop; ++r) {
                                if (kind == Crowd::WRONG_PASSWORD) {
                                    conn.Send("POST", "/", {WRONG}, "[]");
                                    const std::optional<test::HttpReply> reply = verdict_of(conn);
                                    kept = reply && reply->status == 401 && reply->Header("connection") != "close";
                                    continue;
                                }
                                if (kind == Crowd::WRONG_PASSWORD_HEEDLESS || kind == Crowd::HTTP10_WRONG_KEEP_ALIVE) {
                                    const bool heedless = kind == Crowd::WRONG_PASSWORD_HEEDLESS;
                                    const std::string request = heedless ? Head(WRONG, 2) + "[]" : http10_wrong;
                                    const std::optional<test::HttpReply> reply =
                                        conn.SendRaw(request) ? verdict_of(conn) : std::nullopt;
                                    if (reply && reply->status != 401 &&
                                        !(reply->status == 503 && reply->body == http::TOO_MANY_CONNECTIONS)) {
                                        ++wrong_answers;
                                    }
                                    kept = reply && (heedless ||
                                                     (reply->status == 401 && reply->Header("connection") != "close"));
                                    continue;
                                }
                                const auto sent = std::chrono::steady_clock::now();
                                if (kind == Crowd::HTTP10_KEEP_ALIVE) {
                                    conn.SendRaw(http10);
                                } else {
                                    conn.Send("POST", "/", {GOOD}, "[]");
                                }
                                const std::optional<test::HttpReply> reply = conn.Read();
                                if (r > 0) kept_wait_from(sent);
                                kept = answered(conn, reply);
                            }
                        }
                    });
                }
            }
        }

        // The administrator, a whitelisted user at his address, a caller with the
        // node's cookie there, and one with the administrator's password at
        // another address, on a fresh connection each time: in turn, or among
        // guessers all at once, as each waits his turn among them anyway.
        std::string cookie;
        ASSERT_TRUE(GetAuthCookie(&cookie));
        const struct Caller {
            std::string pair;
            std::string from;
            /** Of the guessers' own address and name on a fresh connection:
             *  nothing tells him from them before his verdict, and over the
             *  sockets he is answered 503 as they are. */
            bool among_them;
            bool kept{false}; //!< on a connection kept from before the crowd came
        } callers[] = {{"u:p", "", true},
                       {"white:wpw", "", false},
                       {cookie, "", false},
                       {"u:p", "127.0.0.2", false},
                       {"u:p", "", false, true}};
        constexpr size_t CALLERS = std::size(callers);
        int guessers = 0;
        if (row.among_guessers) {
            guessers = row.clients;
            for (const auto& [kind, n] : row.also) {
                if (kind == Crowd::WRONG_PASSWORD) guessers += n;
            }
        }
        // Beyond a few hundred guessers his turn comes after a minute: not waited for.
        const bool admin_calls = guessers <= 256;
        std::vector<std::chrono::milliseconds> waits[CALLERS];
        std::vector<int> statuses[CALLERS];
        const auto admin_start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds{300});
        // Across a round of the deadline closing holders too.
        const auto admin_time = std::chrono::seconds{std::max(3, row.server_timeout + 2)};
        const auto more = [&](size_t made, size_t wanted) {
            return made < wanted || std::chrono::steady_clock::now() - admin_start < admin_time ||
                   (row.crowd == Crowd::VALID_ONCE && !stop);
        };
        const auto call = [&](size_t who) {
            const std::string authorization = "Authorization: Basic " + EncodeBase64(callers[who].pair);
            const auto sent = std::chrono::steady_clock::now();
            test::HttpReply reply;
            if (callers[who].kept) {
                kept_admin.Send("POST", "/", {authorization}, "[]");
                reply = kept_admin.Read().value_or(test::HttpReply{});
            } else {
                reply = test::HttpRequestOnce(rpc.Port(), "POST", "/", {authorization}, "[]", callers[who].from);
            }
            waits[who].push_back(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent));
            statuses[who].push_back(reply.status);
            std::this_thread::sleep_for(std::chrono::milliseconds{100});
        };
        if (row.among_guessers) {
            std::vector<std::thread> others;
            for (size_t who = 1; who < CALLERS; ++who) {
                others.emplace_back([&, who] {
                    while (more(waits[who].size(), 1)) call(who);
                });
            }
            while (admin_calls && more(waits[0].size(), 1)) call(0);
            for (std::thread& t : others) t.join();
        } else {
            for (size_t made = 0; more(made, CALLERS); ++made) call(made % CALLERS);
        }
        stop = true;
        for (std::thread& t : crowd) t.join();

        std::string calls[CALLERS];
        int wrong_calls[CALLERS] = {};
        for (size_t who = 0; who < CALLERS; ++who) {
            // Two seconds of a plain build; a sanitized one runs several times slower.
            const auto patience = test::Scaled(std::chrono::seconds{2} +
                                               (callers[who].among_them ? guessers : 0) * std::chrono::milliseconds{125});
            for (size_t i = 0; i < waits[who].size(); ++i) {
                const int status = statuses[who][i];
                const bool fair = status == 200 || ((crowd_may_call || callers[who].among_them) && status == 503);
                if (!fair || (row.timed && waits[who][i] >= patience)) ++wrong_calls[who];
                calls[who] += strprintf(" %d:%dms", status, waits[who][i].count());
            }
            EXPECT_EQ(wrong_calls[who], 0) << callers[who].pair.substr(0, callers[who].pair.find(':')) << " from "
                                           << (callers[who].from.empty() ? "127.0.0.1" : callers[who].from)
                                           << ", calls:" << calls[who];
            if (who > 0 || admin_calls) {
                EXPECT_FALSE(waits[who].empty());
            }
        }
        EXPECT_EQ(unanswered, 0) << served << " served, " << refused << " refused";
        EXPECT_EQ(connection_headers_wrong, 0);
        EXPECT_EQ(wrong_answers, 0);
        EXPECT_EQ(early_verdicts, 0) << WITH_LOCK(early_mutex, return early_seen);
        if (crowd_may_call) {
            EXPECT_GT(served, 0);
            EXPECT_LT(longest_kept_wait_ms, test::Scaled(std::chrono::seconds{2}).count());
        }
        // A flood costs a bounded amount of log, a line a second at most for each
        // kind, and for the wrong passwords one more telling what a second held back.
        const std::string written = log.Written();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - row_start);
        const auto count = [&](const char* line) {
            size_t n = 0;
            for (size_t at = written.find(line); at != std::string::npos; at = written.find(line, at + 1)) ++n;
            return n;
        };
        const size_t per_second = static_cast<size_t>(seconds.count()) + 2;
        EXPECT_LE(count("incorrect password attempt from"), per_second) << seconds.count() << " s";
        EXPECT_LE(count("incorrect password attempts: "), per_second) << seconds.count() << " s";
        EXPECT_LE(count("work queue depth exceeded"), per_second) << seconds.count() << " s";
        EXPECT_LE(count("not allowed to call"), per_second) << seconds.count() << " s";
    }
}

/** The receive queue of the server's socket at 127.0.0.1:port, as /proc/net/tcp
 *  tells: of the connection from 127.0.0.1:peer_port, in bytes the server has not
 *  read, also while the connection waits to be accepted and after the client
 *  ended its side, until the server closes it; without a peer, of the listener,
 *  whose receive queue is its accept queue. Nothing when it lists none. */
std::optional<size_t> ReceiveQueue(uint16_t port, std::optional<uint16_t> peer_port = std::nullopt)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the column names
    const std::string local = strprintf("0100007F:%04X", port);
    const std::string peer = peer_port ? strprintf("0100007F:%04X", *peer_port) : "00000000:0000";
    // Established or ended by the peer; listening.
    const std::vector<std::string> wanted = peer_port ? std::vector<std::string>{"01", "08"} : std::vector<std::string>{"0A"};
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues;
        fields >> slot >> address >> remote >> state >> queues;
        if (address != local || remote != peer || std::find(wanted.begin(), wanted.end(), state) == wanted.end()) continue;
        return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return std::nullopt;
}

TEST(HttpConnectionGuard, AConnectionNothingCameOverHasItsGraceFromTheHandshake)
{
    // A client the server accepts the moment it connected, before it sent a byte,
    // has had no time to send its request, however many clients wait behind it:
    // each way the server closes a stranger for a newcomer (a newcomer's set-up,
    // a user allowed nothing taking a stranger's slot, the check while accepting
    // is paused) lets it send its request within the grace and be served.
    test::ScopedArgs auth("-rpcauth", test::RpcAuthEntries({{"u", "p"}, {"nothing", "npw"}}));
    test::ScopedArgs whitelist("-rpcwhitelist", {"nothing:"});
    const std::string nothing = "Authorization: Basic " + EncodeBase64("nothing:npw");
    const std::string partial = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trickle: ";
    enum class Behind { TRICKLERS, GUESSERS, ALLOWED_NOTHING, NONE };
    const struct {
        Behind behind;
        int clients;
    } rows[] = {
        {Behind::TRICKLERS, 64},       // each one's set-up closes the oldest stranger
        {Behind::GUESSERS, 32},        // wrong passwords on fresh connections
        {Behind::ALLOWED_NOTHING, 32}, // each takes a stranger's slot
        {Behind::NONE, 0},             // the check while accepting is paused
    };
    constexpr int LIMIT = 4;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "behind " << static_cast<int>(row.behind) << ", " << row.clients);
        ScopedHttpRpc rpc{{{"-rpcwhitelistdefault", "0"}, {"-rpcmaxconnections", std::to_string(LIMIT)}}};
        // Every slot and spare slot held by strangers older than the grace.
        std::vector<std::unique_ptr<HttpConnection>> old;
        for (int i = 0; i < LIMIT + HTTPSpareConnections(LIMIT); ++i) {
            old.push_back(std::make_unique<HttpConnection>(rpc.Port()));
            old.back()->SendRaw(partial);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{700});
        HttpConnection silent(rpc.Port());
        std::vector<std::unique_ptr<HttpConnection>> behind;
        for (int i = 0; i < row.clients; ++i) {
            behind.push_back(std::make_unique<HttpConnection>(rpc.Port()));
            switch (row.behind) {
            case Behind::TRICKLERS: behind.back()->SendRaw(partial); break;
            case Behind::GUESSERS: behind.back()->SendRaw(Head(WRONG, 2) + "[]"); break;
            case Behind::ALLOWED_NOTHING: behind.back()->SendRaw(Head(nothing, 2) + "[]"); break;
            case Behind::NONE: break;
            }
        }
        // Well within the grace, also on a loaded machine.
        std::this_thread::sleep_for(std::chrono::milliseconds{250});
        silent.SendRaw(Head(GOOD, 2) + "[]");
        const std::optional<test::HttpReply> reply = silent.Read();
        ASSERT_TRUE(reply.has_value()) << "closed before its request was read";
        EXPECT_EQ(reply->status, 200);
    }
}

TEST(HttpConnectionGuard, ClientsOverTheLimitWaitTheirTurnInTheSystemsQueue)
{
    // Every slot is held by a caller still sending its body, so the server stops
    // accepting; hundreds of clients that send a whole request meanwhile wait in
    // the system's queue rather than being dropped or reset by it, and each gets
    // a status once the holders finish.
    size_t system_limit = 0;
    std::ifstream("/proc/sys/net/core/somaxconn") >> system_limit;
    constexpr size_t WAITING = 400;
    if (system_limit <= 200) GTEST_SKIP() << "the system queues " << system_limit << " at most";
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
    std::vector<std::unique_ptr<HttpConnection>> holders;
    for (int i = 0; i < DEFAULT_HTTP_MAX_CONNECTIONS + HTTPSpareConnections(DEFAULT_HTTP_MAX_CONNECTIONS); ++i) {
        holders.push_back(std::make_unique<HttpConnection>(rpc.Port()));
        holders.back()->SendRaw(Head(GOOD, 2) + "[");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds{300});
    const std::string request = Head(GOOD, 2) + "[]";
    std::vector<std::unique_ptr<HttpConnection>> waiting;
    for (size_t i = 0; i < WAITING; ++i) {
        waiting.push_back(std::make_unique<HttpConnection>(rpc.Port()));
        waiting.back()->SendRaw(request);
    }
    size_t queued = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds{5};
    while (queued < std::min(WAITING, system_limit) && std::chrono::steady_clock::now() < give_up) {
        queued = std::max(queued, ReceiveQueue(rpc.Port()).value_or(0));
        std::this_thread::sleep_for(std::chrono::milliseconds{20});
    }
    EXPECT_EQ(queued, std::min(WAITING, system_limit));
    // The holders finish; then every waiting request is answered.
    for (auto& holder : holders) {
        holder->SendRaw("]");
        // Served, or over the limit on a spare slot with none to make room.
        const int status = holder->Read().value_or(test::HttpReply{}).status;
        EXPECT_TRUE(status == 200 || status == 503) << status;
    }
    holders.clear();
    int unanswered = 0;
    for (auto& conn : waiting) {
        const std::optional<test::HttpReply> reply = conn->Read();
        if (!reply) {
            ++unanswered;
        } else {
            EXPECT_TRUE(reply->status == 200 || reply->status == 503) << reply->status;
        }
    }
    EXPECT_EQ(unanswered, 0);
}

using TimePoint = std::chrono::steady_clock::time_point;

/** Sends each of conns a byte every 100 ms, which keeps the library's idle
 *  timeout from firing, until the server closes it without a word; when it did,
 *  or nothing when it had not by give_up (the connection is ended then). With
 *  answers, a connection the server answers before it closes it counts as
 *  closed too, and answers receives what each was sent (Date blanked). */
std::vector<std::optional<TimePoint>> TrickleUntilClosed(const std::vector<HttpConnection*>& conns, TimePoint give_up,
                                                         std::vector<std::string>* answers = nullptr)
{
    if (answers) answers->assign(conns.size(), "");
    const size_t n = conns.size();
    std::vector<std::optional<TimePoint>> closed_at(n);
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[n]);
    std::atomic<bool> gave_up{false};
    std::vector<std::thread> readers;
    for (size_t i = 0; i < n; ++i) {
        done[i] = false;
        readers.emplace_back([&, i] {
            if (answers) (*answers)[i] = RestOf(*conns[i]);
            const bool by_server = (answers || conns[i]->ClosedByServer()) && !gave_up;
            if (by_server) closed_at[i] = std::chrono::steady_clock::now();
            done[i] = true;
        });
    }
    while (std::chrono::steady_clock::now() < give_up) {
        bool all_done = true;
        for (size_t i = 0; i < n; ++i) {
            if (done[i]) continue;
            all_done = false;
            conns[i]->SendRaw("X");
        }
        if (all_done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
    gave_up = true;
    for (size_t i = 0; i < n; ++i) {
        if (!done[i]) conns[i]->Abort();
    }
    for (std::thread& t : readers) t.join();
    return closed_at;
}

std::optional<TimePoint> TrickleUntilClosed(HttpConnection& conn)
{
    return TrickleUntilClosed({&conn}, std::chrono::steady_clock::now() + test::PATIENCE)[0];
}

TEST(HttpConnectionGuard, TrickledHeadersMeetTheDeadline)
{
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcservertimeout", "1"}}};
    {
        HttpConnection conn(rpc.Port());
        conn.SendRaw("POST / HTTP/1.1\r\n");
        EXPECT_TRUE(TrickleUntilClosed(conn).has_value());
    }
    {
        // On a kept-alive connection a request's time counts from the reply before
        // it, not from the connection's earlier requests.
        HttpConnection conn(rpc.Port());
        conn.Send("POST", "/", {GOOD}, "[]");
        ASSERT_EQ(conn.Read().value_or(test::HttpReply{}).status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds{500});
        const auto sent = std::chrono::steady_clock::now();
        conn.Send("POST", "/", {GOOD}, "[]");
        ASSERT_EQ(conn.Read().value_or(test::HttpReply{}).status, 200);
        conn.SendRaw("POST / HTTP/1.1\r\n");
        const auto closed_at = TrickleUntilClosed(conn);
        ASSERT_TRUE(closed_at.has_value());
        EXPECT_GE(*closed_at - sent, std::chrono::seconds{1});
    }
    EXPECT_EQ(rpc.Post("u:p", "[]").status, 200);
}

TEST(HttpConnectionGuard, SlowBodiesMeetTheDeadlineWhoeverSendsThem)
{
    // Users whose passwords are hashed by Python's own hmac: one whitelisted to
    // nothing and one with full access, as the administrator has.
    const std::vector<std::string> hash = test::RunPython(
        "import hashlib, hmac\n"
        "print(hmac.new(b'5a17', b'npw', hashlib.sha256).hexdigest())\n"
        "print(hmac.new(b'5a17', b'fpw', hashlib.sha256).hexdigest())\n");
    ASSERT_EQ(hash.size(), 2U);
    test::ScopedArgs auth("-rpcauth", {"nothing:5a17$" + hash[0], "full:5a17$" + hash[1]});
    test::ScopedArgs whitelist("-rpcwhitelist", {"nothing:"});
    constexpr int MAX_CONNECTIONS = 4;
    const auto timeout = std::chrono::seconds{1};
    const struct {
        const char* credentials;
        std::string authorization;
        bool may_call;
    } rows[] = {
        {"none", "", false},
        {"wrong, whitelisted to nothing", "Authorization: Basic " + EncodeBase64("nothing:Wrong-Guess"), false},
        {"wrong, full access", "Authorization: Basic " + EncodeBase64("full:Wrong-Guess"), false},
        {"valid, whitelisted to nothing", "Authorization: Basic " + EncodeBase64("nothing:npw"), false},
        {"valid, full access", "Authorization: Basic " + EncodeBase64("full:fpw"), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.credentials);
        ScopedHttpRpc rpc{{{"-rpcwhitelistdefault", "0"},
                           {"-rpcmaxconnections", std::to_string(MAX_CONNECTIONS)},
                           {"-rpcservertimeout", std::to_string(timeout.count())}}};
        std::string cookie;
        ASSERT_TRUE(GetAuthCookie(&cookie));
        // Every connection, the spare one too, is taken by a client that sends a
        // small body a byte at a time, never letting the library's idle timeout pass.
        const TimePoint start = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<HttpConnection>> slow;
        std::vector<HttpConnection*> conns;
        for (int i = 0; i < MAX_CONNECTIONS + HTTPSpareConnections(MAX_CONNECTIONS); ++i) {
            slow.push_back(std::make_unique<HttpConnection>(rpc.Port()));
            slow.back()->SendRaw(Head(row.authorization, 1000));
            conns.push_back(slow.back().get());
        }
        // The administrator calls meanwhile, and is answered while the hold lasts.
        std::optional<TimePoint> answered;
        int status = 0;
        std::thread admin([&] {
            status = rpc.Post(cookie, "[]").status;
            answered = std::chrono::steady_clock::now();
        });
        const TimePoint hold_end = start + 5 * timeout;
        std::vector<std::string> answers;
        const std::vector<std::optional<TimePoint>> closed = TrickleUntilClosed(conns, hold_end, &answers);
        admin.join();
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(answered && *answered < hold_end) << "the administrator waited for the hold to end";
        // Closed by the deadline, or earlier with the answer over the limit to make
        // room: for the one over the limit and for the administrator, and only
        // when the holder may call nothing.
        int made_room = 0;
        for (size_t i = 0; i < closed.size(); ++i) {
            EXPECT_TRUE(closed[i].has_value()) << "a slow body held its connection past the deadline";
            if (!answers[i].empty()) {
                EXPECT_EQ(answers[i], TOO_MANY);
                ++made_room;
            } else if (closed[i]) {
                EXPECT_GE(*closed[i] - start, timeout);
            }
        }
        EXPECT_LE(made_room, row.may_call ? 0 : 2);
    }
}

TEST(HttpConnectionGuard, LargeBodiesNeedValidCredentials)
{
    test::LogInstanceCapture log;
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
    const size_t large = 32 * 1024 * 1024;

    // Without credentials: refused at once, before the body.
    HttpConnection absent(rpc.Port());
    absent.SendRaw(Head("", large));
    EXPECT_EQ(absent.Read().value_or(test::HttpReply{}).status, 413);

    // A wrong password: the body is not read and a worker pays the pause and logs
    // it, with no verdict before that; then the request is answered 401, as a
    // wrong password with a small body is, and the connection closed. The client
    // may still be sending: it gets the answer all the same.
    for (const size_t sent : {size_t{100000}, size_t{8} << 20}) {
        HttpConnection wrong(rpc.Port());
        const auto start = std::chrono::steady_clock::now();
        std::thread sender([&] { wrong.SendRaw(Head(WRONG, large) + std::string(sent, ' ')); });
        EXPECT_EQ(RestOf(wrong), "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                                 "Connection: close\r\nDate: -\r\nContent-Length: 0\r\n"
                                 "Content-Type: text/html; charset=ISO-8859-1\r\n\r\n")
            << sent;
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{250});
        sender.join();
    }
    EXPECT_NE(log.Written().find("ThreadRPCServer incorrect password attempt from 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(log.Written().find("Wrong-Guess"), std::string::npos);

    // Small bodies keep their answers; valid credentials may send a large one.
    HttpConnection small_absent(rpc.Port());
    small_absent.SendRaw(Head("", 2) + "[]");
    EXPECT_EQ(small_absent.Read().value_or(test::HttpReply{}).status, 401);
    const std::string body = "[]" + std::string(http::MAX_PREAUTH_BODY_SIZE * 4, ' ');
    HttpConnection good(rpc.Port());
    good.SendRaw(Head(GOOD, body.size()) + body);
    const test::HttpReply reply = good.Read().value_or(test::HttpReply{});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "[]\n");
}

TEST(HttpConnectionGuard, ARequestWaitingToSendItsBodyNeedsValidCredentialsToBeToldToGoOn)
{
    // "Expect: 100-continue": without valid credentials the client is answered
    // 401 (after the pause when they are wrong) and never told to go on, its
    // body never read; with valid ones it is told to go on and served.
    const std::string unauthorized = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                                     "Connection: close\r\nDate: -\r\nContent-Length: 0\r\n"
                                     "Content-Type: text/html; charset=ISO-8859-1\r\n\r\n";
    const struct {
        const char* name;
        std::string authorization;
        size_t length;
        bool paused;
    } rows[] = {
        {"none, small body", "", 2, false},
        {"none, large body", "", 32 << 20, false},
        {"wrong, small body", WRONG, 2, true},
        {"wrong, large body", WRONG, 32 << 20, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::LogInstanceCapture log;
        ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
        HttpConnection conn(rpc.Port());
        const auto start = std::chrono::steady_clock::now();
        conn.SendRaw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (row.authorization.empty() ? "" : row.authorization + "\r\n") +
                     "Expect: 100-continue\r\nContent-Length: " + std::to_string(row.length) + "\r\n\r\n");
        EXPECT_EQ(RestOf(conn), unauthorized);
        if (row.paused) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds{250});
            EXPECT_NE(log.Written().find("ThreadRPCServer incorrect password attempt from 127.0.0.1:"), std::string::npos);
        }
    }
    // Valid credentials are told to go on, and the body is read. An HTTP/1.0
    // client, which the library never tells to go on, sends its body at once
    // and is answered as any request without credentials is.
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
    HttpConnection good(rpc.Port());
    good.SendRaw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + GOOD + "\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(good.Read(/*head_request=*/true).value_or(test::HttpReply{}).status, 100);
    good.SendRaw("[]");
    const test::HttpReply reply = good.Read().value_or(test::HttpReply{});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "[]\n");
    HttpConnection old(rpc.Port());
    old.SendRaw("POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n[]");
    EXPECT_EQ(old.Read().value_or(test::HttpReply{}).status, 401);
}

TEST(HttpConnectionGuard, AChunkSizeThatIsNoNumberIsABadRequest)
{
    // Answered 400 naming the fault, whatever the credentials and wherever the
    // body is cut, and the connection closed; a body too large stays 413.
    const std::string bad_request = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nDate: -\r\nContent-Length: " +
                                    std::to_string(http::BAD_CHUNK_SIZE.size()) +
                                    "\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n" + std::string{http::BAD_CHUNK_SIZE};
    const struct {
        const char* name;
        std::string authorization;
        std::vector<std::string> parts; // of the body, sent one after the other
        std::string answer_start;
    } rows[] = {
        {"valid, with the header block", GOOD, {"zz\r\n"}, bad_request},
        {"valid, after a chunk", GOOD, {"1\r\n[\r\n", "1\r\n]\r\nq!\r\n"}, bad_request},
        // An extension is ignored.
        {"valid, a size with an extension", GOOD, {"2;x=1\r\n[]\r\n0\r\n\r\n"}, "HTTP/1.1 200 OK\r\n"},
        {"valid, a size with a sign", GOOD, {"+2\r\n[]\r\n0\r\n\r\n"}, bad_request},
        {"none", "", {"", "zz\r\n"}, bad_request},
        {"valid, a body too large", GOOD, {"7fffffff\r\n"}, "HTTP/1.1 413 "},
        {"valid, well formed", GOOD, {"1\r\n[\r\n", "1\r\n]\r\n0\r\n\r\n"}, "HTTP/1.1 200 OK\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
        HttpConnection conn(rpc.Port());
        conn.SendRaw("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (row.authorization.empty() ? "" : row.authorization + "\r\n") +
                     "Connection: close\r\nTransfer-Encoding: chunked\r\n\r\n" + row.parts[0]);
        for (size_t i = 1; i < row.parts.size(); ++i) {
            // The part before is read on its own, on a round trip of another connection.
            EXPECT_EQ(rpc.Post("u:p", "[]").status, 200);
            conn.SendRaw(row.parts[i]);
        }
        const std::string answer = RestOf(conn);
        if (row.answer_start == bad_request) {
            EXPECT_EQ(answer, bad_request);
        } else {
            EXPECT_TRUE(answer.starts_with(row.answer_start)) << answer;
        }
    }
}

TEST(HttpConnectionGuard, TheLimitIsTheNumberOfClientsServedAtOnce)
{
    // As many keep-alive callers as the limit are all served, and served again
    // on the connections they kept: the spare slots come on top.
    for (const int limit : {2, 3, 8, DEFAULT_HTTP_MAX_CONNECTIONS}) {
        SCOPED_TRACE(limit);
        ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcmaxconnections", std::to_string(limit)}}};
        std::vector<std::unique_ptr<HttpConnection>> callers;
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < limit; ++i) {
                if (round == 0) callers.push_back(std::make_unique<HttpConnection>(rpc.Port()));
                callers[i]->Send("POST", "/", {GOOD}, "[]");
                const test::HttpReply reply = callers[i]->Read().value_or(test::HttpReply{});
                EXPECT_EQ(reply.status, 200) << "caller " << i << ", round " << round << ": " << reply.body;
                EXPECT_NE(reply.Header("connection"), "close");
            }
        }
    }
}

TEST(HttpConnectionGuard, CredentialsThatPassedOnAConnectionAreNotCheckedAgainThere)
{
    std::atomic<int> checks{0};
    const HTTPCredentialCheck check = [&checks](const std::optional<std::string>& authorization, std::string& user) {
        ++checks;
        if (!authorization) return HTTPCredentials::ABSENT;
        if (*authorization != "Basic good" && *authorization != "Basic other") return HTTPCredentials::INVALID;
        user = authorization->substr(6);
        return HTTPCredentials::VALID;
    };
    SetHTTPCredentialCheck(check, nullptr);
    test::ScopedHttpServer server;
    RegisterHTTPHandler("/", true, [](HTTPRequest* req, const std::string&) {
        const auto [found, value] = req->GetHeader("authorization");
        const HTTPCredentialVerdict* verdict = found ? req->JudgedCredentials(value) : nullptr;
        req->WriteReply(HTTP_OK, !verdict ? "unjudged" : verdict->valid ? "valid " + verdict->user : "invalid");
        return true;
    });
    server.Start();

    std::vector<std::unique_ptr<HttpConnection>> conns;
    conns.push_back(std::make_unique<HttpConnection>(server.Port()));
    conns.push_back(std::make_unique<HttpConnection>(server.Port()));
    struct Step {
        size_t conn;
        std::string authorization; // empty: none
        std::string reply;
        int checks; // so far
        bool reinstall{false};     // the check is installed afresh first
    };
    for (const Step& step : std::vector<Step>{
             {0, "Basic good", "valid good", 1},
             {0, "Basic good", "valid good", 1},
             {0, "Basic good", "valid good", 1},
             // Every wrong value is checked, and leaves the remembered one alone.
             {0, "Basic bad", "invalid", 2},
             {0, "Basic bad", "invalid", 3},
             {0, "Basic good", "valid good", 3},
             {0, "", "unjudged", 4},
             {0, "Basic good", "valid good", 4},
             // Other valid credentials are checked, and then they are the ones remembered.
             {0, "Basic other", "valid other", 5},
             {0, "Basic good", "valid good", 6},
             // Another connection proves its own.
             {1, "Basic good", "valid good", 7},
             {1, "Basic good", "valid good", 7},
             // A check installed since has not passed anything yet.
             {0, "Basic good", "valid good", 8, true},
             {0, "Basic good", "valid good", 8},
         }) {
        if (step.reinstall) SetHTTPCredentialCheck(check, nullptr);
        HttpConnection& conn = *conns[step.conn];
        conn.Send("GET", "/", step.authorization.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{"Authorization: " + step.authorization});
        const std::optional<test::HttpReply> reply = conn.Read();
        ASSERT_TRUE(reply.has_value()) << step.authorization;
        EXPECT_EQ(reply->body, step.reply) << step.conn << " " << step.authorization;
        EXPECT_EQ(checks, step.checks) << step.conn << " " << step.authorization << " " << step.reply;
    }
    conns.clear();
    server.Stop();
    UnregisterHTTPHandler("/", true);
    SetHTTPCredentialCheck(nullptr, nullptr);
}

/** Holds the server's event loop in a callback of its own until released: what
 *  clients send meanwhile waits in the sockets and in the listener's queue. */
class HeldLoop
{
public:
    HeldLoop()
    {
        (new HTTPEvent(EventBase(), true, [this] {
            m_entered.Open();
            m_release.Wait();
            m_left.Open();
        }))->trigger(nullptr);
        m_held = m_entered.Wait();
    }
    ~HeldLoop() { Release(); }
    HeldLoop(const HeldLoop&) = delete;
    HeldLoop& operator=(const HeldLoop&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        if (m_released) return;
        m_released = true;
        m_release.Open();
        m_left.Wait();
    }

private:
    test::Latch m_entered;
    test::Latch m_release;
    test::Latch m_left;
    bool m_held{false};
    bool m_released{false};
};

/** Whether ReceiveQueue(port, peer_port) comes to length within the patience. */
bool ReceiveQueueReaches(uint16_t port, std::optional<uint16_t> peer_port, size_t length)
{
    const auto give_up = std::chrono::steady_clock::now() + test::PATIENCE;
    while (ReceiveQueue(port, peer_port).value_or(0) < length) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    return true;
}

TEST(HttpConnectionGuard, AGuessWaitingInItsSocketMakesRoomWhetherRightOrWrong)
{
    // One slot and a spare. A connection that was answered once sends a request
    // with a password guessed for another account; before the server reads it a
    // user who may call arrives over the limit and is judged first. The guess
    // keeps its connection only as the very credentials that passed on it
    // before: right or wrong, it is closed to make room, and it is not checked,
    // so that neither the closing nor a check without the pause and the line in
    // the log tells the guesser anything. Once with the node's accounts, once
    // with a check that counts what it is asked.
    enum class Sent { NONE, CALLER, VICTIM_WRONG, VICTIM_RIGHT };
    const struct Row {
        Sent first; // answered before
        Sent next;  // waiting in the socket
        bool kept;
    } rows[] = {
        {Sent::CALLER, Sent::VICTIM_WRONG, false},
        {Sent::CALLER, Sent::VICTIM_RIGHT, false},
        {Sent::NONE, Sent::VICTIM_WRONG, false},
        {Sent::NONE, Sent::VICTIM_RIGHT, false},
        // The credentials that passed before keep their place.
        {Sent::CALLER, Sent::CALLER, true},
    };
    const auto run = [](const Row& row, uint16_t port, const std::map<Sent, std::string>& sent, const std::string& newcomer) {
        SCOPED_TRACE(testing::Message() << "first " << static_cast<int>(row.first) << ", next " << static_cast<int>(row.next));
        HttpConnection guesser(port);
        guesser.SendRaw(Head(sent.at(row.first), 2) + "[]");
        ASSERT_TRUE(guesser.Read().has_value());
        HeldLoop loop;
        ASSERT_TRUE(loop.Held());
        // The newcomer waits in the listener's queue before the guess reaches its
        // socket, so the loop comes to the listener first once released.
        HttpConnection user(port);
        ASSERT_TRUE(ReceiveQueueReaches(port, std::nullopt, 1));
        const std::string request = Head(newcomer, 2) + "[]";
        user.SendRaw(request);
        const std::string guess = Head(sent.at(row.next), 2) + "[]";
        guesser.SendRaw(guess);
        ASSERT_TRUE(ReceiveQueueReaches(port, user.LocalPort(), request.size()));
        ASSERT_TRUE(ReceiveQueueReaches(port, guesser.LocalPort(), guess.size()));
        loop.Release();
        HttpConnection& served = row.kept ? guesser : user;
        HttpConnection& closed = row.kept ? user : guesser;
        EXPECT_EQ(served.Read().value_or(test::HttpReply{}).status, 200);
        // Not read to its end unless refused: a connection kept alive would wait.
        const test::HttpReply reply = closed.Read().value_or(test::HttpReply{});
        EXPECT_EQ(reply.status, 503);
        EXPECT_EQ(reply.body, http::TOO_MANY_CONNECTIONS);
        if (reply.status == 503) {
            EXPECT_TRUE(closed.ClosedByServer());
        }
    };

    const std::vector<std::string> hash = test::RunPython(
        "import hashlib, hmac\n"
        "print(hmac.new(b'5a17', b'vpw', hashlib.sha256).hexdigest())\n");
    ASSERT_EQ(hash.size(), 1U);
    {
        SCOPED_TRACE("the node's accounts");
        test::ScopedArgs auth("-rpcauth", {"victim:5a17$" + hash[0]});
        const std::map<Sent, std::string> sent{
            {Sent::NONE, ""},
            {Sent::CALLER, GOOD},
            {Sent::VICTIM_WRONG, "Authorization: Basic " + EncodeBase64("victim:Wrong-Guess")},
            {Sent::VICTIM_RIGHT, "Authorization: Basic " + EncodeBase64("victim:vpw")},
        };
        for (const Row& row : rows) {
            test::LogInstanceCapture log;
            ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}, {"-rpcmaxconnections", "1"}}};
            run(row, rpc.Port(), sent, GOOD);
            EXPECT_EQ(log.Written().find("incorrect password attempt"), std::string::npos);
        }
    }
    {
        SCOPED_TRACE("a counting check");
        std::mutex mutex;
        std::map<std::string, int> checks; // guarded by mutex
        std::atomic<int> penalties{0};
        SetHTTPCredentialCheck(
            [&](const std::optional<std::string>& authorization, std::string& user) {
                if (!authorization) return HTTPCredentials::ABSENT;
                std::lock_guard<std::mutex> lock(mutex);
                ++checks[*authorization];
                if (*authorization != "Basic caller" && *authorization != "Basic victim-right" &&
                    *authorization != "Basic newcomer") {
                    return HTTPCredentials::INVALID;
                }
                user = authorization->substr(6);
                return HTTPCredentials::VALID;
            },
            [&](const std::string&) {
                ++penalties;
                return std::chrono::milliseconds{250};
            });
        const std::map<Sent, std::string> sent{
            {Sent::NONE, ""},
            {Sent::CALLER, "Authorization: Basic caller"},
            {Sent::VICTIM_WRONG, "Authorization: Basic victim-wrong"},
            {Sent::VICTIM_RIGHT, "Authorization: Basic victim-right"},
        };
        for (const Row& row : rows) {
            test::ScopedHttpServer server{{{"-rpcmaxconnections", "1"}}};
            RegisterHTTPHandler("/", true, [](HTTPRequest* req, const std::string&) {
                req->WriteReply(HTTP_OK, "[]");
                return true;
            });
            server.Start();
            {
                std::lock_guard<std::mutex> lock(mutex);
                checks.clear();
            }
            run(row, server.Port(), sent, "Authorization: Basic newcomer");
            server.Stop();
            UnregisterHTTPHandler("/", true);
            std::lock_guard<std::mutex> lock(mutex);
            // Its first request's, if any, and nothing for the guess.
            EXPECT_EQ(checks["Basic newcomer"], 1);
            EXPECT_EQ(checks["Basic caller"], row.first == Sent::CALLER ? 1 : 0);
            EXPECT_EQ(checks.size(), 2U);
        }
        EXPECT_EQ(penalties, 0);
        SetHTTPCredentialCheck(nullptr, nullptr);
    }
}

TEST(HttpConnectionGuard, AGuesserLeavingDuringItsPauseFreesItsSlotAtOnce)
{
    // Every socket holds a guess waiting out a pause far longer than the test,
    // and every guesser leaves: some end their side and stay to read, the others
    // close outright. The server closes each at once, with not a word to those
    // still reading (neither a verdict nor a 503), so the slots are free long
    // before the pauses end: a guess that comes next (paying a short pause, the
    // latest cost, which valid credentials then wait too) is answered, and as
    // many callers as the limit are all served at once, none of them 503.
    constexpr int LIMIT = 2;
    const int sockets = LIMIT + static_cast<int>(HTTPSpareConnections(LIMIT));
    std::atomic<int> penalties{0};
    SetHTTPCredentialCheck(
        [](const std::optional<std::string>& authorization, std::string& user) {
            if (!authorization) return HTTPCredentials::ABSENT;
            if (*authorization != "Basic caller") return HTTPCredentials::INVALID;
            user = "caller";
            return HTTPCredentials::VALID;
        },
        [&](const std::string&) -> std::chrono::milliseconds {
            if (++penalties <= sockets) return std::chrono::hours{1};
            return std::chrono::milliseconds{50};
        });
    test::ScopedHttpServer server{{{"-rpcmaxconnections", std::to_string(LIMIT)}}};
    RegisterHTTPHandler("/", true, [](HTTPRequest* req, const std::string&) {
        const auto [found, value] = req->GetHeader("authorization");
        const HTTPCredentialVerdict* verdict = found ? req->JudgedCredentials(value) : nullptr;
        req->WriteReply(verdict && verdict->valid ? HTTP_OK : HTTP_UNAUTHORIZED, "[]");
        return true;
    });
    server.Start();
    const std::string guess = Head("Authorization: Basic guess", 2) + "[]";

    std::vector<std::unique_ptr<HttpConnection>> guessers;
    std::vector<uint16_t> ports;
    for (int i = 0; i < sockets; ++i) {
        guessers.push_back(std::make_unique<HttpConnection>(server.Port()));
        guessers.back()->SendRaw(guess);
        ports.push_back(guessers.back()->LocalPort());
    }
    // Every guess is in its pause, paid for once (on the spare slot too).
    const auto give_up = std::chrono::steady_clock::now() + test::PATIENCE;
    while (penalties < sockets && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    ASSERT_EQ(penalties, sockets);
    for (int i = 0; i < sockets; ++i) {
        if (i % 2 == 0) {
            guessers[i]->ShutdownWrite();
        } else {
            guessers[i].reset();
        }
    }
    // The server lets go of each connection while its pause still runs.
    for (const uint16_t port : ports) {
        while (ReceiveQueue(server.Port(), port) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds{1});
        }
        EXPECT_FALSE(ReceiveQueue(server.Port(), port)) << "the connection from port " << port << " is still open";
    }
    for (const auto& guesser : guessers) {
        if (guesser) {
            EXPECT_EQ(RestOf(*guesser), "");
        }
    }

    {
        // Let go of by the time its client reads the end.
        HttpConnection next(server.Port());
        next.Send("POST", "/", {"Authorization: Basic guess", "Connection: close"}, "[]");
        EXPECT_EQ(next.Read().value_or(test::HttpReply{}).status, 401);
        EXPECT_TRUE(next.ClosedByServer());
    }
    std::vector<std::unique_ptr<HttpConnection>> callers;
    for (int i = 0; i < LIMIT; ++i) {
        callers.push_back(std::make_unique<HttpConnection>(server.Port()));
        callers.back()->SendRaw(Head("Authorization: Basic caller", 2) + "[]");
    }
    for (int i = 0; i < LIMIT; ++i) {
        const test::HttpReply reply = callers[i]->Read().value_or(test::HttpReply{});
        EXPECT_EQ(reply.status, 200) << "caller " << i << ": " << reply.body;
    }
    EXPECT_EQ(penalties, sockets + 1);
    callers.clear();
    server.Stop();
    UnregisterHTTPHandler("/", true);
    SetHTTPCredentialCheck(nullptr, nullptr);
}

TEST(HttpConnectionGuard, ACallerAtAnotherAddressDoesNotWaitBehindTheGuessersOfOne)
{
    // Guessers at one address, each guess on a fresh connection that waits for
    // its answer, keep the verdicts' budget busy (at the default four workers,
    // 16 a second): the administrator at another address gets the next verdict
    // once his pause ends, where in the order they came he would wait behind
    // every guess (56 of them, 3.5 s). The order tells nothing of a verdict: it
    // follows addresses alone.
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
    constexpr int GUESSERS = 56;
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0};
    std::atomic<int> wrong_answers{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < GUESSERS; ++i) {
        guessers.emplace_back([&] {
            while (!stop) {
                HttpConnection conn(rpc.Port(), "127.0.0.2");
                conn.Send("POST", "/", {WRONG, "Connection: close"}, "[]");
                while (!conn.Readable(100)) {
                    if (stop) return;
                }
                const std::optional<test::HttpReply> reply = conn.Read();
                if (!reply) continue;
                ++guesses;
                if (reply->status != 401) ++wrong_answers;
            }
        });
    }
    const auto guessing_start = std::chrono::steady_clock::now();
    // The guessers' queue is full before the first call.
    std::this_thread::sleep_for(std::chrono::seconds{1});
    std::string calls;
    int slow = 0;
    for (int call = 0; call < 6; ++call) {
        const auto sent = std::chrono::steady_clock::now();
        const test::HttpReply reply = rpc.Post("u:p", "[]");
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        calls += strprintf(" %d:%dms", reply.status, waited.count());
        if (reply.status != 200 || waited >= test::Scaled(std::chrono::seconds{1})) ++slow;
        std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
    const int before_stop = guesses;
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - guessing_start).count();
    stop = true;
    for (std::thread& t : guessers) t.join();
    EXPECT_EQ(slow, 0) << "the administrator's calls:" << calls;
    EXPECT_EQ(wrong_answers, 0);
    // Guessing went on meanwhile at the budget's pace (16 a second on top of a
    // burst as large as the sockets), not faster.
    const int sockets = DEFAULT_HTTP_MAX_CONNECTIONS + static_cast<int>(HTTPSpareConnections(DEFAULT_HTTP_MAX_CONNECTIONS));
    EXPECT_GT(before_stop, 16);
    EXPECT_LE(before_stop, sockets + static_cast<int>(16 * seconds) + 8) << seconds << " s";
}

TEST(HttpConnectionGuard, HandlersGoWhileWrongPasswordsEndTheirPauses)
{
    // The node unregisters its handlers on its way down while the event thread
    // still hands on guesses whose pauses end, running the handler itself: each
    // is answered by the handler or as a target without one, and a handler
    // removed meanwhile lives until its run ends.
    SetHTTPCredentialCheck(
        [](const std::optional<std::string>& authorization, std::string&) {
            return authorization ? HTTPCredentials::INVALID : HTTPCredentials::ABSENT;
        },
        [](const std::string&) { return std::chrono::milliseconds{1}; });
    test::ScopedHttpServer server{{}};
    const auto handler = [](HTTPRequest* req, const std::string&) {
        req->WriteReply(HTTP_UNAUTHORIZED, "[]");
        return true;
    };
    RegisterHTTPHandler("/", true, handler, /*refuses_at_once=*/true);
    server.Start();
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 8; ++i) {
        guessers.emplace_back([&] {
            while (!stop) {
                HttpConnection conn(server.Port());
                for (bool kept = true; kept && !stop;) {
                    conn.Send("POST", "/", {WRONG}, "[]");
                    const std::optional<test::HttpReply> reply = conn.Read();
                    if (!reply) break;
                    ++answered;
                    if (reply->status != 401 && reply->status != 404) ++wrong;
                    kept = reply->Header("connection") != "close";
                }
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        UnregisterHTTPHandler("/", true);
        std::this_thread::sleep_for(std::chrono::microseconds{500});
        RegisterHTTPHandler("/", true, handler, /*refuses_at_once=*/true);
        std::this_thread::sleep_for(std::chrono::microseconds{500});
    }
    stop = true;
    for (std::thread& t : guessers) t.join();
    EXPECT_GT(answered, 200);
    EXPECT_EQ(wrong, 0);
    server.Stop();
    UnregisterHTTPHandler("/", true);
    SetHTTPCredentialCheck(nullptr, nullptr);
}

} // namespace
