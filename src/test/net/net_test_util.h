#ifndef ZELNO_TEST_NET_NET_TEST_UTIL_H
#define ZELNO_TEST_NET_NET_TEST_UTIL_H

// Building addresses from raw bytes and reading the address model's table
// (address_model.py), shared by the address tests.

#include <netaddress.h>
#include <streams.h>
#include <test/lib/paths.h>
#include <test/lib/python_oracle.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace test {

/** An IPv4 (4 bytes) or legacy-form (16 bytes) address. */
inline CNetAddr AddrFromBytes(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() == 4) {
        in_addr a;
        std::memcpy(&a, bytes.data(), 4);
        return CNetAddr(a);
    }
    EXPECT_EQ(bytes.size(), 16u);
    in6_addr a6;
    std::memcpy(&a6, bytes.data(), 16);
    return CNetAddr(a6);
}

inline CNetAddr AddrFromHex(const std::string& hex)
{
    return AddrFromBytes(ParseHex(hex));
}

/** An address read from its ZLP155 form: network id and raw bytes. */
inline CNetAddr AddrFromV2(uint8_t id, const std::vector<unsigned char>& bytes)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION | ADDRV2_FORMAT);
    ss << id;
    WriteCompactSize(ss, bytes.size());
    ss.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CNetAddr addr;
    ss >> addr;
    return addr;
}

inline CNetAddr IPv4(const std::string& text)
{
    in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, text.c_str(), &a), 1) << text;
    return CNetAddr(a);
}

inline CNetAddr IPv6(const std::string& text, uint32_t scope = 0)
{
    in6_addr a6;
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &a6), 1) << text;
    return CNetAddr(a6, scope);
}

/** The model's lines, each split at blanks; the script runs once per process. */
inline const std::vector<std::vector<std::string>>& AddressModel()
{
    static const std::vector<std::vector<std::string>> lines = [] {
        std::vector<std::vector<std::string>> out;
        const std::string script = ReadFileToString(SourceDir() / "src/test/net/address_model.py");
        for (const std::string& line : RunPython(script)) {
            std::istringstream ss(line);
            std::vector<std::string> fields;
            for (std::string f; ss >> f;) fields.push_back(f);
            if (!fields.empty()) out.push_back(std::move(fields));
        }
        return out;
    }();
    return lines;
}

/** The model's lines of one kind, without the kind field. */
inline std::vector<std::vector<std::string>> ModelLines(const std::string& kind)
{
    std::vector<std::vector<std::string>> out;
    for (const auto& fields : AddressModel()) {
        if (fields[0] == kind) out.emplace_back(fields.begin() + 1, fields.end());
    }
    EXPECT_FALSE(out.empty()) << "no model lines of kind " << kind;
    return out;
}

} // namespace test

#endif // ZELNO_TEST_NET_NET_TEST_UTIL_H
