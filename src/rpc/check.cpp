#include <rpc/check.h>

#include <util/strprintf.h>

#ifndef ZELNO_BUGREPORT_URL
#define ZELNO_BUGREPORT_URL "the Zelno Core issue tracker"
#endif

const char* BugReportAddress() { return ZELNO_BUGREPORT_URL; }

NonFatalCheckError::NonFatalCheckError(std::string_view condition, std::string_view file, int line, std::string_view function)
    : std::runtime_error(strprintf("%s:%d (%s)\nInternal bug detected: '%s'\nYou may report this issue here: %s\n",
                                   std::string(file), line, std::string(function), std::string(condition), BugReportAddress()))
{
}
