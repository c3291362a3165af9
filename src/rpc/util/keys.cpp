// Public keys from RPC parameters: hex text, or an address the caller's key
// store can resolve.

#include <rpc/util.h>

#include <key_io.h>
#include <rpc/protocol.h>
#include <script/signingprovider.h>
#include <util/strencodings.h>
#include <util/strprintf.h>

#include <vector>

// Yields public keys that have passed full validation, either decoded from hex or found by going
// from address to key id to stored key. Text that is not hex becomes an empty key, which fails the
// same check as a malformed one, so both end in one error.
CPubKey HexToPubKey(const std::string& hex)
{
    const CPubKey key(IsHex(hex) ? ParseHex(hex) : std::vector<unsigned char>{});
    if (!key.IsFullyValid()) {
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid public key: " + TextForError(hex, "a public key"));
    }
    return key;
}

CPubKey AddrToPubKey(const FillableSigningProvider& keystore, const std::string& address)
{
    const CTxDestination dest = DecodeDestination(address);
    if (!IsValidDestination(dest)) {
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid address: " + TextForError(address, "an address"));
    }
    const CKeyID key_id = GetKeyForDestination(keystore, dest);
    if (key_id.IsNull()) {
        // The text has decoded as an address by now, so this error and the next repeat it
        // unchanged.
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, strprintf("%s does not refer to a key", address));
    }
    CPubKey key;
    if (!keystore.GetPubKey(key_id, key)) {
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, strprintf("no full public key for address %s", address));
    }
    if (!key.IsFullyValid()) throw JSONRPCError(RPC_INTERNAL_ERROR, "Wallet contains an invalid public key");
    return key;
}
