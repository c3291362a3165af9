/*
 * Measures RPCConsole in two ways: its static line parser alone, and a whole console window driven
 * through its input field. For the second, a node wrapper answers getblock from a block built
 * beforehand, so neither a chain nor block lookup is involved. Return is sent to the input, and
 * the event loop then runs until a large insertion appears in the output document. The settings
 * paths and data directory are process-wide and must be redirected before the window is created.
 */
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>

#include <chainparams.h>
#include <chainparamsbase.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <util/args.h>
#include <util/settings.h>

#include <test/qt/forwarding_node.h>

#include "qt_application.h"
#include "smoke.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>

#include <univalue.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The node window's console: a line read for its filtered copy (the check every
// Return makes before anything runs), and a command whose reply is a block of
// 2,000 transactions at verbosity 2, from Return to the reply in the output.
namespace {

// Steps a linear congruential generator once per digit and takes the top four bits, so the index
// stays within 0 to 15 and equal seeds give equal text. Seed 1 becomes 1103527590, whose top four
// bits are 4, so the text starts with "4".
std::string Hex(size_t bytes, unsigned seed)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(2 * bytes, '0');
    for (char& c : out) c = digits[(seed = seed * 1103515245u + 12345u) >> 28];
    return out;
}

/** A block as getblock at verbosity 2 answers it: every transaction in full. */
UniValue BlockOf(int transactions)
{
    UniValue block(UniValue::VOBJ);
    block.pushKV("hash", Hex(32, 1));
    block.pushKV("confirmations", 1);
    block.pushKV("height", 200);
    block.pushKV("version", 536870912);
    block.pushKV("merkleroot", Hex(32, 2));
    block.pushKV("time", 1700000000);
    block.pushKV("nTx", transactions);
    UniValue txs(UniValue::VARR);
    for (int i = 0; i < transactions; ++i) {
        UniValue tx(UniValue::VOBJ);
        // Each field draws its seeds from a range of its own, and these stay apart up to 5,000
        // transactions, where the output seeds (two per transaction from 90000) would reach
        // 100000.
        tx.pushKV("txid", Hex(32, 10 + i));
        tx.pushKV("hash", Hex(32, 20000 + i));
        tx.pushKV("version", 2);
        tx.pushKV("size", 191);
        tx.pushKV("vsize", 110);
        tx.pushKV("weight", 437);
        tx.pushKV("locktime", 0);
        UniValue in(UniValue::VOBJ);
        in.pushKV("txid", Hex(32, 40000 + i));
        in.pushKV("vout", 0);
        UniValue script_sig(UniValue::VOBJ);
        script_sig.pushKV("asm", "");
        script_sig.pushKV("hex", "");
        in.pushKV("scriptSig", script_sig);
        UniValue witness(UniValue::VARR);
        witness.push_back(Hex(71, 60000 + i));
        witness.push_back(Hex(33, 80000 + i));
        in.pushKV("txinwitness", witness);
        // 4294967294 does not fit a 32-bit signed int, hence the explicit 64-bit type.
        in.pushKV("sequence", int64_t{4294967294});
        UniValue vin(UniValue::VARR);
        vin.push_back(in);
        tx.pushKV("vin", vin);
        UniValue vout(UniValue::VARR);
        for (int n = 0; n < 2; ++n) {
            UniValue out(UniValue::VOBJ);
            out.pushKV("value", 0.5);
            out.pushKV("n", n);
            UniValue spk(UniValue::VOBJ);
            // Both forms use one seed, so asm and hex show the same 20-byte program; 0014 is
            // version 0 followed by a push of 20 bytes.
            spk.pushKV("asm", "0 " + Hex(20, 90000 + 2 * i + n));
            spk.pushKV("hex", "0014" + Hex(20, 90000 + 2 * i + n));
            spk.pushKV("type", "witness_v0_keyhash");
            out.pushKV("scriptPubKey", spk);
            vout.push_back(out);
        }
        tx.pushKV("vout", vout);
        tx.pushKV("hex", Hex(191, 100000 + i));
        txs.push_back(tx);
    }
    block.pushKV("tx", txs);
    return block;
}

