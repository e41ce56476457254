// Editing in the main window over a user's store of 100,000 and 400,000 entries (most of
// them mapped with a time to live, the real clock), from the state a user leaves: earlier
// edits made (names mapped, Enable All over Mapped Hosts, a name blocked, a box clicked), so
// that the rows are no longer those of a fresh start. Each action is one click timed whole,
// the events it posts (the lists' layout, the window's paint) processed: Map, Block and
// Remove, a click on an On box, Enable All and Disable All over the Mapped Hosts list, and
// the first Map after Enable All or Disable All.
//
// Targets, in one run: every edit under 150 ms of the process's CPU at 100,000 and within
// n log n to 400,000: its "nlogn_ns" counter (CPU over n log2 n) at 400,000 no more than at
// 100,000, give or take the noise of a loaded machine. The times are the process's CPU (all
// of its threads) from the click to the last posted event handled.
//
// Checked against the running program (bench/README): the first Map after Enable All, Map
// and Enable All at 100,000 and 400,000 measured in the program under Xvfb agree with these
// figures within the spread of the runs.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <cmath>
#include <ctime>

#include "UserStore.h"
#include "console/Console.h"
#include "console/HostListBox.h"
#include "core/App.h"
#include "core/prefs/HostEntry.h"

namespace {

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What the event loop does after a click before the window waits again: every event the
// click posted, the deferred deletes and the paint among them.
void settle() {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// A name and an address typed, a time to live of 30 days, then Map.
void mapNew(Console& c, const QString& host) {
    c.hostfield->setText(host);
    c.addressfield->setText(QStringLiteral("10.1.2.3"));
    c.ttlfield->setText(QStringLiteral("30"));
    c.mapbutton_Action();
}

// A started program in the state a user leaves after some editing.
struct EditedProgram {
    explicit EditedProgram(int n) : p(n, userstore::kRealisticName) {
        settle();
        Console& c = *p.console;
        map(QStringLiteral("earlier-mapped.example"));
        c.TabPanel1->setCurrentIndex(HostEntry::MappedHosts);
        c.Enablebutton_Action();
        settle();
        map(QStringLiteral("later-mapped.example"));
        c.hostfield->setText(QStringLiteral("earlier-blocked.example"));
        c.blockbutton_Action();
        settle();
        HostListModel* rows = c.hostbox->rows();
        rows->userChecks = true;
        const QModelIndex box = rows->index(rows->rowCount() / 3, rows->onColumn());
        rows->setData(box, rows->row(box.row()).on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        settle();
    }
    void map(const QString& name) {
        mapNew(*p.console, name);
        settle();
    }
    userstore::Program p;
};

// Times one action and the events it posts; adds its CPU seconds to total.
template <typename F>
void timed(benchmark::State& state, double& total, F&& action) {
    const double t0 = processCpuSeconds();
    action();
    settle();
    const double cpu = processCpuSeconds() - t0;
    total += cpu;
    state.SetIterationTime(cpu);
}

void report(benchmark::State& state, double total) {
    const double n = static_cast<double>(state.range(0));
    const double each = total / static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = each * 1e3;
    state.counters["nlogn_ns"] = each * 1e9 / (n * std::log2(n));
}

void addSizes(benchmark::internal::Benchmark* b) {
    b->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond)->UseManualTime();
}

void BM_Map(benchmark::State& state) {
    EditedProgram e(static_cast<int>(state.range(0)));
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        Console& c = *e.p.console;
        timed(state, total, [&] { mapNew(c, QStringLiteral("http://user@mapped%1.example:8080/").arg(i++)); });
    }
    report(state, total);
}

void BM_Block(benchmark::State& state) {
    EditedProgram e(static_cast<int>(state.range(0)));
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        Console& c = *e.p.console;
        timed(state, total, [&] {
            c.hostfield->setText(QStringLiteral("blocked%1.example").arg(i++));
            c.blockbutton_Action();
        });
    }
    report(state, total);
}

void BM_Remove(benchmark::State& state) {
    EditedProgram e(static_cast<int>(state.range(0)));
    Console& c = *e.p.console;
    c.TabPanel1->setCurrentIndex(HostEntry::MappedHosts);
    double total = 0;
    for (auto _ : state) {
        c.hostbox->setListIndex(c.hostbox->RowCount() / 2);
        settle();
        timed(state, total, [&] { c.Removebutton_Action(); });
    }
    report(state, total);
}

void BM_CheckBox(benchmark::State& state) {
    EditedProgram e(static_cast<int>(state.range(0)));
    HostListModel* rows = e.p.console->hostbox->rows();
    const QModelIndex box = rows->index(rows->rowCount() / 2, rows->onColumn());
    bool on = false;
    double total = 0;
    for (auto _ : state) {
        timed(state, total, [&] { rows->setData(box, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole); });
        on = !on;
    }
    report(state, total);
}

void BM_EnableAll(benchmark::State& state, bool on) {
    EditedProgram e(static_cast<int>(state.range(0)));
    Console& c = *e.p.console;
    double total = 0;
    for (auto _ : state) {
        // The other button first, untimed, so every round changes every entry.
        on ? c.Disablebutton_Action() : c.Enablebutton_Action();
        settle();
        timed(state, total, [&] { on ? c.Enablebutton_Action() : c.Disablebutton_Action(); });
    }
    report(state, total);
    state.SetItemsProcessed(state.iterations() * c.hostbox->RowCount());
}

// The first Map after Enable All (or Disable All): the button clicked untimed, then a new
// name mapped, timed.
void BM_FirstMapAfter(benchmark::State& state, bool enable) {
    EditedProgram e(static_cast<int>(state.range(0)));
    Console& c = *e.p.console;
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        c.TabPanel1->setCurrentIndex(HostEntry::MappedHosts);
        enable ? c.Enablebutton_Action() : c.Disablebutton_Action();
        settle();
        timed(state, total, [&] { mapNew(c, QStringLiteral("first-after%1.example").arg(i++)); });
    }
    report(state, total);
}

}  // namespace

BENCHMARK(BM_Map)->Apply(addSizes);
BENCHMARK(BM_Block)->Apply(addSizes);
BENCHMARK(BM_Remove)->Apply(addSizes);
BENCHMARK(BM_CheckBox)->Apply(addSizes);
BENCHMARK_CAPTURE(BM_EnableAll, EnableAll, true)->Apply(addSizes);
BENCHMARK_CAPTURE(BM_EnableAll, DisableAll, false)->Apply(addSizes);
BENCHMARK_CAPTURE(BM_FirstMapAfter, EnableAll, true)->Apply(addSizes)->Iterations(5);
BENCHMARK_CAPTURE(BM_FirstMapAfter, DisableAll, false)->Apply(addSizes)->Iterations(5);
