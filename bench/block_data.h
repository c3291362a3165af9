#ifndef ZELNO_BENCH_BLOCK_DATA_H
#define ZELNO_BENCH_BLOCK_DATA_H

#include <consensus/amount.h>
#include <consensus/merkle.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>

/** A block of n transactions with its merkle root: a coinbase, then spends of two
 *  distinct outputs each (every input with a two-item witness) paying to a
 *  witness key hash and a witness version 1 program. */
inline CBlock BenchBlock(int n)
{
    CBlock block;
    block.nVersion = 0x20000200;
    block.nBits = 0x1e0fffff;
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << int64_t{100000} << OP_0);
    coinbase.vout.emplace_back(50 * COIN, CScript() << OP_0 << std::vector<unsigned char>(20, 0x33));
    block.vTransactions.push_back(MakeTransactionRef(std::move(coinbase)));
    for (int i = 1; i < n; ++i) {
        CMutableTransaction tx;
        for (uint32_t j = 0; j < 2; ++j) {
            uint256 prev;
            prev.begin()[0] = static_cast<unsigned char>(i);
            prev.begin()[1] = static_cast<unsigned char>(i >> 8);
            tx.vin.emplace_back(COutPoint(prev, j));
            tx.vin.back().scriptWitness.stack = {std::vector<unsigned char>(72, 0x30), std::vector<unsigned char>(33, 0x02)};
        }
        tx.vout.emplace_back(1000 + i, CScript() << OP_0 << std::vector<unsigned char>(20, 0x11));
        tx.vout.emplace_back(2000 + i, CScript() << OP_1 << std::vector<unsigned char>(32, 0x22));
        block.vTransactions.push_back(MakeTransactionRef(std::move(tx)));
    }
    block.hashMerkleRoot = BlockMerkleRoot(block);
    return block;
}

#endif // ZELNO_BENCH_BLOCK_DATA_H
