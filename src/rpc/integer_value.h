#ifndef ZELNO_RPC_INTEGER_VALUE_H
#define ZELNO_RPC_INTEGER_VALUE_H

#include <util/strencodings.h>

#include <univalue.h>

#include <cstdint>

/** The JSON number n, the same as UniValue(n) makes, without the library's trip
 *  through a string stream: for results of commands that are called often. */
inline UniValue IntegerValue(int64_t n) { return UniValue(UniValue::VNUM, ToString(n)); }

#endif // ZELNO_RPC_INTEGER_VALUE_H
