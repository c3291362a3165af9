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
    };
    for (const Case& c : std::vector<Case>{
             {"2\r\n[]\r\n0\r\n\r\n", false, true},
             // Read as the library reads it: leading blanks, a sign, "0x", a blank after it.
             {"  A\r\n0123456789\r\n0x2\r\n[]\r\n+1 \r\nx\n0\n", false, true},
             {"2\r\n[]\r\n", false, false},
             {"zz\r\n", true, true},
             {"2;ext=1\r\n[]\r\n0\r\n\r\n", true, true},
             {"-2\r\n[]\r\n", true, true},
             // Whatever follows a chunk's data up to the line end is the next size.
             {"2\r\n[]junk\r\n", true, true},
             {"2\r\n[]\r\n\r\n\r\nq\r\n", true, true},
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
        }
    }
    // Sizes are summed against the body the library lets in.
    ChunkScan small{4};
    small.Feed("2\r\n[]\r\n3\r\nzz\r\n");
    EXPECT_FALSE(small.Bad());
    EXPECT_TRUE(small.Done());
}

} // namespace
