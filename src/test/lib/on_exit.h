#ifndef ZELNO_TEST_LIB_ON_EXIT_H
#define ZELNO_TEST_LIB_ON_EXIT_H

#include <utility>

namespace test {

/** Runs a function when its scope ends, however it ends (a failed ASSERT's
 *  return too): for joining a thread or undoing a registration before the
 *  locals declared ahead of the guard go. */
template <typename F>
class OnExit
{
public:
    explicit OnExit(F f) : m_f(std::move(f)) {}
    ~OnExit() { m_f(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F m_f;
};

} // namespace test

#endif // ZELNO_TEST_LIB_ON_EXIT_H
