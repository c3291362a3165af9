// Relay policy: dust limits, standard output scripts and transaction shapes,
// standard inputs and witnesses (post-quantum outputs among them), virtual sizes and
// the settings' defaults.
#include <coins.h>
#include <consensus/validation.h>
#include <policy/feerate.h>
#include <policy/policy.h>
#include <policy/settings.h>
#include <primitives/transaction.h>
#include <script/script.h>
#include <script/standard.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const Bytes KEY(33, 0x02);
const CScript P2PKH = CScript() << OP_DUP << OP_HASH160 << Bytes(20, 1) << OP_EQUALVERIFY << OP_CHECKSIG;
const CScript P2SH = CScript() << OP_HASH160 << Bytes(20, 2) << OP_EQUAL;
const CScript P2WPKH = CScript() << OP_0 << Bytes(20, 3);
const CScript P2WSH = CScript() << OP_0 << Bytes(32, 4);
const CScript TAPROOT = CScript() << OP_1 << Bytes(32, 5);
const CScript MLDSA = CScript() << OP_2 << Bytes(32, 6);
const CScript SLHDSA = CScript() << OP_3 << Bytes(32, 7);
const CScript UNKNOWN_WITNESS = CScript() << OP_4 << Bytes(32, 8);

CScript Multisig(int m, int n)
{
    CScript s;
    s << m;
    for (int i = 0; i < n; ++i) s << KEY;
    return s << n << OP_CHECKMULTISIG;
}

CScript NullData(size_t script_size)
{
    CScript s = CScript() << OP_RETURN;
    // A single push whose opcode and length bytes fill the rest.
    const size_t payload = script_size <= 77 ? script_size - 2 : script_size - 3;
    return s << Bytes(payload, 0x61);
}

Bytes ToBytes(const CScript& s) { return Bytes(s.begin(), s.end()); }

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/** A standard one-in, one-out transaction paying value to script. */
CMutableTransaction Pay(const CScript& script, CAmount value = 10'000)
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0), CScript() << Bytes(72, 0x30));
    tx.vout.emplace_back(value, script);
    return tx;
}

std::string Reason(const CMutableTransaction& tx, bool permit_bare_multisig = true)
{
    std::string reason = "unchanged";
    const bool ok = IsStandardTx(CTransaction(tx), permit_bare_multisig, CFeeRate(DUST_RELAY_TX_FEE), reason);
    EXPECT_EQ(ok, reason == "unchanged");
    return reason;
}

} // namespace

TEST(Policy, DustThresholds)
{
    const CFeeRate rate(DUST_RELAY_TX_FEE);
    struct Case {
        CScript script;
        CAmount threshold;
    };
    const Case cases[] = {
        {P2PKH, 5460}, {P2SH, 5400}, {P2WPKH, 2940}, {P2WSH, 3300}, {TAPROOT, 3300}, {MLDSA, 3300}, {SLHDSA, 3300},
        {UNKNOWN_WITNESS, 3300}, {CScript() << OP_RETURN, 0}, {NullData(83), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetDustThreshold(CTxOut(0, c.script), rate), c.threshold) << HexStr(ToBytes(c.script));
        EXPECT_TRUE(IsDust(CTxOut(c.threshold - 1, c.script), rate));
        EXPECT_FALSE(IsDust(CTxOut(c.threshold, c.script), rate));
    }
    CScript huge;
    huge.resize(MAX_SCRIPT_SIZE + 1);
    EXPECT_EQ(GetDustThreshold(CTxOut(0, huge), rate), 0);
    // The threshold follows the rate: P2PKH is 34 + 148 = 182 bytes.
    EXPECT_EQ(GetDustThreshold(CTxOut(0, P2PKH), CFeeRate(1000)), 182);
    EXPECT_EQ(GetDustThreshold(CTxOut(0, P2PKH), CFeeRate(0)), 0);
    EXPECT_EQ(GetDustThreshold(CTxOut(0, P2PKH), dustRelayFee), 5460);
}

