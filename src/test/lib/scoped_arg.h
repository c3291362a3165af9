#ifndef ZELNO_TEST_LIB_SCOPED_ARG_H
#define ZELNO_TEST_LIB_SCOPED_ARG_H

#include <util/args.h>
#include <util/settings.h>

#include <string>
#include <utility>

namespace test {

/** Forces an option of gArgs for a scope ("-name", value); afterwards the option is
 *  unset again, whatever it was before. An empty value only unsets it. */
class ScopedArg
{
public:
    ScopedArg(std::string name, const std::string& value) : m_name(std::move(name))
    {
        Unset();
        if (!value.empty()) gArgs.ForceSetArg(m_name, value);
    }
    ~ScopedArg() { Unset(); }
    ScopedArg(const ScopedArg&) = delete;
    ScopedArg& operator=(const ScopedArg&) = delete;

private:
    void Unset()
    {
        gArgs.LockSettings([&](util::Settings& s) { s.forced_settings.erase(m_name.substr(1)); });
    }

    std::string m_name;
};

} // namespace test

#endif // ZELNO_TEST_LIB_SCOPED_ARG_H
