/*
 * Hands callers of MakeEcho their own stateless Echo object.
 */
#include <interfaces/echo.h>

namespace interfaces {
namespace {

class EchoImpl : public Echo
{
public:
    // In the body, echo names the parameter, which hides the method.
    std::string echo(const std::string& echo) override { return echo; }
};

} // namespace

std::unique_ptr<Echo> MakeEcho()
{
    return std::make_unique<EchoImpl>();
}

} // namespace interfaces
