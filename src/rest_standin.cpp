// Until the REST interface exists it has nothing to register.
#include <rest.h>

void StartREST(const std::any&) {}
void InterruptREST() {}
void StopREST() {}
