/*
 * Classifies the input as a script with Solver and holds the two destination extractors to that
 * answer. Types with a single destination are rebuilt from it, while a multisig is rebuilt from
 * its threshold and keys. A new script type therefore has to fit the has_dest condition as well as
 * one of the rebuild paths.
 */
#include <script/standard.h>

#include <test/fuzz/fuzz.h>

#include <cassert>
#include <vector>

// Template matching on arbitrary bytes never throws or asserts; whatever it
// recognises has a consistent destination, and the script built back from that
// destination is recognised the same way.
FUZZ_TARGET(solver)
{
    const std::vector<unsigned char> bytes(buffer.begin(), buffer.end());
    const CScript script(bytes.begin(), bytes.end());
    std::vector<std::vector<unsigned char>> solutions;
    const TxoutType type = Solver(script, solutions);
    (void)GetTxnOutputType(type);
    (void)IsP2SHWrappable(script);

    if (type == TxoutType::NONSTANDARD || type == TxoutType::NULL_DATA) assert(solutions.empty());

    CTxDestination dest;
    const bool has_dest = ExtractDestination(script, dest);
    assert(has_dest == (type != TxoutType::NONSTANDARD && type != TxoutType::MULTISIG && type != TxoutType::NULL_DATA));
    assert(has_dest == IsValidDestination(dest));
    if (has_dest) {
        const CScript rebuilt = GetScriptForDestination(dest);
        // A bare public key yields its key hash as destination, so the rebuilt script is
        // pay-to-pubkey-hash and cannot equal the input.
        if (type == TxoutType::PUBKEY) {
            std::vector<std::vector<unsigned char>> p2pkh;
            assert(Solver(rebuilt, p2pkh) == TxoutType::PUBKEYHASH);
        } else {
            assert(rebuilt == script);
        }
    }

    TxoutType type2;
    std::vector<CTxDestination> dests;
    int required = -1;
    const bool has_dests = ExtractDestinations(script, type2, dests, required);
    assert(type2 == type);
    assert(has_dests == !dests.empty());
    if (type == TxoutType::MULTISIG) {
        assert(solutions.size() >= 3);
        // Solutions hold the threshold, the keys, then the key count. A 2-of-3 script gives five
        // entries: front 2, back 3, and 5 - 2 = 3 keys.
        const int m = solutions.front()[0];
        const size_t n = solutions.back()[0];
        assert(n == solutions.size() - 2 && 1 <= m && static_cast<size_t>(m) <= n && n <= 20);
        assert(has_dests && required == m && dests.size() == n);

        std::vector<CPubKey> keys;
        // The bounds leave out the first and last entries, which are counts and not keys.
        for (size_t i = 1; i + 1 < solutions.size(); ++i) keys.emplace_back(solutions[i]);
        std::vector<std::vector<unsigned char>> again;
        assert(Solver(GetScriptForMultisig(m, keys), again) == TxoutType::MULTISIG);
        assert(again == solutions);
    } else if (has_dest) {
        assert(has_dests && required == 1 && dests.size() == 1 && dests[0] == dest);
    }
}
