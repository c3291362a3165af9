// The -whitebind and -whitelist parsers over arbitrary text: they never throw, and a
// success leaves a usable record whose flags only hold whole members.
#include <net/permissions.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <string>

namespace {

void CheckFlags(NetPermissionFlags flags)
{
    const auto bits = static_cast<uint32_t>(flags);
    // Only a value equal to Implicit skips the checks; Implicit joined with other bits still has
    // to pass the mask.
    if (flags == NetPermissionFlags::Implicit) return;
    assert((bits & ~static_cast<uint32_t>(NetPermissionFlags::All)) == 0);
    // Bit 2 may only appear with bit 3, and bit 4 only with bit 6. So 12 passes and 8 alone
    // passes, but 4 alone fails, being half a member.
    if (bits & (1U << 2)) assert(bits & (1U << 3));
    if (bits & (1U << 4)) assert(bits & (1U << 6));
}

} // namespace

FUZZ_TARGET(net_whitebind_permissions)
{
    const std::string text(buffer.begin(), buffer.end());
    NetWhitebindPermissions out;
    bilingual_str error;
    if (NetWhitebindPermissions::TryParse(text, out, error)) {
        assert(error.empty());
        assert(out.m_service.GetPort() != 0);
        CheckFlags(out.m_flags);
    } else {
        assert(!error.empty());
        // A failed parse must grant nothing, even to a caller that goes on to use the record.
        assert(out.m_flags == NetPermissionFlags::None);
    }
}

FUZZ_TARGET(net_whitelist_permissions)
{
    const std::string text(buffer.begin(), buffer.end());
    NetWhitelistPermissions out;
    bilingual_str error;
    if (NetWhitelistPermissions::TryParse(text, out, error)) {
        assert(error.empty());
        assert(out.m_subnet.IsValid());
        CheckFlags(out.m_flags);
    } else {
        assert(!error.empty());
        assert(out.m_flags == NetPermissionFlags::None);
    }
}
