// The address book table of the GUI over a wallet with 10,000 entries: filling
// the table (reading the book and sorting it by address), and one address-book
// notification applied to it (a new entry inserted in the middle and deleted
// again, each found by binary search).

#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>

#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <key_io.h>
#include <util/translation.h>
#include <wallet/sqlite.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>

#include "ecc_setup.h"
#include "header_chain_node.h"
#include "qt_application.h"
#include "smoke.h"
#include "temp_dir.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <memory>
#include <string>

namespace {

PKHash NthKeyHash(uint32_t n)
{
    uint160 hash;
    for (int i = 0; i < 4; ++i) *(hash.begin() + i) = static_cast<unsigned char>(n >> (8 * i));
    *(hash.begin() + 19) = 0x5a; // never the all-zero hash
    return PKHash(hash);
}

/** A wallet whose address book holds `entries` sending addresses, each labelled,
 *  written in one database transaction. */
struct BookWallet {
    bench::HeaderChainNode chain_node{10};
    std::string dir;
    std::shared_ptr<wallet::CWallet> w;

    explicit BookWallet(int entries)
    {
        EnsureECC();
        dir = bench::MakeTempDir("zelno_bench_address_table_");
        wallet::DatabaseStatus status;
        bilingual_str error;
        auto db = wallet::MakeSQLiteDatabase(fs::path(dir) / "w", wallet::DatabaseOptions{}, status, error);
        w = std::shared_ptr<wallet::CWallet>(new wallet::CWallet(chain_node.chain.get(), "bench", std::move(db)),
                                             wallet::ReleaseWallet);
        w->AddWalletFlags(wallet::WALLET_FLAG_DESCRIPTORS | wallet::WALLET_FLAG_BLANK_WALLET);
        wallet::WalletBatch batch(w->GetDatabase());
        batch.TxnBegin();
        for (int i = 0; i < entries; ++i) {
            w->SetAddressBookWithDB(batch, NthKeyHash(i), "payee " + std::to_string(i), "send");
        }
        batch.TxnCommit();
    }
    ~BookWallet()
    {
        w.reset();
        boost::system::error_code ec;
        fs::remove_all(fs::path(dir), ec);
    }
};

/** The GUI's models over the wallet: a node status model over the bench node and
 *  the wallet model with its own full table. */
struct BookModels {
    std::unique_ptr<interfaces::Node> node;
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<const PlatformStyle> style{PlatformStyle::instantiate("other")};
    std::unique_ptr<WalletModel> model;

    explicit BookModels(BookWallet& bw)
    {
        bench::EnsureQtApplication();
        node = interfaces::MakeNode(&bw.chain_node.node);
        client = std::make_unique<ClientModel>(*node, nullptr);
        model = std::make_unique<WalletModel>(interfaces::MakeWallet(bw.w), *client, style.get());
    }
};

const int ENTRIES = bench::SmokeOr(10'000, 100);

void AddressTableFill(benchmark::State& state)
{
    BookWallet bw(ENTRIES);
    BookModels models(bw);
    for (auto _ : state) {
        AddressTableModel table(models.model.get());
        benchmark::DoNotOptimize(table.rowCount());
    }
    state.counters["entries"] = ENTRIES;
}

void AddressTableUpdateEntry(benchmark::State& state)
{
    BookWallet bw(ENTRIES);
    BookModels models(bw);
    AddressTableModel& table = *models.model->getAddressTableModel();
    const QString address = QString::fromStdString(EncodeDestination(NthKeyHash(ENTRIES / 2 + 0x123456)));
    for (auto _ : state) {
        table.updateEntry(address, "new", false, "send", wallet::CT_NEW);
        table.updateEntry(address, "", false, "", wallet::CT_DELETED);
    }
    // Two notifications per iteration.
    state.SetItemsProcessed(2 * state.iterations());
    if (table.rowCount() != ENTRIES) state.SkipWithError("the table lost or kept a row");
}

} // namespace

BENCHMARK(AddressTableFill)->Unit(benchmark::kMillisecond)->Iterations(bench::SmokeOr(20, 1));
BENCHMARK(AddressTableUpdateEntry)->Unit(benchmark::kMicrosecond)->Iterations(bench::SmokeOr(2000, 2));
