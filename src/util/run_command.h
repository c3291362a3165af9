#ifndef ZELNO_UTIL_RUN_COMMAND_H
#define ZELNO_UTIL_RUN_COMMAND_H

#include <univalue.h>

#include <chrono>
#include <string>
#include <vector>

/** How long RunCommandParseJSON lets a child run unless told otherwise: long
 *  enough for a person to confirm on a signing device, short enough that a hung
 *  program does not hold its caller for good. */
static constexpr std::chrono::milliseconds DEFAULT_RUN_COMMAND_TIMEOUT{std::chrono::minutes{5}};

/** Quotes text as one shell word: wrapped in single quotes, each single quote
 *  inside written as '\''. The shell then takes every other byte literally
 *  ($(...), backticks, "$", ";", "\", line feeds, ...), so outside text (a
 *  wallet name, an alert message) can go into a runCommand text without
 *  changing what the command does. Put the result where a whole word may stand,
 *  never inside quotes of the command's own: inside '...' it would end that
 *  quoting instead. NUL bytes cannot pass through a shell and are dropped. */
std::string ShellEscape(const std::string& text);

/** Runs command through the system shell (/bin/sh -c) and waits for it. An empty
 *  command does nothing. A command that cannot be started or exits with a
 *  non-zero status is logged as "runCommand error: system(<command>) returned
 *  <status>" (128 + the signal number for a child ended by a signal, -1 when it
 *  could not be started) and otherwise ignored. Callers (the notification
 *  options) run it on a detached thread of their own; any number may run at
 *  once. Outside text goes into command only through ShellEscape. */
void runCommand(const std::string& strCommand);

/** Runs a child program and returns the JSON value of the first line of its
 *  standard output. The command is split into the program and its arguments at
 *  blanks (spaces and tabs) outside double quotes; the double quotes are removed
 *  and a backslash before a double quote makes it literal. No shell is involved
 *  and the program is looked up in PATH. When strStdIn is not empty it is written
 *  to the child's standard input with a line feed after it; either way the input
 *  is then closed. Standard output and error are read at the same time; only the
 *  first line of each is used.
 *  An empty command returns the null value and starts nothing. Otherwise throws:
 *  - std::system_error when the program cannot be started (also for a command of
 *    blanks only or one holding a NUL byte);
 *  - std::runtime_error "RunCommandParseJSON error: process(<command>) did not
 *    exit within <n> ms\n" when the child is still running after timeout; it is
 *    then killed and reaped;
 *  - std::runtime_error "RunCommandParseJSON error: process(<command>) returned
 *    <status>: <first line of standard error>\n" for a non-zero exit status
 *    (128 + the signal number for a child ended by a signal);
 *  - std::runtime_error "Unable to parse JSON: <line>" when the first output line
 *    is not JSON (empty output included).
 *  Blocks the calling thread until the child has ended. */
UniValue RunCommandParseJSON(const std::string& str_command, const std::string& str_std_in = "",
                             std::chrono::milliseconds timeout = DEFAULT_RUN_COMMAND_TIMEOUT);

/** The words RunCommandParseJSON makes of a command text: split at blanks
 *  outside double quotes, the quotes removed, \" a literal quote. */
std::vector<std::string> SplitCommandLine(const std::string& command);

/** RunCommandParseJSON with the program and its arguments given one per element
 *  and passed on exactly as they are (no splitting, no quote removal), so text
 *  from outside can fill an argument without adding others. The messages name
 *  the words joined by single spaces. An empty vector returns the null value and
 *  starts nothing. */
UniValue RunProgramParseJSON(const std::vector<std::string>& args, const std::string& str_std_in = "",
                             std::chrono::milliseconds timeout = DEFAULT_RUN_COMMAND_TIMEOUT);

#endif // ZELNO_UTIL_RUN_COMMAND_H
