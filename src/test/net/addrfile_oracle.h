#ifndef ZELNO_TEST_NET_ADDRFILE_ORACLE_H
#define ZELNO_TEST_NET_ADDRFILE_ORACLE_H

// The address files' independent reader and writer (addrfile.py, Python's stdlib),
// and the JSON forms of addresses it speaks.

#include <addrman.h>
#include <chainparams.h>
#include <netaddress.h>
#include <util/strencodings.h>

#include <test/lib/paths.h>

#include <univalue.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace test {

/** Runs addrfile.py's command with the request; its JSON answer. */
inline UniValue RunAddrFileOracle(const std::string& command, const UniValue& request)
{
    TempDir dir;
    std::ofstream(dir.path() / "request.json") << request.write();
    int status = -1;
    const std::string out = RunCommand(Python3() + " " + (SourceDir() / "src/test/net/addrfile.py").string() + " " + command +
                                           " < " + (dir.path() / "request.json").string(),
                                       &status);
    EXPECT_EQ(status, 0) << "addrfile.py " << command << " failed";
    UniValue answer;
    EXPECT_TRUE(answer.read(out)) << out;
    return answer;
}

inline std::string MagicHex() { return HexStr(Params().MessageStart()); }

/** {"net", "addr"}: the network id of the variable-length form and the raw bytes. */
inline UniValue NetAddrJson(const CNetAddr& a)
{
    const int net = a.IsIPv4() ? 1 : a.IsIPv6() ? 2 : a.IsTor() ? 4 : a.IsI2P() ? 5 : a.IsCJDNS() ? 6 : 0;
    EXPECT_NE(net, 0) << "no file form for " << a.ToString();
    std::vector<unsigned char> bytes = a.GetAddrBytes();
    if (net == 1) bytes.erase(bytes.begin(), bytes.end() - 4);
    UniValue j(UniValue::VOBJ);
    j.pushKV("net", net);
    j.pushKV("addr", HexStr(bytes));
    return j;
}

/** The address record: {"net", "addr", "port", "time", "services"}. */
inline UniValue AddressJson(const CAddress& a)
{
    UniValue j = NetAddrJson(a);
    j.pushKV("port", a.GetPort());
    j.pushKV("time", static_cast<int64_t>(a.nTime));
    j.pushKV("services", static_cast<int64_t>(a.nServices));
    return j;
}

} // namespace test

#endif // ZELNO_TEST_NET_ADDRFILE_ORACLE_H
