// Editing in the main window over the first-run store size (4,100 entries) and at 100,000:
// Map, Block and Remove (each writes the store and rebuilds the three lists), a click on an
// On box (writes the store) and Enable All over the Ad Filters list (writes the store).

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "core/prefs/HostEntry.h"
#include "platform/Desktop.h"
#include "support/TestProfile.h"

namespace {

class SilentUi : public platform::Desktop {
public:
    void message(const QString&) override {}
    void beep() override {}
    // Every question is answered OK.
    int runModal(QDialog& dialog) override {
        if (auto* ask = qobject_cast<AskDialog*>(&dialog)) ask->OKButton->click();
        return dialog.result();
    }
};

// A started program whose store holds n host entries in the first run's proportions (mostly
// ad filters, a block list, a few mapped hosts), its main window open.
struct Editing {
    explicit Editing(int n) {
        platform::setDesktop(std::make_shared<SilentUi>());
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        p.SetPrefBoolean(QStringLiteral("inited"), true);
        p.SetPrefNumber(QStringLiteral("Version"), 1700);
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("Host:h%1.ads%2.example").arg(i * 7919 % 1000003).arg(i % 89);
            if (i < n * 3759 / 4100)
                p.SetPrefString(name, QStringLiteral("Blocked:1:2"));
            else if (i < n - 5)
                p.SetPrefString(name, QStringLiteral("Blocked:1:1"));
            else
                p.SetPrefString(name, QStringLiteral("10.0.0.%1:1:0:0").arg(i % 250));
        }
        p.WritePrefFile();
        app.firstrun();
        console = &Console::instance();
    }
    ~Editing() { platform::setDesktop(nullptr); }
    TestProfile profile;
    App app;
    Console* console = nullptr;
};

void addSizes(benchmark::internal::Benchmark* b) { b->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond); }

void BM_Map(benchmark::State& state) {
    Editing e(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        e.console->hostfield->setText(QStringLiteral("http://user@mapped%1.example:8080/").arg(i++));
        e.console->addressfield->setText(QStringLiteral("10.1.2.3"));
        e.console->ttlfield->setText(QStringLiteral("30"));
        e.console->mapbutton_Action();
    }
}

void BM_Block(benchmark::State& state) {
    Editing e(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        e.console->hostfield->setText(QStringLiteral("blocked%1.example").arg(i++));
        e.console->blockbutton_Action();
    }
}

void BM_Remove(benchmark::State& state) {
    Editing e(static_cast<int>(state.range(0)));
    e.console->TabPanel1->setCurrentIndex(HostEntry::AdFilters);
    for (auto _ : state) {
        state.PauseTiming();
        e.console->adbox->setListIndex(e.console->adbox->RowCount() / 2);
        state.ResumeTiming();
        e.console->Removebutton_Action();
    }
}

void BM_CheckBox(benchmark::State& state) {
    Editing e(static_cast<int>(state.range(0)));
    HostListModel* rows = e.console->adbox->rows();
    const QModelIndex box = rows->index(rows->rowCount() / 2, rows->onColumn());
    bool on = false;
    for (auto _ : state) {
        rows->setData(box, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        on = !on;
    }
}

void BM_EnableAll(benchmark::State& state) {
    Editing e(static_cast<int>(state.range(0)));
    e.console->TabPanel1->setCurrentIndex(HostEntry::AdFilters);
    bool on = false;
    for (auto _ : state) {
        on ? e.console->Enablebutton_Action() : e.console->Disablebutton_Action();
        on = !on;
    }
    state.SetItemsProcessed(state.iterations() * e.console->adbox->RowCount());
}

}  // namespace

BENCHMARK(BM_Map)->Apply(addSizes);
BENCHMARK(BM_Block)->Apply(addSizes);
BENCHMARK(BM_Remove)->Apply(addSizes);
BENCHMARK(BM_CheckBox)->Apply(addSizes);
BENCHMARK(BM_EnableAll)->Apply(addSizes);
