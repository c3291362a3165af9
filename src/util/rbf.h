#ifndef ZELNO_UTIL_RBF_H
#define ZELNO_UTIL_RBF_H

#include <cstdint>

/** The highest input sequence number that still signals opt-in replacement (ZLP125). */
static constexpr uint32_t MAX_ZLP125_RBF_SEQUENCE = 0xfffffffd;

/** True when some input of tx has an nSequence of at most MAX_ZLP125_RBF_SEQUENCE;
 *  false for a transaction without inputs. Works on any transaction type whose
 *  `vin` elements carry a 32-bit `nSequence`. */
template <typename Tx>
bool SignalsOptInRBF(const Tx& tx)
{
    for (const auto& txin : tx.vin) {
        if (txin.nSequence <= MAX_ZLP125_RBF_SEQUENCE) return true;
    }
    return false;
}

#endif // ZELNO_UTIL_RBF_H
