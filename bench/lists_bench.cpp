// The built-in lists: the first run's installs and write, Restore Ad Filters over the full
// store, Remove Ad Filters, and the cost per name of installing the ad-filter set into an
// empty store against a store that already holds 100,000 other entries.

#include <benchmark/benchmark.h>

#include <QFile>
#include <memory>

#include "core/prefs/PreferencesItem.h"
#include "lists/HostLists.h"
#include "support/TestProfile.h"

namespace {

constexpr int kAdFilterKeys = 3760;

// The four settings the first run stores after the installers.
void storeSettings(PreferencesItem& p) {
    p.SetPrefString(QStringLiteral("Version"), QStringLiteral("1700"));
    p.SetPrefString(QStringLiteral("Active"), QStringLiteral("true"));
    p.SetPrefString(QStringLiteral("inited"), QStringLiteral("true"));
    p.SetPrefString(QStringLiteral("consolecolor"), QStringLiteral("0"));
}

void fullStore(PreferencesItem& p) {
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    HostLists::initadfilters(p);
    HostLists::initsmutfilters(p);
    storeSettings(p);
    p.WritePrefFile();
}

void BM_FirstRunListsIntoStore(benchmark::State& state) {
    TestProfile profile;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(profile.prefsPath(QStringLiteral("Zolvar.dat")));
        state.ResumeTiming();
        PreferencesItem p;
        fullStore(p);
        if (p.Count() != 4099) state.SkipWithError("the first run should leave 4,099 entries");
    }
}

void BM_RestoreAdFilters(benchmark::State& state) {
    TestProfile profile;
    PreferencesItem p;
    fullStore(p);
    for (auto _ : state) HostLists::initadfilters(p);
}

void BM_RemoveAdFilters(benchmark::State& state) {
    TestProfile profile;
    PreferencesItem full;
    fullStore(full);
    for (auto _ : state) {
        state.PauseTiming();
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        state.ResumeTiming();
        HostLists::RemoveAdHosts(p);
        p.WritePrefFile();
        state.PauseTiming();
        full.WritePrefFile();  // put the full store back on disk for the next round
        state.ResumeTiming();
    }
}

// Installing the ad-filter set in memory, per key, into a store of state.range(0) other
// entries: the two sizes should cost about the same per key.
void BM_InstallAdSetPerKey(benchmark::State& state) {
    TestProfile profile;
    const int others = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<PreferencesItem>();
        for (int i = 0; i < others; ++i)
            p->SetPrefString(QStringLiteral("Host:user%1.example.org").arg(i), QStringLiteral("10.0.0.1:1:0:0"));
        state.ResumeTiming();
        p->SetPrefString(HostLists::kLocalhostKey, HostLists::kLocalhostValue);
        HostLists::coreAds(*p);
        HostLists::coreAds2(*p);
        HostLists::coreAdsUpdate(*p);
        HostLists::coreMalware(*p);
        benchmark::DoNotOptimize(p->Count());
        state.PauseTiming();
        p.reset();  // not part of the install
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAdFilterKeys);
}

}  // namespace

BENCHMARK(BM_FirstRunListsIntoStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreAdFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveAdFilters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstallAdSetPerKey)->Arg(0)->Unit(benchmark::kMillisecond);
// Building the large store takes far longer than the install it times, so few rounds.
BENCHMARK(BM_InstallAdSetPerKey)->Arg(100000)->Iterations(40)->Unit(benchmark::kMillisecond);
