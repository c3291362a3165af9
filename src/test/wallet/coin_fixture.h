#ifndef ZELNO_TEST_WALLET_COIN_FIXTURE_H
#define ZELNO_TEST_WALLET_COIN_FIXTURE_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <wallet/coinselection.h>

#include <cstdint>

namespace test {

/** A coin of its own one-output transaction; id makes the txid unique. */
inline wallet::CInputCoin MakeCoin(uint32_t id, CAmount value, int input_bytes = -1, const CScript& script = CScript())
{
    CMutableTransaction tx;
    tx.nLockTime = id;
    tx.vout.emplace_back(value, script);
    return wallet::CInputCoin(MakeTransactionRef(std::move(tx)), 0, input_bytes);
}

} // namespace test

#endif // ZELNO_TEST_WALLET_COIN_FIXTURE_H
