#include <rpc/request.h>
#include <util/strprintf.h>
#include <wallet/rpcwallet.h>
#include <wallet/walletutil.h>

#include <test/fuzz/fuzz.h>
#include <test/fuzz/provider.h>

#include <cassert>
#include <filesystem>
#include <string>

// Request paths name a wallet only under "/wallet/", and a name percent-encoded
// byte by byte comes back whole (a NUL included). A name the run-time check
// accepts never leaves the wallet directory, whatever it spells.
FUZZ_TARGET(wallet_rpc_path)
{
    FuzzedDataProvider provider(buffer);
    JSONRPCRequest request;
    request.uri = provider.ConsumeRandomLengthString(200);
    std::string name;
    const bool named = wallet::GetWalletNameFromJSONRPCRequest(request, name);
    assert(named == (request.uri.rfind("/wallet/", 0) == 0));

    const std::string raw = provider.ConsumeRandomLengthString(100);
    std::string encoded = "/wallet/";
    for (const unsigned char c : raw) encoded += strprintf("%%%02X", c);
    request.uri = encoded;
    assert(wallet::GetWalletNameFromJSONRPCRequest(request, name));
    assert(name == raw);

    if (wallet::IsRunTimeWalletName(raw)) {
        assert(raw.find('\0') == std::string::npos);
        const std::filesystem::path dir{"/walletdir"};
        const std::string joined = (dir / raw).lexically_normal().string();
        assert(joined == "/walletdir/" || joined == "/walletdir" || joined.rfind("/walletdir/", 0) == 0);
        assert(joined.find("/..") == std::string::npos || raw.find("..") != std::string::npos);
    }
}
