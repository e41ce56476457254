// Start-up and quit as the user meets them, each in a program of its own so that Qt's own
// start and the process's end count, on the platform the benchmark runs on (offscreen unless
// QT_QPA_PLATFORM says otherwise: under xvfb-run with QT_QPA_PLATFORM=xcb they are timed as
// on a desktop).
//
// Start to main window: Qt started, the store loaded, the login window shown, its name and
// password typed and OK clicked (checked through stand-ins for su and id that ask as the
// real ones do), the lists filled, the main window shown and painted; against a plain Qt
// program that reads the same store and fills a table with it, each alone and the two taken
// turn about for their ratio. Target: the ratio at most 1.5 at 100,000 and 400,000.
//
// Quit at 400,000 entries, from Ctrl+Q to the process's end: the window's bounds, the store
// and the hosts file saved (the root command through stand-ins for su and sudo), the exit
// handlers and the process's teardown. Target: under 300 ms.
//
// The times are the child's own CPU time (all its threads; not its children's, such as su
// and sudo). Checked against the running program under Xvfb: bench/README.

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
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "UserStore.h"
#include "authorize/Authorize.h"
#include "console/Console.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "core/AskDialog.h"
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
    std::printf("%.6f\n", ownCpuSeconds());
    std::fflush(stdout);
    ::_exit(0);
}

// The stand-ins for su, sudo and id, in folder: su and sudo ask for the password as the real
// ones do (echo off, then a prompt) and run what they are given as this user; id names the
// administrator group. The program's own work for the password check and the root command
// is then the real one; what su and sudo themselves cost is not the program's.
void standInTools(platform::Profile& p, const QString& folder) {
    p.tools.su = userstore::writeStandInSu(folder);
    p.tools.sudo = userstore::writeStandInSudo(folder);
    p.tools.id = userstore::writeScript(folder + QStringLiteral("/id"), "echo users " + p.adminGroup.toUtf8() + "\n");
    p.unprivilegedAccount.clear();  // the stand-ins are this user's own
    // No resolver cache of the machine's is emptied.
    p.resolver.resolvedRunning = nullptr;
    p.resolver.nscdRunning = nullptr;
}

// Tells nothing and answers every confirmation OK, but runs the login window as the program
// does: modal, until its OK.
class LoginUi : public userstore::SilentUi {
public:
    int runModal(QDialog& dialog) override {
        if (qobject_cast<AskDialog*>(&dialog)) return SilentUi::runModal(dialog);
        return dialog.exec();
    }
};

// The program, started the way main starts it, on the platform the benchmark runs on. The
// user's part is played the way a person plays it: once the login window is shown, its
// name and password are typed and OK clicked (the password checked through the stand-in su);
// once the main window is shown and painted, the child prints its own CPU time so far and,
// for "start", ends. For "quit" it then quits as Ctrl+Q does, and the process runs to its
// end as the program's does: the window's bounds, the store and the hosts file saved (the
// root command through the stand-in su and sudo), every exit handler and the process's
// teardown; the parent takes the CPU time of the whole process from its remains.
int programChild(int argc, char** argv, const QString& folder, bool quit) {
    GuardedApplication qapp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::Profile profile = childProfile(folder);
    standInTools(profile, folder);
    platform::setProfile(profile);
    platform::setDesktop(std::make_shared<LoginUi>());
    std::unique_ptr<QLockFile> running = PreferencesItem::LockStore(QStringLiteral("Zolvar.dat"));
    ZolvarApp app;
    app.installMenuBar();
    QTimer::singleShot(0, &app, [&app] { app.start({}); });
    // The person at the screen: looks every few milliseconds, which costs the program
    // nothing to speak of.
    QTimer user;
    user.setInterval(5);
    bool loggedIn = false;
    QObject::connect(&user, &QTimer::timeout, &app, [&] {
        Authorize& login = Authorize::instance();
        if (!loggedIn && login.isVisible()) {
            QCoreApplication::processEvents();  // the login window painted
            std::printf("%.6f\n", ownCpuSeconds());
            loggedIn = true;
            login.Namefield->setText(QStringLiteral("zolvarbench"));
            login.PasswordField->setText(QStringLiteral("pw"));
            login.OkayButton->click();
            return;
        }
        if (!app.mainWindowShown()) return;
        user.stop();
        QCoreApplication::processEvents();  // the main window painted
        std::printf("%.6f\n", ownCpuSeconds());
        std::fflush(stdout);
        if (!quit) ::_exit(0);
        app.FileQuit_Action();
    });
    user.start();
    App::EndProcess(QApplication::exec(), std::move(running));
}

