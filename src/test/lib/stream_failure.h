#ifndef ZELNO_TEST_LIB_STREAM_FAILURE_H
#define ZELNO_TEST_LIB_STREAM_FAILURE_H

#include <ios>
#include <string>

namespace test {

/** The message a std::ios_base::failure was built with: what() without the
 *  standard library's ": iostream error" suffix. */
inline std::string FailureMessage(const std::ios_base::failure& e)
{
    std::string what = e.what();
    const std::string suffix = ": iostream error";
    if (what.size() >= suffix.size() && what.compare(what.size() - suffix.size(), suffix.size(), suffix) == 0) {
        what.resize(what.size() - suffix.size());
    }
    return what;
}

/** Runs fn and returns the message of the std::ios_base::failure it throws, or
 *  "(no failure)". */
template <typename Fn>
std::string FailureOf(Fn&& fn)
{
    try {
        fn();
    } catch (const std::ios_base::failure& e) {
        return FailureMessage(e);
    }
    return "(no failure)";
}

} // namespace test

#endif // ZELNO_TEST_LIB_STREAM_FAILURE_H
