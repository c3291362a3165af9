#include <rpc/server.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <test/lib/python_oracle.h>
#include <test/rpc/http_test_util.h>
#include <test/rpc/rpc_test_util.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

// No byte of a request's body ever runs as another request: over raw sockets,
// every way of framing a request is answered as HTTP/1.1's grammar, checked by
// an oracle of its own in Python, frames it. A request the grammar refuses is
// answered 400 (501 for a transfer coding not known) and its connection closed;
// one it takes is answered as its body says, and only the request after it runs
// next. Each body holds a whole request of its own, which must never run.

namespace {

using test::HttpConnection;
using test::ScopedHttpRpc;

// RFC 9112's framing, a continuation line read as a blank (as the RFC lets a
// server read it), with the server's one rule beyond it: a method the library
// reads no body for (all but POST, PUT and PATCH) may announce none.
const char* const ORACLE = R"PY(
import re, sys
TOKEN = rb"[!#$%&'*+\-.^_`|~0-9A-Za-z]+"
OWS = rb"[ \t]*"
FIELD = re.compile(rb"(" + TOKEN + rb"):[ \t]*([^\r\x00]*?)[ \t]*")
QUOTED = rb'"(?:[\t \x21\x23-\x5b\x5d-\x7e\x80-\xff]|\\[\t \x21-\x7e\x80-\xff])*"'
EXT = rb"(?:" + OWS + rb";" + OWS + TOKEN + rb"(?:" + OWS + rb"=" + OWS + rb"(?:" + TOKEN + rb"|" + QUOTED + rb"))?)*"
CHUNK = re.compile(rb"([0-9A-Fa-f]+)" + EXT)

def line(data, at):
    end = data.index(b"\n", at)
    text = data[at:end]
    return (text[:-1] if text.endswith(b"\r") else text), end + 1

def verdict(data):
    first, at = line(data, 0)
    method, _, version = first.split(b" ")
    fields = []
    while True:
        text, at = line(data, at)
        if not text:
            break
        if text[:1] in (b" ", b"\t"):
            if not fields or b"\r" in text or b"\0" in text:
                return "400"
            fields[-1][1] = (fields[-1][1] + b" " + text.strip(b" \t")).strip(b" \t")
            continue
        m = FIELD.fullmatch(text)
        if not m:
            return "400"
        fields.append([m.group(1).lower(), m.group(2)])
    lengths, codings = [], []
    for name, value in fields:
        if name == b"content-length":
            lengths.append(value)
        elif name == b"transfer-encoding":
            listed = [c.strip(b" \t") for c in value.split(b",") if c.strip(b" \t")]
            codings += listed or [value]
    may_have_body = method in (b"POST", b"PUT", b"PATCH")
    if any(not re.fullmatch(rb"[0-9]+", n) for n in lengths):
        return "400"
    if codings:
        low = [c.lower() for c in codings]
        if version == b"HTTP/1.0" or lengths or low[-1] != b"chunked" or low.count(b"chunked") > 1:
            return "400"
        if len(low) > 1:
            return "501"
        if not may_have_body:
            return "400"
        while True:
            text, at = line(data, at)
            m = CHUNK.fullmatch(text)
            if not m:
                return "400"
            size = int(m.group(1), 16)
            if size == 0:
                break
            at += size
            text, at = line(data, at)
            if text:
                return "400"
        while True:
            text, at = line(data, at)
            if not text:
                return "ok"
            if not FIELD.fullmatch(text):
                return "400"
    if not may_have_body and lengths and int(lengths[0]) > 0:
        return "400"
    return "ok"

for hexed in sys.stdin.read().split():
    print(verdict(bytes.fromhex(hexed)))
)PY";

