// Building the text of the system hosts file from a user's store (most entries mapped with
// a time to live), with names of a realistic length and of 200 characters, against writing
// the same bytes, ready already: plainly (opened, written, closed: the page cache's cost), and
// as Save writes "temp" (a new file, synced, renamed over the old one). The build counts
// everything the install does before its root command: the store file read, its key lines
// and their values, the block after the base file. The store was written since its load,
// as an edit writes it; BM_BuildHostsTextLookedUp times the same with a change in memory
// that the file lacks, so that every key is looked up in the store.

#include <benchmark/benchmark.h>

#include <QFile>
#include <ctime>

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
        // As after an edit, which writes the store: its file is then read again for the text.
        pref.WritePrefFile();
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

void BM_BuildHostsTextLookedUp(benchmark::State& state) {
    Store st(state);
    st.pref.SetPrefString(QStringLiteral("a setting never written"), QStringLiteral("x"));
    for (auto _ : state) benchmark::DoNotOptimize(HostsFiles::installText(st.s).constData());
}

void plainWrite(benchmark::State& state, const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        state.SkipWithError("write failed");
}

// The text built and written to a file, opened, written and closed.
void BM_HostsTextWritten(benchmark::State& state) {
    Store st(state);
    const QString path = st.profile.prefsPath(QStringLiteral("plain"));
    for (auto _ : state) plainWrite(state, path, HostsFiles::installText(st.s));
}

// The floor: the same bytes, known already, written the same way.
void BM_HostsPlainWrite(benchmark::State& state) {
    Store st(state);
    const QByteArray text = HostsFiles::installText(st.s);
    const QString path = st.profile.prefsPath(QStringLiteral("plain"));
    for (auto _ : state) plainWrite(state, path, text);
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * text.size());
}

// All of Save that is our own work: the text built and "temp" written safely.
void BM_SaveBeforeRootCommand(benchmark::State& state) {
    Store st(state);
    const QString temp = st.profile.prefsPath(QStringLiteral("temp"));
    for (auto _ : state) HostsFiles::writeWhole(temp, HostsFiles::installText(st.s));
}

// Save's floor: the same bytes, known already, written as Save writes "temp".
void BM_HostsSafeWrite(benchmark::State& state) {
    Store st(state);
    const QByteArray text = HostsFiles::installText(st.s);
    const QString temp = st.profile.prefsPath(QStringLiteral("temp"));
    for (auto _ : state) HostsFiles::writeWhole(temp, text);
}

// Both comparisons taken turn about in one loop, so that a machine's load falls on both sides
// alike: the text built and written against the same bytes written, plainly and as Save
// writes them. The counters are the ratios of the sums, wall clock and this thread's CPU.
void BM_HostsTextAgainstWrites(benchmark::State& state) {
    Store st(state);
    const QByteArray ready = HostsFiles::installText(st.s);
    const QString plain = st.profile.prefsPath(QStringLiteral("plain"));
    const QString temp = st.profile.prefsPath(QStringLiteral("temp"));
    struct Clock {
        double wall = 0, cpu = 0;
    };
    const auto now = [] {
        timespec w{}, c{};
        clock_gettime(CLOCK_MONOTONIC, &w);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
        return Clock{w.tv_sec * 1e3 + w.tv_nsec / 1e6, c.tv_sec * 1e3 + c.tv_nsec / 1e6};
    };
    Clock sums[4];  // plain write, text + plain write, safe write, text + safe write
    const auto timed = [&](Clock& sum, const auto& work) {
        const Clock start = now();
        work();
        const Clock end = now();
        sum.wall += end.wall - start.wall;
        sum.cpu += end.cpu - start.cpu;
    };
    for (auto _ : state) {
        timed(sums[0], [&] { plainWrite(state, plain, ready); });
        timed(sums[1], [&] { plainWrite(state, plain, HostsFiles::installText(st.s)); });
        timed(sums[2], [&] { HostsFiles::writeWhole(temp, ready); });
        timed(sums[3], [&] { HostsFiles::writeWhole(temp, HostsFiles::installText(st.s)); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = sums[0].wall / n;
    state.counters["plain_cpu_ms"] = sums[0].cpu / n;
    state.counters["safe_ms"] = sums[2].wall / n;
    state.counters["safe_cpu_ms"] = sums[2].cpu / n;
    state.counters["plain_ratio"] = sums[1].wall / sums[0].wall;
    state.counters["plain_ratio_cpu"] = sums[1].cpu / sums[0].cpu;
    state.counters["save_ratio"] = sums[3].wall / sums[2].wall;
    state.counters["save_ratio_cpu"] = sums[3].cpu / sums[2].cpu;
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
BENCHMARK(BM_BuildHostsTextLookedUp)->Apply(sizes);
BENCHMARK(BM_HostsTextWritten)->Apply(sizes);
BENCHMARK(BM_HostsPlainWrite)->Apply(sizes);
BENCHMARK(BM_SaveBeforeRootCommand)->Apply(sizes);
BENCHMARK(BM_HostsSafeWrite)->Apply(sizes);
BENCHMARK(BM_HostsTextAgainstWrites)->Apply(sizes)->Iterations(20);
