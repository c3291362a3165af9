/*
 * Each call opens the peer's file for appending, writes one complete record and closes it again,
 * so nothing is kept between messages and the files grow across restarts.
 */
#include <net/capture.h>

#include <fs.h>
#include <logging.h>
#include <protocol.h>
#include <serialize.h>
#include <streams.h>
#include <util/args.h>
#include <util/time.h>
#include <version.h>

#include <algorithm>
#include <chrono>
#include <exception>

void CaptureMessage(const CAddress& addr, const std::string& msg_type, Span<const unsigned char> data, bool is_incoming)
{
    try {
        const auto now = GetTime<std::chrono::microseconds>();
        std::string name = addr.ToStringIPPort();
        // A colon is not allowed in Windows file names, and IPv6 addresses are full of them:
        // "[::1]:8333" becomes "[__1]_8333".
        std::replace(name.begin(), name.end(), ':', '_');
        const fs::path dir = gArgs.GetDataDir(true) / "message_capture" / name;
        fs::create_directories(dir);
        const fs::path path = dir / (is_incoming ? "msgs_recv.dat" : "msgs_sent.dat");
        CAutoFile f(fsbridge::fopen(path, "ab"), SER_STORAGE, CLIENT_VERSION);

        ser_writedata64(f, static_cast<uint64_t>(now.count()));
        // Zero-filled first, so "ping" is stored as 4 letters and 8 zero bytes; a type of 12
        // letters has no terminator.
        char type[CMessageHeader::COMMAND_SIZE]{};
        std::copy_n(msg_type.begin(), std::min(msg_type.size(), sizeof(type)), type);
        f.write(type, sizeof(type));
        ser_writedata32(f, static_cast<uint32_t>(data.size()));
        f.write(reinterpret_cast<const char*>(data.data()), data.size());
    } catch (const std::exception& e) {
        LogPrintf("Message capture failed: %s\n", e.what());
    }
}