// The own CPU time of a process that has ended and is not yet waited for: the whole run,
// its teardown included, without its children's. -1 where it cannot be read.
double endedCpuSeconds(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which ends at the last ")": state is the third
    // field, utime and stime the 14th and 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    const double ticks = static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct ChildRun {
    double login = -1;  // the child's CPU seconds when its login window was painted, if it has one
    double shown = -1;  // the child's CPU seconds when its main window was shown and painted
    double total = -1;  // the child's CPU seconds to its end
};

// Runs this program again as a child in that mode; shown is -1 where it failed.
ChildRun runChild(const char* mode, const QString& folder) {
    ChildRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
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
    // Its remains are read before it is waited for.
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
    run.total = endedCpuSeconds(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // One line per window: the login window's, where there is one, then the main window's.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    bool read = false;
    const double shown = lines.back().toDouble(&read);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && read) run.shown = shown;
    if (lines.size() > 1) run.login = lines.front().toDouble();
    return run;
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
        // The hosts file the quit installs over.
        QFile hosts(dir.filePath(QStringLiteral("hosts")));
        if (!hosts.open(QIODevice::WriteOnly) || hosts.write("127.0.0.1\tlocalhost\n") < 0)
            qFatal("the benchmark hosts file could not be written");
    }
    QTemporaryDir dir;
};

void BM_StartToMainWindow(benchmark::State& state, const char* mode) {
    StoreFolder store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const double cpu = runChild(mode, store.dir.path()).shown;
        if (cpu < 0) state.SkipWithError("the child failed");
        state.SetIterationTime(cpu);
    }
}

// The program and the plain reference taken turn about, so that a change in the machine's
// load falls on both alike; the counters are the sums' ratio and each side's mean.
void BM_StartAgainstPlainQt(benchmark::State& state) {
    StoreFolder store(static_cast<int>(state.range(0)));
    double program = 0, plain = 0, login = 0;
    for (auto _ : state) {
        const ChildRun run = runChild("start", store.dir.path());
        const double p = run.shown;
        const double q = runChild("plain", store.dir.path()).shown;
        if (p < 0 || q < 0 || run.login < 0) state.SkipWithError("the child failed");
        program += p;
        plain += q;
        login += run.login;
        state.SetIterationTime(p);
    }
    const double n = static_cast<double>(state.iterations());
    // The program's time split at the login window: up to it painted, and from OK on.
    state.counters["to_login_ms"] = login / n * 1e3;
    state.counters["ok_to_window_ms"] = (program - login) / n * 1e3;
    state.counters["program_ms"] = program / n * 1e3;
    state.counters["plain_ms"] = plain / n * 1e3;
    state.counters["ratio"] = plain > 0 ? program / plain : 0;
}

// From Ctrl+Q to the process's end, teardown and root command included.
void BM_Quit(benchmark::State& state) {
    StoreFolder store(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ChildRun run = runChild("quit", store.dir.path());
        if (run.shown < 0 || run.total < 0) state.SkipWithError("the child failed");
        state.SetIterationTime(std::max(run.total - run.shown, 0.0));
    }
}

}  // namespace

// Called from main before anything else when this program runs as its own child.
int benchChild(int argc, char** argv) {
    const QString folder = QFile::decodeName(argv[3]);
    if (std::strcmp(argv[2], "store") == 0 && argc >= 5) {
        // A user's store of argv[4] entries at the path argv[3], for timing the running
        // program on it (bench/measure-running).
        QCoreApplication app(argc, argv);
        platform::Profile p = platform::linuxProfile();
        p.clock = std::make_shared<userstore::RealClock>();
        platform::setProfile(p);
        userstore::writeTo(folder, std::atoi(argv[4]), userstore::kRealisticName);
        return 0;
    }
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
