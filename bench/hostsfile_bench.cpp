// Building the text of the system hosts file from the store, against one plain write of the
// same bytes: for the 4,100-entry store of the first run and for 100,000 entries. The build
// counts everything the install does before its root command: the key lines read from the
// store file, one lookup per key, the block, the base file, and "temp" written.

#include <benchmark/benchmark.h>

#include <QFile>

#include "core/prefs/PreferencesItem.h"
#include "hostsfile/HostsFiles.h"
#include "lists/HostLists.h"
#include "support/TestProfile.h"

namespace {

// 0: the first run's store (built-in lists); otherwise that many entries, one in ten mapped.
void makeStore(PreferencesItem& p, int n) {
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    if (n == 0) {
        HostLists::initadfilters(p);
        HostLists::initsmutfilters(p);
    }
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Host:host%1.example-ads%2.com").arg(i).arg(i % 97);
        p.SetPrefString(name, i % 10 == 0 ? QStringLiteral("10.%1.%2.1:1:0:0").arg(i / 256 % 256).arg(i % 256)
                                          : QStringLiteral("Blocked:1:2"));
    }
    p.WritePrefFile();
}

HostsFiles::Settings settingsFor(const PreferencesItem& p) {
    HostsFiles::Settings s;
    s.pref = &p;
    s.filterhost = QStringLiteral("0.0.0.0");
    s.today = 45000;
    s.now = QDateTime(QDate(2026, 6, 1), QTime(9, 30));
    s.systemVersion = 101406;
    return s;
}

// The hosts text in memory: key lines read from the store file, one lookup per key, the
// block after the base file.
void BM_BuildHostsText(benchmark::State& state) {
    TestProfile profile;
    PreferencesItem p;
    makeStore(p, static_cast<int>(state.range(0)));
    const HostsFiles::Settings s = settingsFor(p);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text = HostsFiles::installText(s);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["keys"] = static_cast<double>(p.Count());
    state.SetBytesProcessed(state.iterations() * bytes);
}

// All of Save that is our own work: the text built and "temp" written safely (a new file
// renamed into place, synced).
void BM_SaveBeforeRootCommand(benchmark::State& state) {
    TestProfile profile;
    PreferencesItem p;
    makeStore(p, static_cast<int>(state.range(0)));
    const HostsFiles::Settings s = settingsFor(p);
    const QString temp = profile.prefsPath(QStringLiteral("temp"));
    for (auto _ : state) HostsFiles::writeWhole(temp, HostsFiles::installText(s));
}

// The floor: the same bytes written to a file once, opened, written and closed.
void BM_HostsPlainWrite(benchmark::State& state) {
    TestProfile profile;
    PreferencesItem p;
    makeStore(p, static_cast<int>(state.range(0)));
    const QByteArray text = HostsFiles::installText(settingsFor(p));
    const QString path = profile.prefsPath(QStringLiteral("plain"));
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            state.SkipWithError("write failed");
        f.close();
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

}  // namespace

BENCHMARK(BM_BuildHostsText)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostsPlainWrite)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBeforeRootCommand)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);
