// The coin control figures over a wallet interface that answers chosen coins,
// keys, fee rate and change type: sizes of every input kind (the post-quantum
// witnesses included) and of every output type, the fee, the change and its
// dust rule, the approximation signs, the tool tips and the insufficient-funds
// label.
#include <qt/coincontroldialog.h>
#include <qt/coincontroldialog/form.h>
#include <qt/coincontroldialog/outputbytes.h>

#include <interfaces/node.h>
#include <node/context.h>
#include <outputtype.h>
#include <policy/feerate.h>
#include <policy/settings.h>
#include <pubkey.h>
#include <qt/clientmodel.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <script/script.h>
#include <script/standard.h>
#include <uint256.h>
#include <wallet/coincontrol.h>

#include <test/qt/qt_fixture.h>
#include <test/qt/fake_wallet.h>

#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace qt_tests {

/** A wallet with chosen coins, public keys, one fee rate for every size and one
 *  change type (P2PKH by default: 34 bytes, as a row whose address does not
 *  decode counts, so the figures of rows without scripts are round). */
class FigureWallet : public FakeWallet
{
public:
    std::map<COutPoint, interfaces::WalletTxOut> coins;
    std::map<CKeyID, CPubKey> pubkeys;
    CFeeRate fee_rate{1000};
    OutputType change_type{OutputType::LEGACY};
    std::vector<CScript> change_type_recipients; // the scripts of the last question
    int pubkey_lookups{0};
    int fee_lookups{0};

    std::vector<interfaces::WalletTxOut> getCoins(const std::vector<COutPoint>& outputs) override
    {
        std::vector<interfaces::WalletTxOut> result;
        for (const COutPoint& output : outputs) {
            const auto it = coins.find(output);
            result.push_back(it == coins.end() ? interfaces::WalletTxOut{} : it->second);
        }
        return result;
    }
    bool getPubKey(const CScript&, const CKeyID& address, CPubKey& pub_key) override
    {
        ++pubkey_lookups;
        const auto it = pubkeys.find(address);
        if (it == pubkeys.end()) return false;
        pub_key = it->second;
        return true;
    }
    OutputType getChangeType(const std::vector<wallet::CRecipient>& recipients, const wallet::CCoinControl&) override
    {
        change_type_recipients.clear();
        for (const wallet::CRecipient& r : recipients) change_type_recipients.push_back(r.scriptPubKey);
        return change_type;
    }
    CAmount getMinimumFee(unsigned int tx_bytes, const wallet::CCoinControl&, int*, FeeReason*) override
    {
        ++fee_lookups;
        return fee_rate.GetFee(tx_bytes);
    }
};

class CoinControlFigures : public QtTest
{
protected:
    void SetUp() override
    {
        QtTest::SetUp();
        m_saved_dust_fee = dustRelayFee;
        m_node = interfaces::MakeNode(&m_context);
        m_options = std::make_unique<OptionsModel>();
        m_client = std::make_unique<ClientModel>(*m_node, m_options.get());
        auto wallet = std::make_unique<FigureWallet>();
        m_wallet = wallet.get();
        m_platform_style.reset(PlatformStyle::instantiate("other"));
        m_model = std::make_unique<WalletModel>(std::move(wallet), *m_client, m_platform_style.get());
        m_form.setupUi(&m_host);
        m_insufficient = new QLabel(&m_host);
        m_insufficient->setObjectName("labelCoinControlInsuffFunds");
        CoinControlDialog::payAmounts.clear();
        CoinControlDialog::payScripts.clear();
        CoinControlDialog::fSubtractFeeFromAmount = false;
    }
    void TearDown() override
    {
        CoinControlDialog::payAmounts.clear();
        CoinControlDialog::payScripts.clear();
        CoinControlDialog::fSubtractFeeFromAmount = false;
        m_model.reset();
        m_client.reset();
        m_options.reset();
        m_node.reset();
        dustRelayFee = m_saved_dust_fee;
        QtTest::TearDown();
    }

    enum class Kind { KeyHashCompressed, KeyHashUncompressed, KeyHashUnknownKey, ScriptHash, WitnessKeyHash, MLDSA, SLHDSA };

