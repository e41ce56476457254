// Start-up and quit as the user meets them, each in a program of its own so that Qt's own
// start and the process's end count: start to main window (Qt started, the store loaded,
// the login answered at once, the lists filled, the window shown and painted) against a
// plain Qt program that reads the same store and fills a table with it (each alone, and
// the two taken turn about for their ratio); and quit at
// 400,000 entries (the window's bounds, the store and the hosts file saved, the process
// ended), counted from the close of the main window. The times are the child's CPU time.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLockFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "UserStore.h"
#include "console/Console.h"
#include "core/App.h"
#include "core/Guard.h"
#include "core/prefs/PreferencesItem.h"
#include "hostsfile/HostsFiles.h"
#include "platform/Desktop.h"
#include "support/TestProfile.h"

namespace {

double cpuSeconds(const rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ownCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// The plain program's table: host names and values, nothing more.
class PlainModel : public QAbstractTableModel {
public:
    std::vector<std::pair<QString, QString>> rows;
    int rowCount(const QModelIndex& = QModelIndex()) const override { return static_cast<int>(rows.size()); }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const auto& r = rows[static_cast<size_t>(i.row())];
        return i.column() == 0 ? r.first : r.second;
    }
};

platform::Profile childProfile(const QString& folder) {
    platform::Profile p = platform::linuxProfile();
    p.preferencesFolder = folder + QStringLiteral("/Preferences");
    p.hostsFile = folder + QStringLiteral("/hosts");
    p.homeFolder = folder + QStringLiteral("/home");
    p.power = std::make_shared<RecordingPower>();
    p.clock = std::make_shared<userstore::RealClock>();
    return p;
}

// The plain reference: reads the store, keeps the host entries, sorts them by name and
// shows them in a table.
int plainChild(int argc, char** argv, const QString& folder) {
    QApplication qapp(argc, argv);
    QFile f(folder + QStringLiteral("/Preferences/Zolvar.dat"));
    if (!f.open(QIODevice::ReadOnly)) return 2;
    const QByteArray bytes = f.readAll();
    auto* model = new PlainModel;
    QString name;
    bool haveName = false;
    PreferencesItem::ForEachLine(bytes, [&](const char* d, qsizetype n) {
        const QString line = QString::fromUtf8(d, n);
        if (!haveName) {
            name = line;
        } else if (name.startsWith(QLatin1String("Host:"))) {
            model->rows.emplace_back(name.mid(5), line);
        }
        haveName = !haveName;
    });
    std::sort(model->rows.begin(), model->rows.end());
    QTableView view;
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.setModel(model);
    view.show();
    QCoreApplication::processEvents();
    std::fflush(stdout);
    ::_exit(0);
}

// The program: started the way main starts it, the login answered at once. "start" ends
// once the main window is painted; "quit" then closes it and reports the CPU time from
// the close to the end of the process on stdout.
int programChild(int argc, char** argv, const QString& folder, bool quit) {
    GuardedApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::setProfile(childProfile(folder));
    platform::setDesktop(std::make_shared<userstore::SilentUi>());
    HostsFiles::setOverrideRunner(std::make_shared<userstore::NoRoot>());
    std::unique_ptr<QLockFile> running = PreferencesItem::LockStore(QStringLiteral("Zolvar.dat"));
    App app;
    app.installMenuBar();
    app.DoLogin = [](const QString&, const QString&, bool) { return true; };
    app.SetTimeOut = [](qint64) {};
    QTimer::singleShot(0, &app, [&app] { app.start({}); });
    static double closedAt = 0;
    // The process's very end: after every destructor main's return runs.
    std::atexit([] {
        if (closedAt > 0) std::printf("%.6f\n", ownCpuSeconds() - closedAt);
        std::fflush(stdout);
    });
    QTimer::singleShot(0, &app, [&] {
        QCoreApplication::processEvents();  // the window painted
        if (!app.mainWindowShown()) ::_exit(3);
        if (!quit) ::_exit(0);
        closedAt = ownCpuSeconds();
        Console::existing()->close();
    });
    App::EndProcess(QApplication::exec(), std::move(running));
}

// Runs this program again as a child in that mode; returns the child's CPU seconds and,
// through reported, what it printed.
double runChild(const char* mode, const QString& folder, QByteArray* reported = nullptr) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray dir = QFile::encodeName(folder);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(self.constData(), self.constData(), "--child", mode, dir.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    QByteArray text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(out[0]);
    int status = 0;
    rusage u{};
    ::wait4(pid, &status, 0, &u);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (reported) *reported = text.trimmed();
    return cpuSeconds(u);
}

struct StoreFolder {
    explicit StoreFolder(int n) {
        // The real clock, as the child runs with: a store written by a fixed test clock would
        // hold entries the child finds expired.
        TestProfile profile;
        profile.profile().clock = std::make_shared<userstore::RealClock>();
        profile.apply();
        QDir().mkpath(dir.filePath(QStringLiteral("Preferences")));
        userstore::writeTo(dir.filePath(QStringLiteral("Preferences/Zolvar.dat")), n, userstore::kRealisticName);
    }
    QTemporaryDir dir;
};

void BM_StartToMainWindow(benchmark::State& state, const char* mode) {
    StoreFolder store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh copy each time: the program may write its store at start.
        const double cpu = runChild(mode, store.dir.path());
        if (cpu < 0) state.SkipWithError("the child failed");
        state.SetIterationTime(cpu);
    }
}

// The program and the plain reference taken turn about, so that a change in the machine's
// load falls on both alike; the counters are the sums' ratio and each side's mean.
void BM_StartAgainstPlainQt(benchmark::State& state) {
    StoreFolder store(static_cast<int>(state.range(0)));
    double program = 0, plain = 0;
    for (auto _ : state) {
        const double p = runChild("start", store.dir.path());
        const double q = runChild("plain", store.dir.path());
        if (p < 0 || q < 0) state.SkipWithError("the child failed");
        program += p;
        plain += q;
        state.SetIterationTime(p);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["program_ms"] = program / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["ratio"] = plain > 0 ? program / plain : 0;
}

void BM_Quit(benchmark::State& state) {
    StoreFolder store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QByteArray own;
        if (runChild("quit", store.dir.path(), &own) < 0) state.SkipWithError("the child failed");
        state.SetIterationTime(own.toDouble());
    }
}

}  // namespace

// Called from main before anything else when this program runs as its own child.
int benchChild(int argc, char** argv) {
    const QString folder = QFile::decodeName(argv[3]);
    if (std::strcmp(argv[2], "plain") == 0) return plainChild(argc, argv, folder);
    return programChild(argc, argv, folder, std::strcmp(argv[2], "quit") == 0);
}

// Times are CPU seconds of the child, given as manual time.
void startSizes(benchmark::internal::Benchmark* b) {
    b->Arg(4100)->Arg(100000)->Arg(400000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_StartToMainWindow, Program, "start")->Apply(startSizes);
BENCHMARK_CAPTURE(BM_StartToMainWindow, PlainQt, "plain")->Apply(startSizes);
BENCHMARK(BM_StartAgainstPlainQt)
    ->Arg(4100)
    ->Arg(100000)
    ->Arg(400000)
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quit)->Arg(400000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
