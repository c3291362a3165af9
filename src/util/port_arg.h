#ifndef ZELNO_UTIL_PORT_ARG_H
#define ZELNO_UTIL_PORT_ARG_H

#include <cstdint>
#include <optional>
#include <string>

class ArgsManager;

/** The port an option that names one by itself (-port, -rpcport) gives: its value by
 *  ParsePort, the one rule of all of them, or default_port when the option is not set.
 *  A value that is no port is reported through InitError as "Invalid port specified
 *  in <name>: '<value>'", and nothing is returned. */
std::optional<uint16_t> CheckedPortArg(const ArgsManager& args, const std::string& name, uint16_t default_port);

/** The same port without a report, for readers after start-up, which refused a value
 *  that is no port: default_port then. */
uint16_t PortArg(const ArgsManager& args, const std::string& name, uint16_t default_port);

#endif // ZELNO_UTIL_PORT_ARG_H
