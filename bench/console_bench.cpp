// The main window's lists over a user's store (4,100, 100,000 and 400,000 entries, the real
// clock): refreshlists, both the whole rebuild of the three lists from the store file and
// the refresh after a command that changed a few entries, against only filling the same
// rows, already sorted, into the same lists; and the hourly refresh, whose
// time on the main thread (wall clock) is what the user waits for if it falls on a click,
// with and without the lists worked out again.
// A first run on an empty Preferences folder is timed as well.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <ctime>

#include "UserStore.h"
#include "console/Console.h"
#include "console/HostListBox.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "platform/Desktop.h"
#include "support/TestProfile.h"

namespace {

void BM_FirstRunUpToFilledWindow(benchmark::State& state) {
    platform::setDesktop(std::make_shared<userstore::SilentUi>());
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<TestProfile>();
        auto app = std::make_unique<ZolvarApp>();
        state.ResumeTiming();
        app->firstrun();  // installs the lists, writes the store, makes the window and fills it
        benchmark::DoNotOptimize(Console::existing());
        state.PauseTiming();
        app.reset();
        profile.reset();
        state.ResumeTiming();
    }
    platform::setDesktop(nullptr);
}

// The whole rebuild, from the store file: the store holds a change the file lacks, so that
// the rows cannot be worked out from the rows shown (as at start, or after a failed write).
void BM_Refreshlists(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    userstore::Program p(n, static_cast<int>(state.range(1)));
    PreferencesItem& pref = *App::instance()->pref;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pref.SetPrefString(QStringLiteral("Version"), QString::number(1700 + round++ % 2));
        state.ResumeTiming();
        p.console->refreshlists();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// refreshlists after a command changed a few entries and wrote the store, as a Special
// command does: every other round four names are blocked (two of them new, two mapped
// before), then put back.
void BM_RefreshlistsAfterCommand(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int nameLength = static_cast<int>(state.range(1));
    userstore::Program p(n, nameLength);
    PreferencesItem& pref = *App::instance()->pref;
    const QString blocked = QStringLiteral("Blocked:1:1");
    const QString mapped[2] = {
        pref.GetPrefString(QStringLiteral("Host:") + userstore::hostName(11, nameLength), {}),
        pref.GetPrefString(QStringLiteral("Host:") + userstore::hostName(n / 2 + 1, nameLength), {})};
    const QString keys[4] = {QStringLiteral("Host:") + userstore::hostName(11, nameLength),
                             QStringLiteral("Host:") + userstore::hostName(n / 2 + 1, nameLength),
                             QStringLiteral("Host:new-a.example.com"), QStringLiteral("Host:zz-new-b.example.net")};
    bool block = true;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 4; ++k) {
            if (block)
                pref.SetPrefString(keys[k], blocked);
            else if (k < 2)
                pref.SetPrefString(keys[k], mapped[k]);
            else
                pref.DeletePref(keys[k]);
        }
        pref.WritePrefFile();
        block = !block;
        state.ResumeTiming();
        p.console->refreshlists();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Only the filling: the rows a rebuild gives, sorted already, handed to the three lists.
void BM_FillListsOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    userstore::Program p(n, static_cast<int>(state.range(1)));
    HostListBox* boxes[] = {p.console->hostbox, p.console->filterbox, p.console->adbox};
    std::vector<HostRow> rows[3];
    for (int b = 0; b < 3; ++b)
        for (int r = 0; r < boxes[b]->RowCount(); ++r) rows[b].push_back(boxes[b]->rows()->row(r));
    for (auto _ : state)
        for (int b = 0; b < 3; ++b) boxes[b]->setRows(rows[b], true);
    state.SetItemsProcessed(state.iterations() * n);
}

// One hourly refresh, from the timer's call until the lists are shown and the hosts file is
// installed (its text built on another thread, the root command one that does nothing): the
// longest single hold of the main thread, the timer's own call, and the hold in which the
// install ran (the text's "temp" written and the root command), in milliseconds.
// The longest hold is also counted in the main thread's own CPU time, which a loaded machine
// does not stretch by running other threads meanwhile.
struct Holds {
    double longest = 0, timer = 0, install = 0, longestCpu = 0;
};

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void hourlyRefresh(Console& console, Holds& holds) {
    QElapsedTimer hold;
    hold.start();
    double cpu = threadCpuMs();
    console.TimerTTL_Action();
    holds.timer = std::max(holds.timer, hold.nsecsElapsed() / 1e6);
    holds.longest = std::max(holds.longest, holds.timer);
    holds.longestCpu = std::max(holds.longestCpu, threadCpuMs() - cpu);
    while (console.refreshPending() || console.installPending()) {
        const bool installing = console.installPending();
        hold.restart();
        cpu = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double ms = hold.nsecsElapsed() / 1e6;
        holds.longest = std::max(holds.longest, ms);
        holds.longestCpu = std::max(holds.longestCpu, threadCpuMs() - cpu);
        if (installing && !console.installPending()) holds.install = std::max(holds.install, ms);
    }
}

void countHolds(benchmark::State& state, const Holds& holds) {
    state.counters["longest_hold_ms"] = holds.longest;
    state.counters["timer_hold_ms"] = holds.timer;
    state.counters["install_hold_ms"] = holds.install;
    state.counters["longest_hold_cpu_ms"] = holds.longestCpu;
}

// The hourly refresh when the lists show the store already: the selection cleared and the
// hosts file rewritten. Real time is the main thread's, to the install done.
void BM_HourlyRefresh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    userstore::Program p(n, static_cast<int>(state.range(1)));
    Holds holds;
    for (auto _ : state) hourlyRefresh(*p.console, holds);
    countHolds(state, holds);
    state.SetItemsProcessed(state.iterations() * n);
}

// The hourly refresh when the lists must be worked out again (a new day, or a change to the
// store they do not show): the longest single hold of the main thread, from the timer's call
// to the rows shown and the hosts file installed, against the whole time until they are.
void BM_HourlyRefreshRebuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    userstore::Program p(n, static_cast<int>(state.range(1)));
    PreferencesItem& pref = *App::instance()->pref;
    Holds holds;
    for (auto _ : state) {
        state.PauseTiming();
        pref.SetPrefString(QStringLiteral("Version"), pref.GetPrefString(QStringLiteral("Version"), QString()));
        state.ResumeTiming();
        hourlyRefresh(*p.console, holds);
    }
    countHolds(state, holds);
    state.SetItemsProcessed(state.iterations() * n);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({4100, userstore::kRealisticName})
        ->Args({100000, userstore::kRealisticName})
        ->Args({400000, userstore::kRealisticName})
        ->Args({100000, userstore::kLongName})
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_FirstRunUpToFilledWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refreshlists)->Apply(sizes);
BENCHMARK(BM_RefreshlistsAfterCommand)->Apply(sizes);
BENCHMARK(BM_FillListsOnly)->Apply(sizes);
BENCHMARK(BM_HourlyRefreshRebuild)
    ->Args({100000, userstore::kRealisticName})
    ->Args({400000, userstore::kRealisticName})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_HourlyRefresh)
    ->Args({100000, userstore::kRealisticName})
    ->Args({400000, userstore::kRealisticName})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
