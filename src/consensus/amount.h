#ifndef ZELNO_CONSENSUS_AMOUNT_H
#define ZELNO_CONSENSUS_AMOUNT_H

#include <cstdint>
#include <string>

/** An amount in zelnits, the smallest unit; negative values occur as differences. */
typedef int64_t CAmount;

/** Zelnits in one ZLN. */
static constexpr CAmount COIN = 100'000'000;

/** The largest valid amount, 21,000,000,000 ZLN: no output value, and no sum of
 *  values, may exceed it. */
static constexpr CAmount MAX_MONEY = 21'000'000'000 * COIN;

/** The currency ticker, and the word for the smallest unit, in amount and fee-rate texts. */
inline const std::string CURRENCY_UNIT = "ZLN";
inline const std::string CURRENCY_ATOM = "zelnit";

/** 0 <= value <= MAX_MONEY. */
constexpr bool MoneyRange(const CAmount& value) { return value >= 0 && value <= MAX_MONEY; }

#endif // ZELNO_CONSENSUS_AMOUNT_H
