// The preference store at the size the first run gives (4,100 host entries) and at
// 100,000. Each benchmark reports the cost per entry, so the two sizes compare directly.
// Loading is also timed for the shapes a hand-edited or hostile file may have, at 20,000
// and 80,000 entries: the cost per entry must not grow with the size for any of them.

#include <benchmark/benchmark.h>

#include <QFile>
#include <unistd.h>

#include <memory>

#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/Profile.h"
#include "support/TestProfile.h"

namespace {

constexpr int kBatch = 3760;

QString hostName(int i) { return QStringLiteral("host%1.example-ads%2.com").arg(i).arg(i % 97); }

// A store file holding n host entries.
void makeStore(const TestProfile& profile, int n) {
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    for (int i = 0; i < n; ++i) p.SetPrefString(QStringLiteral("Host:") + hostName(i), QStringLiteral("Blocked:1:2"));
    p.WritePrefFile();
    (void)profile;
}

void BM_Load(benchmark::State& state) {
    TestProfile profile;
    const int n = static_cast<int>(state.range(0));
    makeStore(profile, n);
    for (auto _ : state) {
        auto p = std::make_unique<PreferencesItem>();
        p->InitPrefFile(QStringLiteral("Zolvar.dat"));
        benchmark::DoNotOptimize(p->Count());
        state.PauseTiming();
        p.reset();  // tearing the store down is not loading it
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The shapes of a store file: every name its own, one name repeated, nothing but blank
// lines, and one name in ever other letter cases. Only the first is what the setters make.
enum Shape { Distinct, Repeated, BlankLines, CaseVariants };

QByteArray shapedStore(Shape shape, int n) {
    QByteArray bytes;
    bytes.reserve(qsizetype{n} * 40);
    const QByteArray base = "host:www.example-ads.com";
    for (int i = 0; i < n; ++i) {
        switch (shape) {
        case Distinct: bytes += "Host:" + hostName(i).toUtf8() + "\nBlocked:1:2\n"; break;
        case Repeated: bytes += "Host:a.example.com\nBlocked:1:1\n"; break;
        case BlankLines: bytes += "\n\n"; break;
        case CaseVariants: {
            QByteArray name = base;
            for (int k = 0; k < 20; ++k)
                if ((i >> k) & 1) name[k] = static_cast<char>(QChar::toUpper(static_cast<char32_t>(name[k])));
            bytes += name + "\nBlocked:1:2\n";
            break;
        }
        }
    }
    return bytes;
}

void BM_LoadShape(benchmark::State& state) {
    TestProfile profile;
    const auto shape = static_cast<Shape>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    {
        QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
        f.open(QIODevice::WriteOnly);
        f.write(shapedStore(shape, n));
    }
    for (auto _ : state) {
        auto p = std::make_unique<PreferencesItem>();
        p->InitPrefFile(QStringLiteral("Zolvar.dat"));
        benchmark::DoNotOptimize(p->Count());
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
    static const char* const names[] = {"distinct", "repeated", "blank-lines", "case-variants"};
    state.SetLabel(names[shape]);
}

void BM_Write(benchmark::State& state) {
    TestProfile profile;
    const int n = static_cast<int>(state.range(0));
    makeStore(profile, n);
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    for (auto _ : state) p.WritePrefFile();
    state.SetItemsProcessed(state.iterations() * n);
}

// The same bytes written with one plain file write, to compare WritePrefFile against;
// with sync, the same write made durable as the store's own is.
void plainWrite(benchmark::State& state, bool sync) {
    TestProfile profile;
    const int n = static_cast<int>(state.range(0));
    makeStore(profile, n);
    QFile in(profile.prefsPath(QStringLiteral("Zolvar.dat")));
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    const QString out = profile.prefsPath(QStringLiteral("plain.dat"));
    for (auto _ : state) {
        QFile f(out);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.flush();
        if (sync) ::fdatasync(f.handle());
        f.close();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
void BM_PlainWrite(benchmark::State& state) { plainWrite(state, false); }
void BM_PlainWriteSynced(benchmark::State& state) { plainWrite(state, true); }

// Runs op over a batch of names on a freshly loaded store of n entries, timing only op:
// loading the store and tearing it down again are not what is measured.
template <typename Op>
void timeBatch(benchmark::State& state, const QStringList& names, Op op) {
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<PreferencesItem>();
        store->InitPrefFile(QStringLiteral("Zolvar.dat"));
        state.ResumeTiming();
        for (const QString& name : names) op(*store, name);
        benchmark::DoNotOptimize(store->Count());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * names.size());
}

void BM_UpsertNew(benchmark::State& state) {
    TestProfile profile;
    makeStore(profile, static_cast<int>(state.range(0)));
    QStringList names;
    for (int i = 0; i < kBatch; ++i) names << QStringLiteral("Host:new") + hostName(i);
    const QString value = QStringLiteral("Blocked:1:2");
    timeBatch(state, names, [&](PreferencesItem& p, const QString& name) { p.SetPrefString(name, value); });
}

void BM_Delete(benchmark::State& state) {
    TestProfile profile;
    makeStore(profile, static_cast<int>(state.range(0)));
    // A block of names stored together, as a built-in list is installed and removed.
    QStringList names;
    for (int i = 0; i < kBatch; ++i) names << QStringLiteral("Host:") + hostName(i);
    timeBatch(state, names, [](PreferencesItem& p, const QString& name) { p.DeletePref(name); });
}

// Every host key of the file on disk with its value from the store, as the list view
// and the hosts-file builders read them.
void BM_EnumerateKeys(benchmark::State& state) {
    TestProfile profile;
    const int n = static_cast<int>(state.range(0));
    makeStore(profile, n);
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    for (auto _ : state) {
        qsizetype total = 0;
        for (const QString& key : HostEntry::enumerateKeys(p.prefFile))
            total += p.GetPrefString(key, HostEntry::kUnmappedDefault).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_Load)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadShape)
    ->ArgsProduct({{Distinct, Repeated, BlankLines, CaseVariants}, {20000, 80000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteSynced)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpsertNew)->Arg(4100)->Arg(100000)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete)->Arg(4100)->Arg(100000)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateKeys)->Arg(4100)->Arg(100000)->Unit(benchmark::kMillisecond);