class BigBlockNode : public qt_tests::ForwardingNode
{
public:
    using ForwardingNode::ForwardingNode;
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        // Answers without looking at params, so the hash typed in the console need not name a real
        // block. The return copies the whole block, and that copy falls in the measured time.
        if (command == "getblock") return block;
        return ForwardingNode::executeRpc(command, params, uri);
    }
    UniValue block;
};

void ConsoleParseMiB(benchmark::State& state)
{
    // A 1 MiB argument in quotes, of a command whose arguments are filtered.
    const std::string line = "walletpassphrase \"" + std::string(1 << 20, 'x') + "\" 60";
    for (auto _ : state) {
        std::string result, filtered;
        // With execution off, no node is needed and the line is only parsed; the null node pointer
        // is fine for that reason alone.
        RPCConsole::RPCParseCommandLine(nullptr, result, line, false, &filtered);
        benchmark::DoNotOptimize(filtered);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}

void ConsoleGetBlock2000(benchmark::State& state)
{
    bench::EnsureQtApplication();
    // The window keeps its state in the settings store: one of the run's own.
    QTemporaryDir settings(bench::RunSubdirTemplate());
    // setPath affects only QSettings objects created later, so both formats are redirected before
    // the console exists.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    // The information tab reads the network's directories: those of the run.
    SelectParams(CBaseChainParams::REGTEST);
    QTemporaryDir datadir(bench::RunSubdirTemplate());
    gArgs.ForceSetArg("-datadir", datadir.path().toStdString());
    // A data directory looked up earlier stays cached; without this the new argument could go
    // unnoticed.
    gArgs.ClearPathCache();

    node::NodeContext context;
    const std::unique_ptr<interfaces::Node> inner = interfaces::MakeNode(&context);
    BigBlockNode node(*inner);
    node.block = BlockOf(bench::SmokeOr(2000, 20));
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::instantiate("other"));
    {
        RPCConsole console(node, style.get(), nullptr);
        ClientModel model(node, nullptr);
        console.setClientModel(&model);
        auto* input = console.findChild<QLineEdit*>("lineEdit");
        auto* output = console.findChild<QTextEdit*>("messagesWidget");
        // The reply is the one large insertion into the output.
        bool shown = false;
        QObject::connect(output->document(), &QTextDocument::contentsChange, [&](int, int, int added) {
            // The threshold also holds for the smoke run: a transaction carries at least 782 hex
            // digits before its outputs, so 20 of them exceed 15,000 characters, while the echoed
            // command stays far below.
            if (added > 10'000) shown = true;
        });
        for (auto _ : state) {
            // Removing the previous reply is kept out of the time, and the flag is reset before
            // the next command can set it.
            state.PauseTiming();
            console.clear();
            shown = false;
            input->setText("getblock 00 2");
            state.ResumeTiming();
            // Emits the signal directly, as a key press would; the reply comes through later
            // events, which the loop below has to process.
            QMetaObject::invokeMethod(input, "returnPressed");
            while (!shown) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // The model is declared after the console and so destroyed first; the console must let go
        // of it before that.
        console.setClientModel(nullptr);
    }
    // The temporary directory vanishes on return, so the forced argument and the cached path are
    // dropped for whatever runs next in this process.
    gArgs.LockSettings([](util::Settings& settings) { settings.forced_settings.erase("datadir"); });
    gArgs.ClearPathCache();
}

} // namespace

BENCHMARK(ConsoleParseMiB)->Unit(benchmark::kMillisecond);
// Wall-clock time, since CPU time would leave out the periods spent asleep waiting for events.
BENCHMARK(ConsoleGetBlock2000)->Unit(benchmark::kMillisecond)->UseRealTime();
