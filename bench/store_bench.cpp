// The preference store at the size the first run gives (4,100 host entries) and at
// 100,000; and stores shaped like a user's at 100,000 and 400,000 entries, loaded and
// written against plain reads and writes of the same bytes. Each benchmark reports the cost per entry, so the two sizes
// compare directly. Loading is also timed for the shapes a hand-edited or hostile file may have, at 20,000 and 80,000
// entries: the cost per entry must not grow with the size for any of them.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <ctime>
#include <memory>
#include <string>

#include "UserStore.h"
#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/FileAttributes.h"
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

// Stores shaped like a user's: n host entries, nine in ten mapped with a time to live still
// to run (from today, by the clock in force) and the rest blocked, with names of realistic
// length or of 200 characters, behind the settings a start writes. Timed in CPU time against plain reads and writes of
// the very same bytes in the same run; the counters give the plain figures and the ratios.
QByteArray userStore(int n, bool longNames) {
    static const char* const words[] = {"cdn",   "static", "img",  "api",   "www",   "mail", "assets",
                                        "media", "shop",   "news", "video", "cloud", "data", "login",
                                        "edge",  "eu",     "us",   "store", "files", "app"};
    static const char* const tlds[] = {"com", "net", "org", "de", "io", "co.uk", "fr"};
    QByteArray out;
    out.reserve(qsizetype{n} * (longNames ? 232 : 64) + 256);
    out += "Version\n1700\nActive\ntrue\ninited\ntrue\nconsolecolor\n0\nfilterhost\n0.0.0.0\n";
    const qint64 today = HostEntry::rightnow();
    for (int i = 0; i < n; ++i) {
        QByteArray name = QByteArray(words[i % 20]) + QByteArray::number(i % 97) + '.' + words[(i / 20) % 20] + '-' +
                          words[(i / 400) % 20] + QByteArray::number(i) + '.' + tlds[i % 7];
        if (longNames) {
            while (name.size() < 200) name.prepend(QByteArray(words[(name.size() + i) % 20]) + '-');
            name = name.right(200);
        }
        out += "Host:" + name + '\n';
        if (i % 10 == 0)
            out += "Blocked:1:1\n";
        else
            out += "10." + QByteArray::number(i % 251) + '.' + QByteArray::number(i / 251 % 251) + '.' +
                   QByteArray::number(i % 13 + 1) + ":1:0:" + QByteArray::number(today + 1 + i % 30) + '\n';
    }
    return out;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A user's store file: those bytes with the attributes the program's writes give it.
void writeUserStore(const QString& path, const QByteArray& bytes) {
    writeBytes(path, bytes);
    platform::writeMacAttributes(path, {QStringLiteral("pref"), QStringLiteral("ZlVr"), true});
}

// A Preferences folder of its own, with the real clock.
struct UserProfile {
    UserProfile() {
        profile.profile().clock = std::make_shared<userstore::RealClock>();
        profile.apply();
    }
    TestProfile profile;
};

void ratios(benchmark::State& state, double own, const char* name, double plain) {
    state.counters[std::string(name) + "_ms"] = plain * 1000 / static_cast<double>(state.iterations());
    state.counters[std::string("x_") + name] = own / plain;
}

void BM_UserStoreLoad(benchmark::State& state) {
    UserProfile profile;
    const int n = static_cast<int>(state.range(0));
    const QString path = platform::preferencesFile(QStringLiteral("Zolvar.dat"));
    writeUserStore(path, userStore(n, state.range(1) != 0));
    double own = 0, bytesOnly = 0, lines = 0;
    for (auto _ : state) {
        const double t0 = cpuSeconds();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        benchmark::DoNotOptimize(bytes.data());
        const double t1 = cpuSeconds();
        // A plain Qt program's read of the same store: its text, split into lines.
        QFile g(path);
        g.open(QIODevice::ReadOnly);
        QStringList split = QString::fromUtf8(g.readAll()).split(QLatin1Char('\n'));
        benchmark::DoNotOptimize(split.size());
        const double t2 = cpuSeconds();
        auto p = std::make_unique<PreferencesItem>();
        p->InitPrefFile(QStringLiteral("Zolvar.dat"));
        benchmark::DoNotOptimize(p->Count());
        const double t3 = cpuSeconds();
        state.SetIterationTime(t3 - t2);
        bytesOnly += t1 - t0;
        lines += t2 - t1;
        own += t3 - t2;
        p.reset();  // tearing down is not loading
        split = QStringList();
    }
    ratios(state, own, "plain_read", bytesOnly);
    ratios(state, own, "plain_lines", lines);
    state.SetLabel(state.range(1) ? "200-character names" : "realistic names");
}

// The store's write against plain writes of the very bytes it writes. Untouched since its
// load, or after every host entry's value changed as Enable All changes them (each one's
// enabled flag, in store order): then each round changes them all again, untimed, and times
// the write that follows, and also the next write after one more entry changed (an On box
// clicked after Enable All), counted as x_next_write.
void userStoreWrite(benchmark::State& state, bool allChanged) {
    UserProfile profile;
    const int n = static_cast<int>(state.range(0));
    const QString store = platform::preferencesFile(QStringLiteral("Zolvar.dat"));
    const QByteArray loaded = userStore(n, state.range(1) != 0);
    writeUserStore(store, loaded);
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    QStringList hosts;
    p.ForEachEntry([&](const QString& name, const QString&) {
        if (name.startsWith(QLatin1String("Host:"))) hosts << name;
    });
    const auto flip = [](const QString& old) {
        QString v = old;
        const qsizetype flag = v.indexOf(QLatin1Char(':')) + 1;
        v[flag] = v[flag] == QLatin1Char('1') ? QLatin1Char('0') : QLatin1Char('1');
        return v;
    };
    const auto changeAll = [&] {
        size_t cursor = 0;
        for (const QString& name : hosts) p.UpdatePrefStringNear(name, cursor, flip);
    };
    if (allChanged) changeAll();
    p.WritePrefFile();
    QFile written(store);
    written.open(QIODevice::ReadOnly);
    const QByteArray bytes = written.readAll();
    if (!allChanged && bytes != loaded) state.SkipWithError("the store's write changed the file's bytes");
    const QByteArray plain = QFile::encodeName(platform::preferencesFile(QStringLiteral("plain.dat")));
    const QByteArray fresh = plain + ".new";
    double own = 0, plainWrite = 0, plainSynced = 0, next = 0;
    // The same bytes into a new file renamed over the old one, as the store does; then the
    // same made durable as the store's own write is.
    const auto plainReplace = [&](bool sync) {
        const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t w = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (w <= 0) break;
            done += w;
        }
        if (sync) ::fsync(fd);
        ::close(fd);
        ::rename(fresh.constData(), plain.constData());
    };
    size_t clicked = 0;
    for (auto _ : state) {
        if (allChanged) changeAll();
        const double t0 = cpuSeconds();
        plainReplace(false);
        const double t1 = cpuSeconds();
        plainReplace(true);
        const double t2 = cpuSeconds();
        p.WritePrefFile();
        const double t3 = cpuSeconds();
        state.SetIterationTime(t3 - t2);
        plainWrite += t1 - t0;
        plainSynced += t2 - t1;
        own += t3 - t2;
        if (allChanged) {
            size_t cursor = 0;
            p.UpdatePrefStringNear(hosts[static_cast<qsizetype>(clicked++ * 7919 % hosts.size())], cursor, flip);
            const double t4 = cpuSeconds();
            p.WritePrefFile();
            next += cpuSeconds() - t4;
        }
    }
    ratios(state, own, "plain_write", plainWrite);
    ratios(state, own, "plain_synced", plainSynced);
    if (allChanged) state.counters["x_next_write"] = next / plainWrite;
    state.SetLabel(state.range(1) ? "200-character names" : "realistic names");
}
void BM_UserStoreWrite(benchmark::State& state) { userStoreWrite(state, false); }
void BM_UserStoreWriteAfterEnableAll(benchmark::State& state) { userStoreWrite(state, true); }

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
// User-shaped stores of 100,000 and 400,000 entries, realistic and 200-character names.
void userStoreSizes(benchmark::internal::Benchmark* b) {
    b->ArgsProduct({{100000, 400000}, {0, 1}})
        ->UseManualTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_UserStoreLoad)->Apply(userStoreSizes);
BENCHMARK(BM_UserStoreWrite)->Apply(userStoreSizes);
BENCHMARK(BM_UserStoreWriteAfterEnableAll)->Apply(userStoreSizes);
