#include <util/port_arg.h>

#include <node/ui_interface.h>
#include <util/args.h>
#include <util/strencodings.h>
#include <util/strprintf.h>
#include <util/translation.h>

std::optional<uint16_t> CheckedPortArg(const ArgsManager& args, const std::string& name, uint16_t default_port)
{
    if (!args.IsArgSet(name)) return default_port;
    const std::string text = args.GetArg(name, "");
    const std::optional<uint16_t> port = ParsePort(text);
    if (!port) InitError(Untranslated(strprintf("Invalid port specified in %s: '%s'", name, text)));
    return port;
}

uint16_t PortArg(const ArgsManager& args, const std::string& name, uint16_t default_port)
{
    if (!args.IsArgSet(name)) return default_port;
    return ParsePort(args.GetArg(name, "")).value_or(default_port);
}
