#ifndef ZELNO_HTTPSERVER_CREDENTIALS_H
#define ZELNO_HTTPSERVER_CREDENTIALS_H

// The credential check a service installs on the HTTP server, and the server's
// use of it: the verdict on a request's Authorization value, taken from its
// header block before its body is read, and the value that passed on a
// connection, which its later requests pass with unchecked.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

/** What a request's credentials are worth, judged from its header block before
 *  its body is read. */
enum class HTTPCredentials {
    ABSENT,  //!< no Authorization header
    VALID,
    INVALID, //!< present but wrong
    /** Valid, of a user who may call no method: over the limit such a one makes
     *  room for a user who may, right after those without valid credentials. */
    VALID_ALLOWED_NOTHING,
};
/** Judges an Authorization header's value (nothing when there is none) and names
 *  in user the user of valid credentials, and of wrong ones when the server
 *  knows the name (empty otherwise): the verdicts take turns by address and
 *  name. Runs on the event thread: it must be quick and must not block. */
using HTTPCredentialCheck =
    std::function<HTTPCredentials(const std::optional<std::string>& authorization, std::string& user)>;
/** The check's verdict on a request's Authorization value, carried with the
 *  request so that its handler need not check the same value again. */
struct HTTPCredentialVerdict {
    std::string authorization; //!< the value judged
    bool valid{false};
    bool allowed_nothing{false}; //!< valid, of a user who may call no method
    std::string user;            //!< named by valid credentials, or by wrong ones of a known name
    /** They name the user whose secret no guess finds (SetHTTPCredentialCheck). */
    bool unguessable{false};
    /** Wrong, and the server has already kept the request waiting for the
     *  penalty's pause: the handler answers at once. */
    bool paid{false};
};
/** The price of a wrong password: logs the attempt from peer (the client's
 *  address) and gives the pause before the request is handled. The server
 *  waits it out on a timer of its event loop, so it holds no worker and no
 *  place in the work queue. Runs on the event thread: quick, never blocking. */
using HTTPCredentialPenalty = std::function<std::chrono::milliseconds(const std::string& peer)>;
/** Installs (or, with empty functions, removes) the check and the penalty. Until
 *  one is installed every request with credentials counts as INVALID. A request
 *  judged INVALID reaches its handler only after the penalty's pause, unless its
 *  large body is refused: then it is answered 401 after the pause, with
 *  challenge as its "WWW-Authenticate" value (none when empty). The credentials
 *  of unguessable_user (the node's cookie's) are judged outside the budget the
 *  other verdicts share: valid ones are not held for their turn, and wrong ones
 *  wait out their pause alone. Any thread. */
void SetHTTPCredentialCheck(HTTPCredentialCheck check, HTTPCredentialPenalty penalty, std::string challenge = "",
                            std::string unguessable_user = "");

namespace http {

/** The credentials a connection's latest request passed with, and the check that
 *  passed them. */
struct AcceptedCredentials {
    uint64_t check_number;
    HTTPCredentialVerdict verdict;
};

/** The installed check's verdict; without one, credentials count as INVALID and
 *  no verdict is left for the handler. A keep-alive client sends the same value
 *  with each request: the very value that passed the same check on the
 *  connection's request before passes again without being checked again
 *  (remembered is then set; with -rpcauth that check is a keyed hash). Only a
 *  value that passed is remembered, so every wrong one is still checked and
 *  paid for. Any thread. */
HTTPCredentials JudgeCredentials(const std::optional<std::string>& authorization,
                                 std::optional<HTTPCredentialVerdict>& verdict,
                                 std::optional<AcceptedCredentials>& accepted, bool* remembered = nullptr);

/** Whether authorization is the very value that passed the installed check on
 *  the connection before (accepted), compared in constant time. */
bool RemembersCredentials(const std::optional<std::string>& authorization,
                          const std::optional<AcceptedCredentials>& accepted);

/** The installed penalty (empty without one) and challenge. */
HTTPCredentialPenalty CredentialPenalty();
std::string CredentialChallenge();

} // namespace http

#endif // ZELNO_HTTPSERVER_CREDENTIALS_H
