// Building the text of the system hosts file from a user's store (most entries mapped with
// a time to live), with names of a realistic length and of 200 characters, against a plain
// write of the same bytes. The build counts everything the install does before its root
// command: the key lines read from the store file, one lookup per key, the block after the
// base file; "Save" adds "temp" written safely.

#include <benchmark/benchmark.h>

#include <QFile>

#include "UserStore.h"
#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"
#include "hostsfile/HostsFiles.h"
#include "support/TestProfile.h"

namespace {

struct Store {
    explicit Store(const benchmark::State& state) {
        profile.profile().clock = std::make_shared<userstore::RealClock>();
        profile.apply();
        userstore::write(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
        pref.InitPrefFile(QStringLiteral("Zolvar.dat"));
        s.pref = &pref;
        s.filterhost = QStringLiteral("0.0.0.0");
        s.today = HostEntry::rightnow();
        s.now = platform::now();
        s.systemVersion = 101406;
    }
    TestProfile profile;
    PreferencesItem pref;
    HostsFiles::Settings s;
};

// The hosts text in memory.
void BM_BuildHostsText(benchmark::State& state) {
    Store st(state);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray text = HostsFiles::installText(st.s);
        bytes = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The text built and written to a file, opened, written and closed.
void BM_HostsTextWritten(benchmark::State& state) {
    Store st(state);
    const QString path = st.profile.prefsPath(QStringLiteral("plain"));
    for (auto _ : state) {
        const QByteArray text = HostsFiles::installText(st.s);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            state.SkipWithError("write failed");
    }
}

// The floor: the same bytes, known already, written the same way.
void BM_HostsPlainWrite(benchmark::State& state) {
    Store st(state);
    const QByteArray text = HostsFiles::installText(st.s);
    const QString path = st.profile.prefsPath(QStringLiteral("plain"));
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
            state.SkipWithError("write failed");
    }
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

// All of Save that is our own work: the text built and "temp" written safely.
void BM_SaveBeforeRootCommand(benchmark::State& state) {
    Store st(state);
    const QString temp = st.profile.prefsPath(QStringLiteral("temp"));
    for (auto _ : state) HostsFiles::writeWhole(temp, HostsFiles::installText(st.s));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({100000, userstore::kRealisticName})
        ->Args({400000, userstore::kRealisticName})
        ->Args({20000, userstore::kLongName})
        ->Args({80000, userstore::kLongName})
        ->Args({100000, userstore::kLongName})
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_BuildHostsText)->Apply(sizes);
BENCHMARK(BM_HostsTextWritten)->Apply(sizes);
BENCHMARK(BM_HostsPlainWrite)->Apply(sizes);
BENCHMARK(BM_SaveBeforeRootCommand)->Apply(sizes);
