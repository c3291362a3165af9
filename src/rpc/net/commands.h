#ifndef ZELNO_RPC_NET_COMMANDS_H
#define ZELNO_RPC_NET_COMMANDS_H

// Builders of the network commands, gathered into the command table by
// RegisterNetRPCCommands in that table's order. Private to rpc/.

#include <rpc/util.h>

// Connection count, ping and the network switch; network report and traffic (net.cpp).
RPCHelpMan getconnectioncount();
RPCHelpMan ping();
RPCHelpMan setnetworkactive();
RPCHelpMan getnettotals();
RPCHelpMan getnetworkinfo();

// The peer report (net/peers.cpp).
RPCHelpMan getpeerinfo();

// Manual connections (net/manual.cpp).
RPCHelpMan addnode();
RPCHelpMan disconnectnode();
RPCHelpMan getaddednodeinfo();
RPCHelpMan addconnection();

// The ban list (net/bans.cpp).
RPCHelpMan setban();
RPCHelpMan listbanned();
RPCHelpMan clearbanned();

// Known peer addresses (net/addresses.cpp).
RPCHelpMan getnodeaddresses();
RPCHelpMan addpeeraddress();

#endif // ZELNO_RPC_NET_COMMANDS_H
