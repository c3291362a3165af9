#ifndef ZELNO_TEST_QT_SCOPED_TIME_ZONE_H
#define ZELNO_TEST_QT_SCOPED_TIME_ZONE_H

// Pins the process's time zone (the TZ variable, so also that of child
// processes such as Python oracles) for the life of the object, then restores it.
// Setting a variable races every getenv of a running thread, so a test takes its
// zone through InTimeZone, which sets it before the fixture starts any thread
// and restores it after the fixture has stopped them all.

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

/** Fixture run in the local time zone Zone from its construction to its end. */
template <class Fixture, const char* Zone>
class InTimeZone : private ScopedTimeZone, public Fixture
{
public:
    InTimeZone() : ScopedTimeZone(Zone) {}
};

/** Zones with an offset that is not whole hours, and one east of UTC without summer time. */
inline constexpr char UTC_PLUS_0530[] = "ZLT-5:30";
inline constexpr char TOKYO[] = "Asia/Tokyo";

} // namespace qt_tests

#endif // ZELNO_TEST_QT_SCOPED_TIME_ZONE_H
