// Until the HTTP server exists: -server cannot start, and REST has nothing to
// register.
#include <httprpc.h>
#include <httpserver.h>
#include <rest.h>

#include <logging.h>

bool InitHTTPServer()
{
    LogPrintf("Cannot start the HTTP server: this build has no HTTP server yet\n");
    return false;
}
void StartHTTPServer() {}
void InterruptHTTPServer() {}
void StopHTTPServer() {}

bool StartHTTPRPC(const std::any&)
{
    LogPrintf("Cannot start JSON-RPC over HTTP: this build has no HTTP server yet\n");
    return false;
}
void InterruptHTTPRPC() {}
void StopHTTPRPC() {}

void StartREST(const std::any&) {}
void InterruptREST() {}
void StopREST() {}
