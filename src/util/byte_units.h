#ifndef ZELNO_UTIL_BYTE_UNITS_H
#define ZELNO_UTIL_BYTE_UNITS_H

#include <cstdint>
#include <optional>
#include <string>

/** A byte count as options give it: a strict unsigned decimal (as ParseUInt64)
 *  with an optional unit suffix, k, m, g or t for powers of 1000 and K, M, G or T
 *  for powers of 1024; without a suffix the number counts units of default_unit
 *  bytes. Nothing on any other text or when the count does not fit in 64 bits. */
std::optional<uint64_t> ParseByteUnits(const std::string& text, uint64_t default_unit);

#endif // ZELNO_UTIL_BYTE_UNITS_H
