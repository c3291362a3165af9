#ifndef ZELNO_UTIL_MONEYSTR_H
#define ZELNO_UTIL_MONEYSTR_H

#include <cstdint>
#include <string>

// The amount text of options, log lines and the user interface: whole coins, a point
// and up to eight decimals, such as "1.50". Independent of the process locale.
// Amounts are in zelnits (CAmount, which is int64_t).

/** "-" for negative amounts, the whole coins, ".", and the eight decimals with
 *  trailing zeros removed down to two ("1.00", "0.00000001"). Every value of n,
 *  the most negative one included, is written exactly. */
std::string FormatMoney(int64_t n);

/** Reads "123", "123.", ".5" or "1.23456789", with blanks allowed only at either end:
 *  at most ten digits before the point and eight after it, no sign, no exponent, no
 *  grouping. Negative amounts cannot be written. out is written only on success. */
bool ParseMoney(const std::string& text, int64_t& out);

#endif // ZELNO_UTIL_MONEYSTR_H
