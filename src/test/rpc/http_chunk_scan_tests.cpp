#include <httpserver.h>
#include <httpserver/chunk_scan.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http::ChunkScan;

TEST(HttpChunkScan, ASizeTheLibraryWouldNotReadIsFoundWhereverTheBodyIsCut)
{
    struct Case {
        std::string body;
        bool bad;
        bool done;
        std::string_view fault{};
    };
    for (const Case& c : std::vector<Case>{
             {"2\r\n[]\r\n0\r\n\r\n", false, true},
             {"2\n[]\n0\n\n", false, true},
             {"00002\r\n[]\r\n0\r\nX-Trailer: 1\r\n\r\n", false, true},
             // Extensions are ignored, with or without values, blanks or quotes.
             {"2;ext=1\r\n[]\r\n0;last\r\n\r\n", false, true},
             {"2 ; a = \"b \\\" c\" ;d\t;e=f\r\n[]\r\n0\r\n\r\n", false, true},
             {"2\r\n[]\r\n", false, false},
             // The trailer is not over until its empty line.
             {"2\r\n[]\r\n0\r\n", false, false},
             // What the library would read all the same: blanks before, a sign,
             // "0x", a blank after.
             {"  A\r\n", true, true, http::BAD_CHUNK_SIZE},
             {"+2\r\n[]\r\n", true, true, http::BAD_CHUNK_SIZE},
             {"0x2\r\n[]\r\n", true, true, http::BAD_CHUNK_SIZE},
             {"2 \r\n[]\r\n", true, true, http::BAD_CHUNK_EXTENSION},
             {"zz\r\n", true, true, http::BAD_CHUNK_SIZE},
             {"-2\r\n[]\r\n", true, true, http::BAD_CHUNK_SIZE},
             {"2;\r\n[]\r\n", true, true, http::BAD_CHUNK_EXTENSION},
             {"2;a=\r\n[]\r\n", true, true, http::BAD_CHUNK_EXTENSION},
             {"2;a=\"b\r\n[]\r\n", true, true, http::BAD_CHUNK_EXTENSION},
             {"2;a\rb\r\n[]\r\n", true, true, http::BAD_CHUNK_EXTENSION},
             // Data is followed by one line end and nothing else.
             {"2\r\n[]junk\r\n", true, true, http::BAD_CHUNK_END},
             {"2\r\n[]\r\n\r\n\r\nq\r\n", true, true, http::BAD_CHUNK_SIZE},
             {"2\r\n[]2\r\n[]\r\n", true, true, http::BAD_CHUNK_END},
             {"2\r\n[]\r\n0\r\nContent-Length : 5\r\n\r\n", true, true, http::BAD_TRAILER_FIELD},
             {"2\r\n[]\r\n0\r\n folded\r\n\r\n", true, true, http::BAD_TRAILER_FIELD},
             {"2;" + std::string(5000, 'a') + "\r\n", true, true, http::BAD_CHUNK_EXTENSION},
             // Sizes past what the library takes are its own to refuse.
             {"7fffffffffffffffff\r\nzz\r\n", false, true},
             {"2000001\r\n", false, true},
         }) {
        // Whole, and a byte at a time.
        for (const bool bytewise : {false, true}) {
            ChunkScan scan{MAX_BODY_SIZE};
            if (bytewise) {
                for (const char b : c.body) scan.Feed(std::string_view{&b, 1});
            } else {
                scan.Feed(c.body);
            }
            EXPECT_EQ(scan.Bad(), c.bad) << c.body << (bytewise ? " bytewise" : "");
            EXPECT_EQ(scan.Done(), c.done) << c.body << (bytewise ? " bytewise" : "");
            EXPECT_EQ(scan.Fault(), c.fault) << c.body << (bytewise ? " bytewise" : "");
        }
    }
    // The byte after an extension's size reads as a blank to the library, unless it is one.
    ChunkScan blanks{MAX_BODY_SIZE};
    blanks.Feed("2;a\r\n[]\r\n1");
    blanks.Feed("0\t;b\r\n0123456789abcdef\r\n1 ;c\r\nx\r\n0\r\n\r\n");
    EXPECT_FALSE(blanks.Bad());
    EXPECT_EQ(blanks.TakeBlanks(), (std::vector<uint64_t>{1, 11}));
    EXPECT_TRUE(blanks.TakeBlanks().empty());
    // Sizes are summed against the body the library lets in.
    ChunkScan small{4};
    small.Feed("2\r\n[]\r\n3\r\nzz\r\n");
    EXPECT_FALSE(small.Bad());
    EXPECT_TRUE(small.Done());
}

} // namespace
