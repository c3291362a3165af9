#ifndef ZELNO_INTERFACES_ECHO_H
#define ZELNO_INTERFACES_ECHO_H

#include <memory>
#include <string>

namespace interfaces {

/** The simplest interface: hands its argument back, so a caller can check that a
 *  call goes through (the "echoipc" command). */
class Echo
{
public:
    virtual ~Echo() {}

    /** A copy of echo. */
    virtual std::string echo(const std::string& echo) = 0;
};

std::unique_ptr<Echo> MakeEcho();

} // namespace interfaces

#endif // ZELNO_INTERFACES_ECHO_H