    /** Adds a coin of the kind and value to the wallet and selects it. */
    COutPoint AddCoin(Kind kind, CAmount value, bool spent = false)
    {
        const uint32_t n = static_cast<uint32_t>(m_wallet->coins.size());
        uint256 txid;
        txid.SetHex("a1");
        const COutPoint outpoint(txid, n);
        std::vector<unsigned char> key_bytes(33, static_cast<unsigned char>(n + 1));
        key_bytes[0] = 0x02;
        if (kind == Kind::KeyHashUncompressed) {
            key_bytes.assign(65, static_cast<unsigned char>(n + 1));
            key_bytes[0] = 0x04;
        }
        const CPubKey pubkey(key_bytes);
        uint256 program;
        program.SetHex(std::to_string(1000 + n));
        CScript script;
        switch (kind) {
        case Kind::KeyHashCompressed:
        case Kind::KeyHashUncompressed:
            m_wallet->pubkeys[pubkey.GetID()] = pubkey;
            script = GetScriptForDestination(PKHash(pubkey));
            break;
        case Kind::KeyHashUnknownKey: script = GetScriptForDestination(PKHash(pubkey)); break;
        case Kind::ScriptHash: script = GetScriptForDestination(ScriptHash(CScript() << OP_1)); break;
        case Kind::WitnessKeyHash: script = GetScriptForDestination(WitnessV0KeyHash(pubkey)); break;
        case Kind::MLDSA: script = GetScriptForDestination(WitnessV2MLDSA(program)); break;
        case Kind::SLHDSA: script = GetScriptForDestination(WitnessV3SLHDSA(program)); break;
        }
        interfaces::WalletTxOut out;
        out.txout = CTxOut(value, script);
        out.time = 1'700'000'000;
        out.depth_in_main_chain = 6;
        out.is_spent = spent;
        m_wallet->coins[outpoint] = out;
        m_coin_control.SelectInput(outpoint);
        return outpoint;
    }

    void Update() { CoinControlDialog::updateLabels(m_coin_control, m_model.get(), &m_host); }
    QString Text(const char* name) const { return m_host.findChild<QLabel*>(name)->text(); }
    QString Tip(const char* name) const { return m_host.findChild<QLabel*>(name)->toolTip(); }
    bool Enabled(const char* name) const { return m_host.findChild<QLabel*>(name)->isEnabled(); }

    node::NodeContext m_context;
    CFeeRate m_saved_dust_fee;
    std::unique_ptr<interfaces::Node> m_node;
    std::unique_ptr<OptionsModel> m_options;
    std::unique_ptr<ClientModel> m_client;
    std::unique_ptr<const PlatformStyle> m_platform_style;
    FigureWallet* m_wallet{nullptr};
    std::unique_ptr<WalletModel> m_model;
    wallet::CCoinControl m_coin_control;
    QDialog m_host;
    Ui_CoinControlDialog m_form;
    QLabel* m_insufficient{nullptr};
};

namespace {
const QString APPROX(QChar(0x2248));
} // namespace

