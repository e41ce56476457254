// Editing in the main window over a user's store of 100,000 and 400,000 entries (most of
// them mapped with a time to live, the real clock): Map, Block and Remove (each writes the
// store and rebuilds the three lists), a click on an On box (writes the store), and Enable
// All and Disable All over the Mapped Hosts list (write the store). Each is one user action
// timed whole; its CPU time should stay under 150 ms at 100,000 and grow no faster than
// n log n to 400,000.

#include <benchmark/benchmark.h>

#include <QLineEdit>
#include <QTabWidget>

#include "UserStore.h"
#include "console/Console.h"
#include "console/HostListBox.h"
#include "core/App.h"
#include "core/prefs/HostEntry.h"

namespace {

void addSizes(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

void BM_Map(benchmark::State& state) {
    userstore::Program p(static_cast<int>(state.range(0)), userstore::kRealisticName);
    int i = 0;
    for (auto _ : state) {
        p.console->hostfield->setText(QStringLiteral("http://user@mapped%1.example:8080/").arg(i++));
        p.console->addressfield->setText(QStringLiteral("10.1.2.3"));
        p.console->ttlfield->setText(QStringLiteral("30"));
        p.console->mapbutton_Action();
    }
}

void BM_Block(benchmark::State& state) {
    userstore::Program p(static_cast<int>(state.range(0)), userstore::kRealisticName);
    int i = 0;
    for (auto _ : state) {
        p.console->hostfield->setText(QStringLiteral("blocked%1.example").arg(i++));
        p.console->blockbutton_Action();
    }
}

void BM_Remove(benchmark::State& state) {
    userstore::Program p(static_cast<int>(state.range(0)), userstore::kRealisticName);
    p.console->TabPanel1->setCurrentIndex(HostEntry::MappedHosts);
    for (auto _ : state) {
        state.PauseTiming();
        p.console->hostbox->setListIndex(p.console->hostbox->RowCount() / 2);
        state.ResumeTiming();
        p.console->Removebutton_Action();
    }
}

void BM_CheckBox(benchmark::State& state) {
    userstore::Program p(static_cast<int>(state.range(0)), userstore::kRealisticName);
    HostListModel* rows = p.console->hostbox->rows();
    const QModelIndex box = rows->index(rows->rowCount() / 2, rows->onColumn());
    bool on = false;
    for (auto _ : state) {
        rows->setData(box, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        on = !on;
    }
}

void BM_EnableAll(benchmark::State& state, bool on) {
    userstore::Program p(static_cast<int>(state.range(0)), userstore::kRealisticName);
    p.console->TabPanel1->setCurrentIndex(HostEntry::MappedHosts);
    for (auto _ : state) {
        state.PauseTiming();
        // The other button first, untimed, so every round changes every entry.
        on ? p.console->Disablebutton_Action() : p.console->Enablebutton_Action();
        state.ResumeTiming();
        on ? p.console->Enablebutton_Action() : p.console->Disablebutton_Action();
    }
    state.SetItemsProcessed(state.iterations() * p.console->hostbox->RowCount());
}

}  // namespace

BENCHMARK(BM_Map)->Apply(addSizes);
BENCHMARK(BM_Block)->Apply(addSizes);
BENCHMARK(BM_Remove)->Apply(addSizes);
BENCHMARK(BM_CheckBox)->Apply(addSizes);
BENCHMARK_CAPTURE(BM_EnableAll, EnableAll, true)->Apply(addSizes);
BENCHMARK_CAPTURE(BM_EnableAll, DisableAll, false)->Apply(addSizes);
