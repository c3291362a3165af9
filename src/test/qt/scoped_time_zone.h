#ifndef ZELNO_TEST_QT_SCOPED_TIME_ZONE_H
#define ZELNO_TEST_QT_SCOPED_TIME_ZONE_H

// Pins the process's time zone (the TZ variable, so also that of child
// processes such as Python oracles) for the life of the object, then restores it.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qt_tests {

class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_SCOPED_TIME_ZONE_H