TEST_F(CoinControlFigures, SizesFeeAndChangeOfEveryInputKind)
{
    using K = Kind;
    struct Case {
        const char* name;
        std::vector<std::pair<Kind, CAmount>> coins;
        std::vector<CAmount> pay;
        bool subtract;
        CAmount fee_rate;  // zelnits per 1,000 virtual bytes
        CAmount dust_rate; // the node's dust relay fee rate
        const char* bytes;
        const char* fee;
        const char* after_fee;
        const char* change;
        bool dust;
    };
    // Amounts below are written out as the label shows them (ZLN, eight decimals).
    const Case cases[] = {
        // 148 + 3 × 34 + 10.
        {"two recipients, compressed key-hash coin", {{K::KeyHashCompressed, 100'000'000}}, {10'000'000, 20'000'000},
         false, 1000, 3000, "≈260", "≈0.00000260 ZLN", "≈0.99999740 ZLN", "≈0.69999740 ZLN", false},
        // The same with no change left: the change output is not counted.
        {"two recipients, change 0", {{K::KeyHashCompressed, 30'000'260}}, {10'000'000, 20'000'000}, false, 1000, 3000,
         "≈226", "≈0.00000260 ZLN", "≈0.30000000 ZLN", "0.00000000 ZLN", false},
        // 2 × 67 + 2 × 34 + 10 + 2 + 2.
        {"two witness coins, one recipient", {{K::WitnessKeyHash, 60'000'000}, {K::WitnessKeyHash, 60'000'000}},
         {50'000'000}, false, 1000, 3000, "≈216", "≈0.00000216 ZLN", "≈1.19999784 ZLN", "≈0.69999784 ZLN", false},
        // 2 × 1,358 + 2 × 34 + 10 + 2 + 2.
        {"two ML-DSA coins, one recipient", {{K::MLDSA, 60'000'000}, {K::MLDSA, 60'000'000}}, {50'000'000}, false,
         1000, 3000, "≈2798", "≈0.00002798 ZLN", "≈1.19997202 ZLN", "≈0.69997202 ZLN", false},
        // 2,015 + 2 × 34 + 10 + 2 + 1.
        {"one SLH-DSA coin, one recipient", {{K::SLHDSA, 60'000'000}}, {50'000'000}, false, 1000, 3000, "≈2096",
         "≈0.00002096 ZLN", "≈0.59997904 ZLN", "≈0.09997904 ZLN", false},
        // 180 + 2 × 34 + 10; a key the wallet cannot give and a script hash count 148.
        {"uncompressed key", {{K::KeyHashUncompressed, 100'000'000}}, {50'000'000}, false, 1000, 3000, "≈258",
         "≈0.00000258 ZLN", "≈0.99999742 ZLN", "≈0.49999742 ZLN", false},
        {"key the wallet cannot give", {{K::KeyHashUnknownKey, 100'000'000}}, {50'000'000}, false, 1000, 3000, "≈226",
         "≈0.00000226 ZLN", "≈0.99999774 ZLN", "≈0.49999774 ZLN", false},
        {"script hash", {{K::ScriptHash, 100'000'000}}, {50'000'000}, false, 1000, 3000, "≈226", "≈0.00000226 ZLN",
         "≈0.99999774 ZLN", "≈0.49999774 ZLN", false},
        // No recipient rows: two outputs counted, no change figure.
        {"no recipients", {{K::WitnessKeyHash, 100'000'000}}, {}, false, 1000, 3000, "≈148", "≈0.00000148 ZLN",
         "≈0.99999852 ZLN", "0.00000000 ZLN", false},
        // Fee from the amount and coins equal to it: no change output, the fee not taken from the change.
        {"subtract fee, coins equal the pay amount", {{K::WitnessKeyHash, 50'000'000}}, {50'000'000}, true, 1000, 3000,
         "≈114", "≈0.00000114 ZLN", "≈0.49999886 ZLN", "0.00000000 ZLN", false},
        // Subtract fee with change: no approximation sign on the change.
        {"subtract fee with change", {{K::WitnessKeyHash, 60'000'000}}, {50'000'000}, true, 1000, 3000, "≈148",
         "≈0.00000148 ZLN", "≈0.59999852 ZLN", "0.10000000 ZLN", false},
        // 999,999 zelnits of change that is dust at the relay rate go to the fee.
        {"change of 999,999 that is dust", {{K::WitnessKeyHash, 50'000'000 + 148 + 999'999}}, {50'000'000}, false,
         1000, 6'000'000, "≈114", "≈0.01000147 ZLN", "≈0.50000000 ZLN", "0.00000000 ZLN", false},
        {"change of 999,999 that is not dust", {{K::WitnessKeyHash, 50'000'000 + 148 + 999'999}}, {50'000'000}, false,
         1000, 3000, "≈148", "≈0.00000148 ZLN", "≈0.50999999 ZLN", "≈0.00999999 ZLN", false},
        // From 1,000,000 on the change is never tested for dust.
        {"change of 1,000,000", {{K::WitnessKeyHash, 50'000'000 + 148 + 1'000'000}}, {50'000'000}, false, 1000,
         6'000'000, "≈148", "≈0.00000148 ZLN", "≈0.51000000 ZLN", "≈0.01000000 ZLN", false},
        // Recipient amounts of 0 or below count as outputs and add up, but are never dust.
        {"zero and negative recipients", {{K::WitnessKeyHash, 100'000'000}}, {0, -5, 50'000'000}, false, 1000, 3000,
         "≈216", "≈0.00000216 ZLN", "≈0.99999784 ZLN", "≈0.49999789 ZLN", false},
        {"dust recipient", {{K::WitnessKeyHash, 100'000'000}}, {545}, false, 1000, 3000, "≈148", "≈0.00000148 ZLN",
         "≈0.99999852 ZLN", "≈0.99999307 ZLN", true},
        // A fee above the amount leaves nothing after it.
        {"fee above the amount", {{K::WitnessKeyHash, 100}}, {}, false, 1'000'000, 3000, "≈148", "≈0.00148000 ZLN",
         "≈0.00000000 ZLN", "0.00000000 ZLN", false},
        // A zero fee rate: no signs on fee and after fee.
        {"zero fee rate", {{K::WitnessKeyHash, 100'000'000}}, {50'000'000}, false, 0, 3000, "≈148", "0.00000000 ZLN",
         "1.00000000 ZLN", "0.50000000 ZLN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wallet->coins.clear();
        m_wallet->pubkeys.clear();
        m_coin_control.UnselectAllInputs();
        for (const auto& [kind, value] : c.coins) AddCoin(kind, value);
        CoinControlDialog::payAmounts = QList<CAmount>(c.pay.begin(), c.pay.end());
        CoinControlDialog::fSubtractFeeFromAmount = c.subtract;
        m_wallet->fee_rate = CFeeRate(c.fee_rate);
        dustRelayFee = CFeeRate(c.dust_rate);
        Update();
        EXPECT_EQ(Text("labelCoinControlQuantity"), QString::number(c.coins.size()));
        EXPECT_EQ(Text("labelCoinControlBytes"), QString::fromUtf8(c.bytes));
        EXPECT_EQ(Text("labelCoinControlFee"), QString::fromUtf8(c.fee));
        EXPECT_EQ(Text("labelCoinControlAfterFee"), QString::fromUtf8(c.after_fee));
        EXPECT_EQ(Text("labelCoinControlChange"), QString::fromUtf8(c.change));
        EXPECT_EQ(Text("labelCoinControlLowOutput"), c.dust ? "yes" : "no");
        EXPECT_EQ(m_host.findChild<QLabel*>("labelCoinControlLowOutput")->styleSheet(), c.dust ? "color:red;" : "");
        EXPECT_FALSE(m_insufficient->isVisibleTo(&m_host));
        // One fee question, and one key question per counted key-hash coin.
        EXPECT_EQ(m_wallet->fee_lookups, 1);
        m_wallet->fee_lookups = 0;
        m_wallet->pubkey_lookups = 0;
    }
}

namespace {
uint256 Program(const char* hex)
{
    uint256 program;
    program.SetHex(hex);
    return program;
}
/** An output script of every type. */
struct Scripts {
    CScript p2pkh = GetScriptForDestination(PKHash(uint160(std::vector<unsigned char>(20, 1))));
    CScript p2sh = GetScriptForDestination(ScriptHash(uint160(std::vector<unsigned char>(20, 2))));
    CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(uint160(std::vector<unsigned char>(20, 3))));
    CScript p2wsh = GetScriptForDestination(WitnessV0ScriptHash(Program("a4")));
    CScript p2tr = GetScriptForDestination(WitnessV1Taproot(XOnlyPubKey(std::vector<unsigned char>(32, 7))));
    CScript mldsa = GetScriptForDestination(WitnessV2MLDSA(Program("b5")));
    CScript slhdsa = GetScriptForDestination(WitnessV3SLHDSA(Program("c6")));
};
} // namespace

TEST(CoinControlOutputBytes, EveryOutputTypeAtItsSerializedSize)
{
    const Scripts sample;
    const struct {
        const char* name;
        CScript script;
        size_t script_size;
        unsigned int bytes; // 8 of value, the length's compact size, the script
    } scripts[] = {
        {"P2PKH", sample.p2pkh, 25, 34},
        {"P2SH", sample.p2sh, 23, 32},
        {"P2WPKH", sample.p2wpkh, 22, 31},
        {"P2WSH", sample.p2wsh, 34, 43},
        {"P2TR", sample.p2tr, 34, 43},
        {"ML-DSA", sample.mldsa, 34, 43},
        {"SLH-DSA", sample.slhdsa, 34, 43},
        {"empty", CScript(), 0, 9},
        // From 253 bytes on the length takes three bytes.
        {"252 bytes", CScript() << OP_RETURN << std::vector<unsigned char>(249, 9), 252, 261},
        {"253 bytes", CScript() << OP_RETURN << std::vector<unsigned char>(250, 9), 253, 264},
    };
    for (const auto& c : scripts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.script.size(), c.script_size);
        EXPECT_EQ(OutputBytes(c.script), c.bytes);
    }
    const struct {
        OutputType type;
        unsigned int bytes;
    } types[] = {
        {OutputType::LEGACY, 34}, {OutputType::P2SH_SEGWIT, 32}, {OutputType::BECH32, 31},
        {OutputType::BECH32M, 43}, {OutputType::MLDSA, 43},     {OutputType::SLHDSA, 43},
    };
    for (const auto& c : types) EXPECT_EQ(OutputBytes(c.type), c.bytes) << FormatOutputType(c.type);
}

TEST_F(CoinControlFigures, EachOutputCountsAtItsOwnSize)
{
    const auto [p2pkh, p2sh, p2wpkh, p2wsh, p2tr, mldsa, slhdsa] = Scripts();
    const CTxDestination legacy_change = PKHash(uint160(std::vector<unsigned char>(20, 9)));
    struct Case {
        const char* name;
        std::vector<CScript> scripts; // one recipient row each, 1 ZLN; an empty one does not decode
        OutputType change_type;
        std::optional<CTxDestination> change_address;
        bool no_change; // the fee taken from the amount, the coin equal to it
        std::vector<CScript> asked; // the recipients the change type is asked for
        const char* bytes;
    };
    // One P2WPKH coin: 67 + 1 + 2 + 10 = 80 besides the outputs.
    const Case cases[] = {
        {"ML-DSA recipient, bech32 change", {mldsa}, OutputType::BECH32, {}, false, {mldsa}, "≈154"},
        {"SLH-DSA recipient, ML-DSA change", {slhdsa}, OutputType::MLDSA, {}, false, {slhdsa}, "≈166"},
        {"P2WPKH recipient, bech32 change", {p2wpkh}, OutputType::BECH32, {}, false, {p2wpkh}, "≈142"},
        {"P2PKH recipient, legacy change", {p2pkh}, OutputType::LEGACY, {}, false, {p2pkh}, "≈148"},
        {"P2SH recipient, p2sh-segwit change", {p2sh}, OutputType::P2SH_SEGWIT, {}, false, {p2sh}, "≈144"},
        {"P2WSH recipient, bech32m change", {p2wsh}, OutputType::BECH32M, {}, false, {p2wsh}, "≈166"},
        {"P2TR recipient, SLH-DSA change", {p2tr}, OutputType::SLHDSA, {}, false, {p2tr}, "≈166"},
        {"three recipients", {mldsa, p2pkh, slhdsa}, OutputType::BECH32, {}, false, {mldsa, p2pkh, slhdsa}, "≈231"},
        // A row whose address does not decode counts 34 and is no recipient to pick the change type by.
        {"undecoded row", {CScript(), p2wpkh}, OutputType::BECH32M, {}, false, {p2wpkh}, "≈188"},
        // A chosen change address counts at its own size, whatever the type.
        {"chosen change address", {p2wpkh}, OutputType::BECH32M, legacy_change, false, {}, "≈145"},
        // Without change the change output is not counted, at its size.
        {"no change", {mldsa}, OutputType::BECH32M, {}, true, {mldsa}, "≈123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_wallet->coins.clear();
        m_coin_control.UnselectAllInputs();
        const CAmount pay = static_cast<CAmount>(c.scripts.size()) * 100'000'000;
        AddCoin(Kind::WitnessKeyHash, c.no_change ? pay : 10 * pay);
        CoinControlDialog::payAmounts.clear();
        for (size_t i = 0; i < c.scripts.size(); ++i) CoinControlDialog::payAmounts.append(100'000'000);
        CoinControlDialog::payScripts = QList<CScript>(c.scripts.begin(), c.scripts.end());
        CoinControlDialog::fSubtractFeeFromAmount = c.no_change;
        m_wallet->change_type = c.change_type;
        m_wallet->change_type_recipients.clear();
        m_coin_control.m_change_destination = c.change_address.value_or(CNoDestination());
        Update();
        EXPECT_EQ(Text("labelCoinControlBytes").toStdString(), c.bytes);
        EXPECT_TRUE(m_wallet->change_type_recipients == c.asked);
    }
}

TEST_F(CoinControlFigures, LabelsStatesAndToolTips)
{
    // Nothing selected: zeros without signs; a dust recipient still shows "yes".
    CoinControlDialog::payAmounts = {100};
    Update();
    EXPECT_EQ(Text("labelCoinControlQuantity"), "0");
    EXPECT_EQ(Text("labelCoinControlBytes"), "0");
    EXPECT_EQ(Text("labelCoinControlAmount"), "0.00000000 ZLN");
    EXPECT_EQ(Text("labelCoinControlFee"), "0.00000000 ZLN");
    EXPECT_EQ(Text("labelCoinControlAfterFee"), "0.00000000 ZLN");
    EXPECT_EQ(Text("labelCoinControlChange"), "0.00000000 ZLN");
    EXPECT_EQ(Text("labelCoinControlLowOutput"), "yes");
    EXPECT_EQ(m_wallet->fee_lookups, 0);
    EXPECT_EQ(Tip("labelCoinControlFee"), "Can vary +/- 0 zelnit(s) per input.");
    EXPECT_TRUE(Enabled("labelCoinControlChange"));

    // Not enough: a negative change without sign, the insufficient-funds label shown.
    AddCoin(Kind::WitnessKeyHash, 10'000);
    CoinControlDialog::payAmounts = {50'000};
    m_wallet->fee_rate = CFeeRate(2500);
    Update();
    EXPECT_EQ(Text("labelCoinControlChange"), "-0.00040370 ZLN"); // 10,000 − 50,000 − 370
    EXPECT_TRUE(m_insufficient->isVisibleTo(&m_host));
    EXPECT_EQ(Tip("labelCoinControlFee"), "Can vary +/- 2.5 zelnit(s) per input.");
    EXPECT_EQ(Tip("labelCoinControlFeeText"), Tip("labelCoinControlFee"));
    EXPECT_EQ(Tip("labelCoinControlAfterFeeText"), Tip("labelCoinControlFee"));
    EXPECT_EQ(Tip("labelCoinControlChangeText"), Tip("labelCoinControlFee"));
    EXPECT_EQ(Tip("labelCoinControlLowOutputText"),
              "This label turns red if any recipient receives an amount smaller than the current dust threshold.");
    EXPECT_TRUE(Tip("labelCoinControlBytesText").isEmpty());

    // No recipients: the dust and change figures are switched off.
    CoinControlDialog::payAmounts.clear();
    Update();
    EXPECT_FALSE(Enabled("labelCoinControlChange"));
    EXPECT_FALSE(Enabled("labelCoinControlChangeText"));
    EXPECT_FALSE(Enabled("labelCoinControlLowOutput"));
    EXPECT_FALSE(Enabled("labelCoinControlLowOutputText"));
    EXPECT_FALSE(m_insufficient->isVisibleTo(&m_host));

    // Without a model nothing is written.
    m_host.findChild<QLabel*>("labelCoinControlQuantity")->setText("untouched");
    CoinControlDialog::updateLabels(m_coin_control, nullptr, &m_host);
    EXPECT_EQ(Text("labelCoinControlQuantity"), "untouched");
}

TEST_F(CoinControlFigures, SpentCoinsLeaveTheSelectionUnknownOnesStay)
{
    uint256 unknown_txid;
    unknown_txid.SetHex("ff");
    const COutPoint unknown(unknown_txid, 0);
    m_coin_control.SelectInput(unknown);
    const COutPoint spent = AddCoin(Kind::WitnessKeyHash, 40'000'000, /*spent=*/true);
    const COutPoint kept = AddCoin(Kind::MLDSA, 30'000'000);
    Update();
    EXPECT_EQ(Text("labelCoinControlQuantity"), "1");
    EXPECT_EQ(Text("labelCoinControlAmount"), "0.30000000 ZLN");
    EXPECT_TRUE(m_coin_control.IsInputSelected(unknown));
    EXPECT_FALSE(m_coin_control.IsInputSelected(spent));
    EXPECT_TRUE(m_coin_control.IsInputSelected(kept));
}

} // namespace qt_tests
