/*
 * Keeps one process-wide credential check with its penalty, challenge and special user name, and
 * judges Authorization values against it. A caller passes in its own accepted record, which is
 * filled when a value passes and lets the same value skip the check later. Each install raises a
 * number stored in that record, so older records stop matching. One mutex covers all of this
 * state.
 */
#include <httpserver/credentials.h>

#include <rpc/auth.h>
#include <sync.h>

#include <utility>

namespace {

Mutex g_credentials_mutex;
HTTPCredentialCheck g_credential_check;     // guarded by g_credentials_mutex
HTTPCredentialPenalty g_credential_penalty; // guarded by g_credentials_mutex
std::string g_credential_challenge;         // guarded by g_credentials_mutex
std::string g_unguessable_user;             // guarded by g_credentials_mutex
uint64_t g_credential_check_number{0};      // guarded by g_credentials_mutex: of the installed check

/** Compared in constant time all the same: a proxy may carry several clients'
 *  requests over one connection, and the remembered value is a valid secret.
 *  g_credentials_mutex held. */
bool Remembers(const std::optional<std::string>& authorization, const std::optional<http::AcceptedCredentials>& accepted)
{
    return authorization && accepted && accepted->check_number == g_credential_check_number &&
           TimingSafeEqual(*authorization, accepted->verdict.authorization);
}

} // namespace

void SetHTTPCredentialCheck(HTTPCredentialCheck check, HTTPCredentialPenalty penalty, std::string challenge,
                            std::string unguessable_user)
{
    LOCK(g_credentials_mutex);
    g_credential_check = std::move(check);
    g_credential_penalty = std::move(penalty);
    g_credential_challenge = std::move(challenge);
    g_unguessable_user = std::move(unguessable_user);
    // What the one before passed proves nothing to this one.
    ++g_credential_check_number;
}

namespace http {

bool RemembersCredentials(const std::optional<std::string>& authorization,
                          const std::optional<AcceptedCredentials>& accepted)
{
    LOCK(g_credentials_mutex);
    return Remembers(authorization, accepted);
}

HTTPCredentials JudgeCredentials(const std::optional<std::string>& authorization,
                                 std::optional<HTTPCredentialVerdict>& verdict,
                                 std::optional<AcceptedCredentials>& accepted, bool* remembered)
{
    // Held while the check runs, so the number stored below belongs to the check that judged; the
    // check must not call back into this file's functions.
    LOCK(g_credentials_mutex);
    if (remembered) *remembered = false;
    // Leaves verdict and accepted as the caller passed them.
    if (!g_credential_check) return authorization ? HTTPCredentials::INVALID : HTTPCredentials::ABSENT;
    if (Remembers(authorization, accepted)) {
        if (remembered) *remembered = true;
        verdict = accepted->verdict;
        return verdict->allowed_nothing ? HTTPCredentials::VALID_ALLOWED_NOTHING : HTTPCredentials::VALID;
    }
    std::string user;
    const HTTPCredentials credentials = g_credential_check(authorization, user);
    if (authorization && credentials != HTTPCredentials::ABSENT) {
        // Wrong values get a verdict too but leave accepted alone: after A passes and B fails, A
        // still matches without a new check.
        verdict = HTTPCredentialVerdict{
            .authorization = *authorization,
            .valid = credentials == HTTPCredentials::VALID || credentials == HTTPCredentials::VALID_ALLOWED_NOTHING,
            .allowed_nothing = credentials == HTTPCredentials::VALID_ALLOWED_NOTHING,
            .user = std::move(user),
        };
        // Reads the name from verdict because user was moved from. An empty configured name
        // matches nobody, even a verdict without a user. Set before the copy into accepted, so a
        // remembered verdict keeps it.
        verdict->unguessable = !g_unguessable_user.empty() && verdict->user == g_unguessable_user;
        if (verdict->valid) accepted = AcceptedCredentials{g_credential_check_number, *verdict};
    }
    return credentials;
}

// Hands out a copy, so the caller runs the penalty without the mutex.
HTTPCredentialPenalty CredentialPenalty()
{
    LOCK(g_credentials_mutex);
    return g_credential_penalty;
}

// Locks separately from CredentialPenalty, so an install between the two calls can yield values of
// different installs.
std::string CredentialChallenge()
{
    LOCK(g_credentials_mutex);
    return g_credential_challenge;
}

} // namespace http