TEST(Policy, StandardOutputScripts)
{
    struct Case {
        CScript script;
        bool standard;
        TxoutType type;
    };
    const Case cases[] = {
        {CScript() << KEY << OP_CHECKSIG, true, TxoutType::PUBKEY},
        {P2PKH, true, TxoutType::PUBKEYHASH},
        {P2SH, true, TxoutType::SCRIPTHASH},
        {P2WPKH, true, TxoutType::WITNESS_V0_KEYHASH},
        {P2WSH, true, TxoutType::WITNESS_V0_SCRIPTHASH},
        {TAPROOT, true, TxoutType::WITNESS_V1_TAPROOT},
        {MLDSA, true, TxoutType::WITNESS_V2_MLDSA},
        {SLHDSA, true, TxoutType::WITNESS_V3_SLHDSA},
        {UNKNOWN_WITNESS, true, TxoutType::WITNESS_UNKNOWN},
        {Multisig(1, 1), true, TxoutType::MULTISIG},
        {Multisig(1, 3), true, TxoutType::MULTISIG},
        {Multisig(3, 3), true, TxoutType::MULTISIG},
        {Multisig(1, 4), false, TxoutType::MULTISIG},
        {NullData(83), true, TxoutType::NULL_DATA},
        {NullData(84), false, TxoutType::NULL_DATA},
        {CScript() << OP_RETURN, true, TxoutType::NULL_DATA},
        {CScript() << OP_1 << OP_ADD, false, TxoutType::NONSTANDARD},
        {CScript(), false, TxoutType::NONSTANDARD},
    };
    for (const Case& c : cases) {
        TxoutType type = TxoutType::NONSTANDARD;
        EXPECT_EQ(IsStandard(c.script, type), c.standard) << HexStr(ToBytes(c.script));
        EXPECT_EQ(type, c.type) << HexStr(ToBytes(c.script));
    }
    // 0-of-1 and 2-of-1 are no multisig template at all.
    TxoutType type;
    EXPECT_FALSE(IsStandard(Multisig(0, 1), type));
    EXPECT_FALSE(IsStandard(Multisig(2, 1), type));

    // The null-data settings.
    fAcceptDatacarrier = false;
    EXPECT_FALSE(IsStandard(NullData(40), type));
    fAcceptDatacarrier = true;
    nMaxDatacarrierBytes = 40;
    EXPECT_TRUE(IsStandard(NullData(40), type));
    EXPECT_FALSE(IsStandard(NullData(41), type));
    nMaxDatacarrierBytes = MAX_OP_RETURN_RELAY;
}

