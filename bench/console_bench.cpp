// The main window's lists: a first run on an empty Preferences folder, refreshlists over the
// first-run store size (4,100 entries) and at 100,000, and, to compare with, only filling
// the same rows into the three list widgets. Items are host entries, so sizes compare.
// The main window coming up after the login (made, its lists filled, shown and painted)
// is what the user waits for at every start.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QCoreApplication>
#include <QFile>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "core/App.h"
#include "core/prefs/HostEntry.h"
#include "platform/Desktop.h"
#include "support/TestProfile.h"

namespace {

// The first run's mix: mostly ad filters, a block list, a few mapped hosts.
int listOf(int i, int n) {
    if (i < n * 3759 / 4100) return 2;
    if (i < n - 5) return 1;
    return 0;
}

QString hostName(int i) { return QStringLiteral("host%1.example-ads%2.com").arg((i * 7919) % 1000003).arg(i % 97); }

QString valueOf(int i, int n, qint64 today) {
    switch (listOf(i, n)) {
    case 2: return QStringLiteral("Blocked:1:2");
    case 1: return QStringLiteral("Blocked:1:1");
    default: return QStringLiteral("10.0.0.%1:1:0:%2").arg(i % 250).arg(i % 2 ? today + 10 : 0);
    }
}

class QuietUi : public platform::Desktop {
public:
    void message(const QString&) override {}
    void beep() override {}
};

// A started program over a store of n host entries, its main window open unless told.
struct Started {
    explicit Started(int n, bool withWindow = true) {
        platform::setDesktop(std::make_shared<QuietUi>());
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        p.SetPrefBoolean(QStringLiteral("inited"), true);
        p.SetPrefNumber(QStringLiteral("Version"), 1700);
        const qint64 today = HostEntry::rightnow();
        for (int i = 0; i < n; ++i) p.SetPrefString(QStringLiteral("Host:") + hostName(i), valueOf(i, n, today));
        p.WritePrefFile();
        app.firstrun();
        if (withWindow) console = &Console::instance();
    }
    ~Started() { platform::setDesktop(nullptr); }
    TestProfile profile;
    App app;
    Console* console = nullptr;
};

void BM_FirstRunUpToFilledWindow(benchmark::State& state) {
    platform::setDesktop(std::make_shared<QuietUi>());
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<TestProfile>();
        auto app = std::make_unique<App>();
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

void BM_Refreshlists(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Started s(n);
    for (auto _ : state) s.console->refreshlists();
    state.SetItemsProcessed(state.iterations() * n);
}

// Only the filling: the same rows, already known, handed to the three lists.
void BM_FillListsOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Started s(n);
    std::vector<HostRow> rows[3];
    for (int i = 0; i < n; ++i) rows[listOf(i, n)].push_back({hostName(i), QStringLiteral("Never"), true});
    for (auto _ : state) {
        s.console->hostbox->setRows(rows[0]);
        s.console->filterbox->setRows(rows[1]);
        s.console->adbox->setRows(rows[2]);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// From the end of the login to the main window on screen with its lists.
void BM_MainWindowUp(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Started s(n, false);
    for (auto _ : state) {
        Console::instance().Show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(Console::existing()->hostbox->RowCount());
        state.PauseTiming();
        delete Console::existing();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_MainWindowUp)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRunUpToFilledWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refreshlists)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillListsOnly)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