TEST(HttpFraming, NoByteOfABodyRunsAsAnotherRequest)
{
    std::atomic<int> smuggled{0};
    test::ScopedCommands commands;
    commands.Add(CRPCCommand{"test", "t_smuggled",
                             [&](const JSONRPCRequest&, UniValue& out, bool) {
                                 out = ++smuggled;
                                 return true;
                             },
                             {}, 921, RPCCost::Any()});
    commands.Add(CRPCCommand{"test", "t_next",
                             [](const JSONRPCRequest&, UniValue& out, bool) {
                                 out = 1;
                                 return true;
                             },
                             {}, 922, RPCCost::Any()});
    ScopedHttpRpc rpc{{{"-rpcuser", "u"}, {"-rpcpassword", "p"}}};
    const std::string auth = "Authorization: Basic " + EncodeBase64("u:p") + "\r\n";
    const std::string inner_body = R"({"method":"t_smuggled"})";
    // A whole request, which runs only if a body is taken for requests.
    const std::string inner = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth +
                              strprintf("Content-Length: %u\r\n\r\n", inner_body.size()) + inner_body;
    const std::string n = std::to_string(inner.size());
    const std::string x = strprintf("%x", inner.size());
    const auto chunked = [&](const std::string& size_line, const std::string& after_data = "\r\n",
                             const std::string& trailer = "") {
        return size_line + "\r\n" + inner + after_data + "0\r\n" + trailer + "\r\n";
    };
    const struct Row {
        const char* what;
        std::string fields; //!< after the request line and the credentials, before the empty line
        std::string body;
        std::string request_line{"POST / HTTP/1.1"};
        int answer{500}; //!< when the framing is taken: the body is no JSON
    } rows[] = {
        {"a length", "Content-Length: " + n + "\r\n", inner},
        {"a length without blanks, and again", "Content-Length:" + n + "\r\nContent-Length: " + n + " \r\n", inner},
        {"a blank before the colon", "Content-Length : " + n + "\r\n", inner},
        {"a tab before the colon", "Content-Length\t: " + n + "\r\n", inner},
        {"a length with a sign", "Content-Length: +" + n + "\r\n", inner},
        {"an empty length", "Content-Length: \r\n", inner},
        {"a length on a continuation line", "Content-Length:\r\n " + n + "\r\n", inner},
        {"a continuation line before any field", "Content-Length: " + n + "\r\n", inner, "POST / HTTP/1.1\r\n X-A: 1"},
        {"a coding on a continuation line", "Transfer-Encoding: chunked\r\n\t, gzip\r\n", chunked(x)},
        {"a carriage return inside a value", "X-A: 1\rContent-Length: " + n + "\r\n", inner},
        {"a line without a colon", "Content-Length " + n + "\r\n", inner},
        {"a name that is no token", "Content-Length\x01: " + n + "\r\n", inner},
        {"line feeds alone", "Content-Length: " + n + "\n", inner, "POST / HTTP/1.1"},
        {"chunked", "Transfer-Encoding: chunked\r\n", chunked(x)},
        {"Chunked", "Transfer-Encoding: Chunked\r\n", chunked(x)},
        {"chunked with a blank before the colon", "Transfer-Encoding : chunked\r\n", chunked(x)},
        {"gzip, chunked", "Transfer-Encoding: gzip, chunked\r\n", chunked(x)},
        {"gzip, then chunked in another header", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked(x)},
        {"chunked, gzip", "Transfer-Encoding: chunked, gzip\r\n", chunked(x)},
        {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", chunked(x)},
        {"chunked beside a length", "Transfer-Encoding: chunked\r\nContent-Length: " + n + "\r\n", chunked(x)},
        {"chunked from HTTP/1.0", "Transfer-Encoding: chunked\r\n", chunked(x), "POST / HTTP/1.0"},
        {"a chunk size with a sign", "Transfer-Encoding: chunked\r\n", chunked("+" + x)},
        {"a chunk size with 0x", "Transfer-Encoding: chunked\r\n", chunked("0x" + x)},
        {"a chunk size after a blank", "Transfer-Encoding: chunked\r\n", chunked(" " + x)},
        {"a chunk size with leading zeros", "Transfer-Encoding: chunked\r\n", chunked("000" + x)},
        {"a chunk extension", "Transfer-Encoding: chunked\r\n", chunked(x + ";a=b")},
        {"chunk extensions with blanks and quotes", "Transfer-Encoding: chunked\r\n", chunked(x + " ; a = \"b;c\"\t;d")},
        {"a chunk extension without a name", "Transfer-Encoding: chunked\r\n", chunked(x + ";=b")},
        {"chunk data without its line end", "Transfer-Encoding: chunked\r\n", chunked(x, "")},
        {"chunk data with more on its line", "Transfer-Encoding: chunked\r\n", chunked(x, "xx\r\n")},
        {"a trailer", "Transfer-Encoding: chunked\r\n", chunked(x, "\r\n", "X-T: 1\r\n")},
        {"a trailer with a blank before the colon", "Transfer-Encoding: chunked\r\n", chunked(x, "\r\n", "X-T : 1\r\n")},
        {"GET without a body", "Content-Length: 0\r\n", "", "GET / HTTP/1.1", 405},
        {"GET with a body", "Content-Length: " + n + "\r\n", inner, "GET / HTTP/1.1"},
        {"GET with a chunked body", "Transfer-Encoding: chunked\r\n", chunked(x), "GET / HTTP/1.1"},
    };
    std::vector<std::string> requests;
    std::string hexed;
    for (const Row& row : rows) {
        requests.push_back(row.request_line + "\r\nHost: 127.0.0.1\r\n" + auth + row.fields + "\r\n" + row.body);
        hexed += HexStr(MakeUCharSpan(requests.back())) + "\n";
    }
    const std::vector<std::string> verdicts = test::RunPython(ORACLE, {hexed});
    ASSERT_EQ(verdicts.size(), std::size(rows));
    // A request of its own after each, on the same connection.
    const std::string next_body = R"({"method":"t_next"})";
    const std::string next = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + auth + "Connection: close\r\n" +
                             strprintf("Content-Length: %u\r\n\r\n", next_body.size()) + next_body;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // Whole, and cut inside the body's first line, which the server then reads
        // on its own.
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.what << ", " << verdicts[i] << (cut ? ", cut" : ""));
            const bool kept = row.request_line.find("HTTP/1.0") == std::string::npos;
            const std::string bytes = requests[i] + (kept ? next : "");
            const size_t at = cut ? std::min(bytes.size(), requests[i].find("\r\n\r\n") + 5) : bytes.size();
            HttpConnection conn(rpc.Port());
            conn.SendRaw(bytes.substr(0, at));
            if (at < bytes.size()) {
                EXPECT_EQ(rpc.Post("u:p", "[]").status, 200);
                conn.SendRaw(bytes.substr(at));
            }
            std::vector<int> statuses;
            std::string bodies;
            while (const std::optional<test::HttpReply> reply = conn.Read()) {
                statuses.push_back(reply->status);
                bodies += reply->body + "|";
            }
            if (verdicts[i] == "ok") {
                EXPECT_EQ(statuses, kept ? std::vector<int>({row.answer, 200}) : std::vector<int>{row.answer}) << bodies;
            } else {
                EXPECT_EQ(statuses, std::vector<int>{std::stoi(verdicts[i])}) << bodies;
            }
            EXPECT_EQ(smuggled, 0) << bodies;
            smuggled = 0;
        }
    }
}

} // namespace