TEST(Policy, StandardTransactionShapes)
{
    EXPECT_EQ(Reason(Pay(P2PKH)), "unchanged");
    EXPECT_EQ(Reason(Pay(MLDSA, 3300)), "unchanged");
    for (int32_t version : {0, 3, -1}) {
        CMutableTransaction tx = Pay(P2PKH);
        tx.nVersion = version;
        EXPECT_EQ(Reason(tx), "version") << version;
    }
    CMutableTransaction v1 = Pay(P2PKH);
    v1.nVersion = 1;
    EXPECT_EQ(Reason(v1), "unchanged");

    // Exactly 400,000 weight units pass the size rule (and fail the next one); one
    // byte more does not.
    // 132 bytes around the output script, whose length takes 5 bytes at this size.
    CMutableTransaction big = Pay(CScript());
    big.vout[0].scriptPubKey.resize(100'000 - 132 - 5);
    ASSERT_EQ(GetTransactionWeight(CTransaction(big)), 400'000);
    EXPECT_EQ(Reason(big), "scriptpubkey");
    big.vout[0].scriptPubKey.push_back(0x00);
    EXPECT_EQ(Reason(big), "tx-size");

    CMutableTransaction sig = Pay(P2PKH);
    sig.vin[0].scriptSig = CScript() << Bytes(1650 - 3, 0x30);
    ASSERT_EQ(sig.vin[0].scriptSig.size(), 1650u);
    EXPECT_EQ(Reason(sig), "unchanged");
    sig.vin[0].scriptSig = CScript() << Bytes(1651 - 3, 0x30);
    EXPECT_EQ(Reason(sig), "scriptsig-size");
    sig.vin[0].scriptSig = CScript() << Bytes(10, 0x30) << OP_DUP;
    EXPECT_EQ(Reason(sig), "scriptsig-not-pushonly");

    EXPECT_EQ(Reason(Pay(CScript() << OP_1 << OP_ADD)), "scriptpubkey");
    EXPECT_EQ(Reason(Pay(Multisig(1, 4))), "scriptpubkey");
    EXPECT_EQ(Reason(Pay(Multisig(1, 3))), "unchanged");
    EXPECT_EQ(Reason(Pay(Multisig(1, 3)), false), "bare-multisig");
    EXPECT_EQ(Reason(Pay(P2PKH, 5459)), "dust");
    EXPECT_EQ(Reason(Pay(MLDSA, 3299)), "dust");
    EXPECT_EQ(Reason(Pay(SLHDSA, 3299)), "dust");
    // Null data is never dust-tested, and one such output is allowed.
    EXPECT_EQ(Reason(Pay(NullData(83), 0)), "unchanged");
    CMutableTransaction two = Pay(NullData(10), 0);
    two.vout.emplace_back(0, NullData(10));
    EXPECT_EQ(Reason(two), "multi-op-return");
    // The first broken rule wins.
    CMutableTransaction both = Pay(P2PKH, 1);
    both.vout.emplace_back(10'000, CScript() << OP_1 << OP_ADD);
    EXPECT_EQ(Reason(both), "dust");
}

TEST(Policy, PostQuantumProgramsOfAnotherLengthAreNotRelayed)
{
    // A version 2 or 3 program can be spent only at 32 bytes; other versions keep
    // every length for rules to come.
    struct Row {
        opcodetype version;
        size_t length;
        std::string reason;
    };
    const Row rows[] = {
        {OP_2, 20, "pqr-program-wrong-length"}, {OP_2, 31, "pqr-program-wrong-length"},
        {OP_2, 33, "pqr-program-wrong-length"}, {OP_3, 20, "pqr-program-wrong-length"},
        {OP_3, 31, "pqr-program-wrong-length"}, {OP_3, 33, "pqr-program-wrong-length"},
        {OP_2, 32, "unchanged"},                {OP_3, 32, "unchanged"},
        {OP_4, 20, "unchanged"},                {OP_1, 20, "unchanged"},
    };
    for (const Row& row : rows) {
        const CScript script = CScript() << row.version << Bytes(row.length, 9);
        SCOPED_TRACE(HexStr(ToBytes(script)));
        EXPECT_EQ(Reason(Pay(script)), row.reason);
        // The rule comes before the dust rule, as the output script's own rules do.
        if (row.reason != "unchanged") {
            EXPECT_EQ(Reason(Pay(script, 1)), row.reason);
        }
    }
}

namespace {

class InputsTest : public ::testing::Test
{
protected:
    CCoinsView empty;
    CCoinsViewCache view{&empty};

    /** A one-input transaction spending an output with script; the input carries
     *  scriptSig and witness. */
    CTransaction Spend(const CScript& script, const CScript& scriptSig = CScript(), std::vector<Bytes> witness = {})
    {
        const COutPoint outpoint(uint256::ONE, next++);
        view.AddCoin(outpoint, Coin(CTxOut(COIN, script), 1, false), false);
        CMutableTransaction tx;
        tx.vin.emplace_back(outpoint, scriptSig);
        tx.vin[0].scriptWitness.stack = std::move(witness);
        tx.vout.emplace_back(COIN / 2, P2PKH);
        return CTransaction(tx);
    }
    uint32_t next{0};
};

CScript CheckSigs(int n)
{
    CScript s;
    for (int i = 0; i < n; ++i) s << OP_CHECKSIG;
    return s;
}

} // namespace

TEST_F(InputsTest, StandardInputs)
{
    const auto standard = [&](const CTransaction& tx, bool taproot = true) { return AreInputsStandard(tx, view, taproot); };
    EXPECT_TRUE(standard(Spend(P2PKH)));
    EXPECT_TRUE(standard(Spend(P2WPKH)));
    EXPECT_TRUE(standard(Spend(MLDSA)));
    EXPECT_TRUE(standard(Spend(SLHDSA)));
    EXPECT_FALSE(standard(Spend(UNKNOWN_WITNESS)));
    EXPECT_FALSE(standard(Spend(CScript() << OP_1 << OP_ADD)));
    EXPECT_TRUE(standard(Spend(TAPROOT)));
    EXPECT_FALSE(standard(Spend(TAPROOT), false));

    // P2SH: up to 15 accurate signature operations in the redeem script.
    EXPECT_TRUE(standard(Spend(P2SH, CScript() << ToBytes(CheckSigs(15)))));
    EXPECT_FALSE(standard(Spend(P2SH, CScript() << ToBytes(CheckSigs(16)))));
    EXPECT_TRUE(standard(Spend(P2SH, CScript() << ToBytes(Multisig(15, 15)))));
    // A scriptSig that does not run, or leaves nothing, has no redeem script.
    EXPECT_FALSE(standard(Spend(P2SH, CScript() << OP_VERIFY)));
    EXPECT_FALSE(standard(Spend(P2SH, CScript())));
    // Post-quantum programs behind P2SH are never signature-checked: not standard.
    EXPECT_FALSE(standard(Spend(P2SH, CScript() << ToBytes(MLDSA))));
    EXPECT_FALSE(standard(Spend(P2SH, CScript() << ToBytes(SLHDSA))));
    EXPECT_TRUE(standard(Spend(P2SH, CScript() << ToBytes(P2WPKH))));

    CMutableTransaction cb;
    cb.vin.emplace_back(COutPoint(), CScript() << OP_1 << OP_1);
    cb.vout.emplace_back(1, P2PKH);
    EXPECT_TRUE(standard(CTransaction(cb)));
    EXPECT_TRUE(IsWitnessStandard(CTransaction(cb), view));
}

TEST_F(InputsTest, StandardWitnesses)
{
    const auto standard = [&](const CTransaction& tx) { return IsWitnessStandard(tx, view); };
    const CScript witness_script = CheckSigs(1);
    const auto items = [](size_t n, size_t size) { return std::vector<Bytes>(n, Bytes(size, 0x30)); };
    const auto with_script = [&](std::vector<Bytes> stack, size_t script_size) {
        Bytes script = ToBytes(witness_script);
        script.resize(script_size, OP_NOP);
        stack.push_back(script);
        return stack;
    };

    // No witness: nothing to check, whatever the output.
    EXPECT_TRUE(standard(Spend(P2PKH)));
    // A witness on an output that has no witness program.
    EXPECT_FALSE(standard(Spend(P2PKH, CScript(), items(1, 10))));

    // P2WSH: up to 100 items of up to 80 bytes before a script of up to 3,600.
    EXPECT_TRUE(standard(Spend(P2WSH, CScript(), with_script(items(100, 80), 3600))));
    EXPECT_FALSE(standard(Spend(P2WSH, CScript(), with_script(items(101, 1), 10))));
    EXPECT_FALSE(standard(Spend(P2WSH, CScript(), with_script(items(2, 81), 10))));
    EXPECT_FALSE(standard(Spend(P2WSH, CScript(), with_script(items(1, 1), 3601))));
    // The same limits behind P2SH.
    const CScript nested = P2WSH;
    EXPECT_FALSE(standard(Spend(P2SH, CScript() << ToBytes(nested), with_script(items(101, 1), 10))));
    EXPECT_TRUE(standard(Spend(P2SH, CScript() << ToBytes(nested), with_script(items(100, 1), 10))));
    EXPECT_FALSE(standard(Spend(P2SH, CScript() << OP_VERIFY, with_script(items(1, 1), 10))));

    // Taproot: a key-path spend; an annex; an empty control block; tapscript items.
    const Bytes control_tapscript = Concat({0xc0}, Bytes(32, 1));
    const Bytes control_other = Concat({0xc2}, Bytes(32, 1));
    EXPECT_TRUE(standard(Spend(TAPROOT, CScript(), items(1, 64))));
    EXPECT_FALSE(standard(Spend(TAPROOT, CScript(), {Bytes(64, 1), Bytes{0x50, 0x01}})));
    EXPECT_FALSE(standard(Spend(TAPROOT, CScript(), {Bytes(64, 1), Bytes{}})));
    EXPECT_TRUE(standard(Spend(TAPROOT, CScript(), {Bytes(80, 1), ToBytes(witness_script), control_tapscript})));
    EXPECT_FALSE(standard(Spend(TAPROOT, CScript(), {Bytes(81, 1), ToBytes(witness_script), control_tapscript})));
    // Another leaf version: no item limit; the script itself may be long.
    EXPECT_TRUE(standard(Spend(TAPROOT, CScript(), {Bytes(81, 1), Bytes(500, 1), control_other})));
    EXPECT_TRUE(standard(Spend(TAPROOT, CScript(), {Bytes(80, 1), Bytes(500, 1), control_tapscript})));

    // Post-quantum spends are bounded by consensus alone.
    EXPECT_TRUE(standard(Spend(MLDSA, CScript(), {Bytes(3309, 1), Bytes(1952, 2)})));
    EXPECT_TRUE(standard(Spend(SLHDSA, CScript(), {Bytes(7856, 1), Bytes(32, 2)})));
    EXPECT_TRUE(standard(Spend(UNKNOWN_WITNESS, CScript(), items(200, 500))));
}

TEST(Policy, VirtualSizes)
{
    EXPECT_EQ(GetVirtualTransactionSize(400, 0, 0), 100);
    EXPECT_EQ(GetVirtualTransactionSize(401, 0, 0), 101);
    EXPECT_EQ(GetVirtualTransactionSize(403, 0, 0), 101);
    EXPECT_EQ(GetVirtualTransactionSize(400, 30, 20), 150); // the signature operations dominate
    EXPECT_EQ(GetVirtualTransactionSize(400, 20, 20), 100);

    // One input with a two-item witness and one output: the basic encoding is
    // 4 + 1 + 41 + 1 + 9 + 4 = 60 bytes; the witness adds 2 flag bytes and
    // 1 + (1 + 71) + (1 + 33) = 107 bytes.
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    mtx.vin[0].scriptWitness.stack = {Bytes(71, 0x30), Bytes(33, 0x02)};
    mtx.vout.emplace_back(1, CScript());
    const CTransaction tx(mtx);
    EXPECT_EQ(GetTransactionWeight(tx), 60 * 4 + 2 + 107);
    EXPECT_EQ(GetVirtualTransactionSize(tx, 0, 0), (60 * 4 + 109 + 3) / 4);
    EXPECT_EQ(GetVirtualTransactionSize(tx, 100, DEFAULT_BYTES_PER_SIGOP), 500);
    EXPECT_EQ(GetTransactionInputWeight(tx.vin[0]), 41 * 4 + 107);
    EXPECT_EQ(GetVirtualTransactionInputSize(tx.vin[0], 0, 0), (41 * 4 + 107 + 3) / 4);
}

TEST(Policy, FlagsAndDefaults)
{
    EXPECT_EQ(STANDARD_SCRIPT_VERIFY_FLAGS, 0x1FFFDFu);
    EXPECT_EQ(STANDARD_NOT_MANDATORY_VERIFY_FLAGS, 0x1FFFDEu);
    EXPECT_EQ(MANDATORY_SCRIPT_VERIFY_FLAGS, uint32_t{SCRIPT_VERIFY_P2SH});
    EXPECT_EQ(STANDARD_SCRIPT_VERIFY_FLAGS & SCRIPT_VERIFY_PQR, 0u);
    EXPECT_EQ(dustRelayFee, CFeeRate(30'000));
    EXPECT_EQ(incrementalRelayFee, CFeeRate(10'000));
    EXPECT_EQ(nBytesPerSigOp, 20u);
    EXPECT_TRUE(fIsBareMultisigStd);
    EXPECT_TRUE(fAcceptDatacarrier);
    EXPECT_EQ(nMaxDatacarrierBytes, 83u);
}
