#ifndef ZELNO_RPC_CONTROL_H
#define ZELNO_RPC_CONTROL_H

// The server's own commands, in the help category "control": help, stop, uptime
// and getrpcinfo. The command table registers them itself when it is built.

class CRPCTable;

/** Appends the control commands to t ("getrpcinfo", "help", "stop", "uptime"). */
void RegisterControlRPCCommands(CRPCTable& t);

#endif // ZELNO_RPC_CONTROL_H
