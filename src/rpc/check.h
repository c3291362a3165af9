#ifndef ZELNO_RPC_CHECK_H
#define ZELNO_RPC_CHECK_H

#include <logging.h>

#include <stdexcept>
#include <string>
#include <string_view>

/** An internal consistency check failed: a programming error that the caller can
 *  still answer (the RPC dispatcher turns it into an ordinary error reply). The
 *  message names the source file (without extension), line, function and failed
 *  condition, and where to report the bug. */
class NonFatalCheckError : public std::runtime_error
{
public:
    NonFatalCheckError(std::string_view condition, std::string_view file, int line, std::string_view function);
};

/** The address printed in the message of every failed internal check. */
const char* BugReportAddress();

/** Throws NonFatalCheckError when the condition is false; the condition's text is
 *  the one written in the code. */
#define CHECK_NONFATAL(...)                                                                          \
    do {                                                                                             \
        if (!(__VA_ARGS__)) {                                                                        \
            throw NonFatalCheckError(#__VA_ARGS__, LogSourceFileName(__FILE__), __LINE__, __func__); \
        }                                                                                            \
    } while (0)

#endif // ZELNO_RPC_CHECK_H
