// Start-up: the settings and the first-run set-up, the login step, the document and Apple
// events, the application's menu handlers and the ways the run ends.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTimer>

#include "console/Console.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "core/Appearance.h"
#include "platform/Failure.h"
#include "core/MenuBar.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/FileAttributes.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"
#include "support/TestFiles.h"
#include "windows/AboutWindow.h"

namespace {

// The store as the next launch would load it.
PreferencesItem storeOnDisk() {
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    return p;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        app.DoLogin = [this](const QString& user, const QString& password, bool showLogin) {
            logins << QStringList{user, password, showLogin ? QStringLiteral("show") : QStringLiteral("quiet")};
            return loginAnswer;
        };
        app.SetTimeOut = [this](qint64 s) { timeouts << s; };
    }
    void TearDown() override { platform::setDesktop(nullptr); }

    // Systems before Mac OS X answer only with their packed number (9.9.9: 0x999).
    void setVersion(qint64 major, qint64 minor, qint64 bugfix) {
        profile.version->packedAnswer = major < 10 ? 0x999 : 0x1099;
        profile.version->majorAnswer = major;
        profile.version->minorAnswer = minor;
        profile.version->bugfixAnswer = bugfix;
        profile.apply();
    }
    // A store file holding these name/value lines.
    void givenStore(const QByteArray& lines) { writeFile(profile.prefsPath(QStringLiteral("Zolvar.dat")), lines); }
    void givenHostsFile() { writeFile(profile.profile().hostsFile, "127.0.0.1 localhost\n10.9.9.9 printer\n"); }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
    bool loginAnswer = true;
    QList<QStringList> logins;
    QList<qint64> timeouts;
};

struct FirstRunCase {
    const char* name;
    QByteArray store;  // empty: no store file at all
    bool hostsFile;
    bool expectFirstRun;  // hosts file copied and lists installed
    bool expectActive;
};

// Cases print by name, so that the test names CTest lists stay the same from run to run.
void PrintTo(const FirstRunCase& c, std::ostream* os) { *os << c.name; }

class FirstRunTable : public StartupTest, public ::testing::WithParamInterface<FirstRunCase> {};

TEST_P(FirstRunTable, LoadsSettingsAndRunsTheSetUpOnlyOnAFirstRun) {
    const FirstRunCase& c = GetParam();
    if (!c.store.isNull()) givenStore(c.store);
    if (c.hostsFile) givenHostsFile();

    ASSERT_TRUE(app.firstrun());

    const QString hostsold = profile.prefsPath(QStringLiteral("Hostsold"));
    EXPECT_EQ(QFile::exists(hostsold), c.expectFirstRun && c.hostsFile);
    if (c.expectFirstRun && c.hostsFile) {
        EXPECT_EQ(readFile(hostsold), readFile(profile.profile().hostsFile));
    }
    EXPECT_EQ(app.pref->Contains(QStringLiteral("Host:localhost")), c.expectFirstRun);
    // The first run makes the main window; any other launch leaves that to the login.
    EXPECT_EQ(Console::existing() != nullptr, c.expectFirstRun);
    EXPECT_EQ(app.active, c.expectActive);

    const PreferencesItem disk = storeOnDisk();
    EXPECT_EQ(disk.GetPrefNumber(QStringLiteral("Version"), 0), 1700);
    EXPECT_EQ(disk.GetPrefString(QStringLiteral("Active"), QString()), c.expectActive ? "true" : "false");
    EXPECT_EQ(disk.GetPrefString(QStringLiteral("inited"), QString()), "true");
    EXPECT_EQ(disk.GetPrefString(QStringLiteral("consolecolor"), QString()), "0");
    EXPECT_EQ(disk.MacCreator, "ZlVr");
    EXPECT_FALSE(app.quitRequested());
}

INSTANTIATE_TEST_SUITE_P(
    Launches, FirstRunTable,
    ::testing::Values(
        FirstRunCase{"NoStore", QByteArray(), true, true, true},
        FirstRunCase{"NoStoreNoHostsFile", QByteArray(), false, true, true},
        FirstRunCase{"SetUpDone", "inited\ntrue\nVersion\n1700\nActive\nfalse\n", true, false, false},
        FirstRunCase{"Version105RunsAgainAndSwitchesOn", "inited\ntrue\nVersion\n105\nActive\nfalse\n", true, true,
                     true},
        FirstRunCase{"Version110IsNotAFirstRun", "inited\ntrue\nVersion\n110\nActive\nfalse\n", true, false, false},
        FirstRunCase{"NotInited", "inited\nfalse\nVersion\n1700\nActive\nfalse\n", true, true, false},
        FirstRunCase{"ColourResetOnEveryLaunch", "inited\ntrue\nVersion\n1700\nconsolecolor\n5\n", true, false, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(StartupTest, DefaultsOfANewStore) {
    struct Settings {
        QString filterhost, defaultttl;
        qint64 warntime, top, left, width, height;
        bool lookupdrestart;
        qint64 appVersion;
    };
    const auto held = [this] {
        return Settings{app.filterhost,   app.defaultttl,    app.warntime,       app.consoletop, app.consoleleft,
                        app.consolewidth, app.consoleheight, app.lookupdrestart, app.appVersion};
    };
    const auto expectSettings = [](const Settings& got, const Settings& want) {
        EXPECT_EQ(got.filterhost, want.filterhost);
        EXPECT_EQ(got.defaultttl, want.defaultttl);
        EXPECT_EQ(got.warntime, want.warntime);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_EQ(got.lookupdrestart, want.lookupdrestart);
        EXPECT_EQ(got.appVersion, want.appVersion);
    };
    struct Case {
        const char* what;
        QByteArray store;  // null: no store file
        Settings expected;
    };
    const Case cases[] = {
        {"new store", QByteArray(), {"0.0.0.0", "10", 2, 48, 8, 640, 480, false, 1501}},
        {"stored settings",
         "inited\ntrue\nVersion\n1600\nfilterhost\n10.1.1.1\ndefaultttl\n30\nwarntime\n7\nconsoletop\n61\n"
         "consoleleft\n62\nconsolewidth\n700\nconsoleheight\n500\nlookupdrestart\ntrue\n",
         {"10.1.1.1", "30", 7, 61, 62, 700, 500, true, 1600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(profile.prefsPath(QStringLiteral("Zolvar.dat")));
        if (!c.store.isNull()) givenStore(c.store);
        // Values no read gives, so a setting that is not read from the store shows.
        app.filterhost = app.defaultttl = QStringLiteral("unread");
        app.warntime = app.consoletop = app.consoleleft = app.consolewidth = app.consoleheight = app.appVersion = -5;
        app.lookupdrestart = !c.expected.lookupdrestart;
        app.useoriginal = false;
        ASSERT_TRUE(app.firstrun());
        expectSettings(held(), c.expected);
        EXPECT_TRUE(app.useoriginal);
    }
}

TEST_F(StartupTest, FilterhostIsReadTwiceOnModernSystems) {
    struct Case {
        qint64 major, minor, bugfix;
        QByteArray store;
        QString expected;
    };
    const Case cases[] = {
        {10, 14, 6, "inited\ntrue\nVersion\n1700\n", "0.0.0.0"},
        {9, 9, 9, "inited\ntrue\nVersion\n1700\n", "127.0.0.1"},
        {10, 14, 6, "inited\ntrue\nVersion\n1700\nfilterhost\n10.1.2.3\n", "10.1.2.3"},
        {9, 9, 9, "inited\ntrue\nVersion\n1700\nfilterhost\n10.1.2.3\n", "10.1.2.3"},
    };
    for (const Case& c : cases) {
        setVersion(c.major, c.minor, c.bugfix);
        givenStore(c.store);
        ASSERT_TRUE(app.firstrun());
        EXPECT_EQ(app.filterhost, c.expected) << c.major << "." << c.minor << " " << c.store.toStdString();
    }
}

TEST_F(StartupTest, FirstRunKeepsAnExistingHostsold) {
    givenHostsFile();
    writeFile(profile.prefsPath(QStringLiteral("Hostsold")), "127.0.0.1 localhost # before Zolvar\n");
    ASSERT_TRUE(app.firstrun());
    EXPECT_EQ(readFile(profile.prefsPath(QStringLiteral("Hostsold"))), "127.0.0.1 localhost # before Zolvar\n");
}

TEST_F(StartupTest, OldSystemsTakeTheHostsFileOfThePreferencesFolder) {
    setVersion(9, 9, 9);  // 999: before Mac OS X
    givenHostsFile();
    writeFile(profile.prefsPath(QStringLiteral("Hosts")), "; classic hosts\n");
    ASSERT_TRUE(app.firstrun());
    EXPECT_EQ(readFile(profile.prefsPath(QStringLiteral("Hostsold"))), "; classic hosts\n");
    EXPECT_EQ(ui->messages, QStringList{"Zolvar has been installed and is now active."});
    ASSERT_NE(Console::existing(), nullptr);
    EXPECT_TRUE(Console::existing()->dirtytext->isVisibleTo(Console::existing()));
}

TEST_F(StartupTest, AFailedFirstRunTellsTheUserAndQuitsWithAnErrorCode) {
    // Where the store file should be, what can be neither read nor written; a named pipe
    // is never opened, so the start does not wait on it.
    const QString store = profile.prefsPath(QStringLiteral("Zolvar.dat"));
    const std::function<void()> odd[] = {
        [&] { QDir().mkpath(store); },
        [&] {
            QDir().mkpath(profile.prefsPath(QString()));
            ASSERT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0644), 0);
        },
    };
    for (const auto& make : odd) {
        make();
        ZolvarApp fresh;
        ui->messages.clear();
        ui->beeps = 0;
        fresh.DoLogin = app.DoLogin;
        fresh.Event_NewDocument();
        EXPECT_TRUE(fresh.quitRequested());
        EXPECT_NE(fresh.exitCode(), 0);
        EXPECT_EQ(ui->beeps, 1);
        ASSERT_EQ(ui->messages.size(), 1);
        EXPECT_TRUE(ui->messages[0].startsWith("Zolvar could not start.")) << ui->messages[0].toStdString();
        EXPECT_TRUE(ui->messages[0].contains(store)) << ui->messages[0].toStdString();
        EXPECT_TRUE(logins.isEmpty());
        EXPECT_FALSE(fresh.mainWindowShown());
        QDir(store).removeRecursively();
        QFile::remove(store);
    }
}

// A start that changes nothing in the store leaves its file alone; one that changes
// something replaces it.
TEST_F(StartupTest, AStartThatChangesNothingLeavesTheStoreFileAlone) {
    const QString store = profile.prefsPath(QStringLiteral("Zolvar.dat"));
    const auto identity = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(store).constData(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    givenStore("inited\ntrue\nVersion\n1700\nActive\ntrue\nconsolecolor\n0\n");
    ASSERT_TRUE(app.firstrun());  // stamps the creator code
    if (platform::readMacAttributes(store).creator.isEmpty())
        GTEST_SKIP() << "this file system keeps no extended attributes, so every start stamps them";
    const QByteArray bytes = readFile(store);
    const ino_t written = identity();
    ASSERT_TRUE(app.firstrun());
    EXPECT_EQ(identity(), written) << "the unchanged store was written again";
    EXPECT_EQ(readFile(store), bytes);

    givenStore("inited\ntrue\nVersion\n1700\nActive\ntrue\nconsolecolor\n5\n");
    platform::writeMacAttributes(store, {QStringLiteral("pref"), QStringLiteral("ZlVr"), true});
    const ino_t changed = identity();
    ASSERT_TRUE(app.firstrun());
    EXPECT_NE(identity(), changed);
    EXPECT_EQ(readFile(store), bytes);
}

TEST_F(StartupTest, LoginOpensTheMainWindowAndSwitchesTheLogOutOff) {
    givenStore("inited\ntrue\nVersion\n1700\n");
    app.Event_NewDocument();
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0], (QStringList{"", "", "show"}));
    EXPECT_EQ(timeouts, QList<qint64>{0});
    EXPECT_EQ(AboutWindow::existing(), nullptr);
    ASSERT_NE(Console::existing(), nullptr);
    EXPECT_TRUE(Console::existing()->isVisible());
    EXPECT_TRUE(app.mainWindowShown());
    EXPECT_FALSE(app.quitRequested());
}

TEST_F(StartupTest, RefusedLoginQuitsWithoutSaving) {
    loginAnswer = false;
    app.Event_NewDocument();  // a first run: the main window exists already
    EXPECT_EQ(ui->messages, QStringList{"Editing the system hosts file requires administrator privileges."});
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(timeouts.isEmpty());
    EXPECT_EQ(AboutWindow::existing(), nullptr);
    EXPECT_FALSE(app.mainWindowShown());
    // Closing the window now must not run the saving pass.
    ASSERT_NE(Console::existing(), nullptr);
    Console::existing()->move(300, 200);
    Console::existing()->close();
    EXPECT_FALSE(storeOnDisk().Contains(QStringLiteral("consoletop")));
}

TEST_F(StartupTest, ALoginThatFailsIsAStartUpFailure) {
    givenStore("inited\ntrue\nVersion\n1700\n");
    app.DoLogin = [](const QString&, const QString&, bool) -> bool { throw Failure("su could not be started"); };
    app.Event_NewDocument();
    EXPECT_TRUE(app.quitRequested());
    EXPECT_NE(app.exitCode(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].contains("su could not be started"));
    EXPECT_EQ(AboutWindow::existing(), nullptr);
    EXPECT_EQ(Console::existing(), nullptr);
}

TEST_F(StartupTest, OldSystemsNeitherSplashNorLogIn) {
    setVersion(9, 9, 9);
    givenStore("inited\ntrue\nVersion\n1700\n");
    app.Event_NewDocument();
    EXPECT_TRUE(logins.isEmpty());
    EXPECT_TRUE(app.mainWindowShown());
}

TEST_F(StartupTest, OpeningADocumentQuitsBeforeLoadingTheStore) {
    app.start({QStringLiteral("/tmp/some.hosts")});
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(app.pref, nullptr);
    EXPECT_FALSE(QFile::exists(profile.prefsPath(QStringLiteral("Zolvar.dat"))));
    EXPECT_EQ(Console::existing(), nullptr);
    EXPECT_TRUE(logins.isEmpty());
}

TEST_F(StartupTest, OpeningADocumentOnAnOldSystemRunsTheSetUpThenQuits) {
    setVersion(9, 9, 9);
    givenStore("inited\ntrue\nVersion\n1700\n");
    app.Event_OpenDocument(QStringLiteral("/tmp/some.hosts"));
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(storeOnDisk().GetPrefString(QStringLiteral("inited"), QString()), "true");
    EXPECT_FALSE(app.mainWindowShown());
}

TEST_F(StartupTest, QuittingSavesBoundsAndStoreExactlyOnce) {
    givenStore("inited\ntrue\nVersion\n1700\n");
    app.Event_NewDocument();
    Console* console = Console::existing();
    ASSERT_NE(console, nullptr);
    console->setBounds(QRect(120, 90, 700, 520));

    app.FileQuit_Action();
    EXPECT_TRUE(app.quitRequested());
    EXPECT_EQ(app.exitCode(), 0);
    const PreferencesItem disk = storeOnDisk();
    EXPECT_EQ(disk.GetPrefNumber(QStringLiteral("consoleleft"), 0), 120);
    EXPECT_EQ(disk.GetPrefNumber(QStringLiteral("consoletop"), 0), 90);
    EXPECT_EQ(disk.GetPrefNumber(QStringLiteral("consolewidth"), 0), 700);
    EXPECT_EQ(disk.GetPrefNumber(QStringLiteral("consoleheight"), 0), 520);

    // A second close (the window shown again, or a second quit request) saves nothing more.
    QFile::remove(profile.prefsPath(QStringLiteral("Zolvar.dat")));
    console->show();
    app.FileQuit_Action();
    EXPECT_FALSE(QFile::exists(profile.prefsPath(QStringLiteral("Zolvar.dat"))));
}

// A store the file holds already, bounds and all, is not written again at quit: the file
// stays the very one it was. Anything the file lacks (a change in memory, the file replaced
// behind the program's back) is written.
TEST_F(StartupTest, QuittingWritesTheStoreOnlyWhereTheFileLacksSomething) {
    givenStore("inited\ntrue\nVersion\n1700\n");
    app.Event_NewDocument();
    Console* console = Console::existing();
    ASSERT_NE(console, nullptr);
    const QString path = profile.prefsPath(QStringLiteral("Zolvar.dat"));
    const auto inode = [&path] {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    console->Event_CancelClose(true);  // the bounds saved
    const ino_t saved = inode();
    const QByteArray bytes = readFile(path);
    ASSERT_TRUE(bytes.contains("consolewidth"));

    console->Event_CancelClose(true);
    EXPECT_EQ(inode(), saved) << "an unchanged store was written again";
    EXPECT_EQ(readFile(path), bytes);

    writeFile(path, "inited\ntrue\n");
    console->Event_CancelClose(true);
    EXPECT_EQ(readFile(path), bytes);

    app.pref->SetPrefString(QStringLiteral("Host:late.example"), QStringLiteral("Blocked:1:1:0"));
    console->Event_CancelClose(true);
    EXPECT_EQ(readFile(path), bytes + "Host:late.example\nBlocked:1:1:0\n");
}

TEST_F(StartupTest, AFailedSaveOnQuitIsReportedAndEndsWithAnErrorCode) {
    givenStore("inited\ntrue\nVersion\n1700\n");
    app.Event_NewDocument();
    app.pref->prefFile = profile.prefsPath(QStringLiteral("missing-folder/Zolvar.dat"));
    app.FileQuit_Action();
    EXPECT_TRUE(app.quitRequested());
    EXPECT_NE(app.exitCode(), 0);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].contains("Could not write the preference file"));
}

TEST_F(StartupTest, OnlyThePrefAppleEventDoesSomethingAndNoneIsHandled) {
    QSignalSpy spy(&app, &App::preferencesRequested);
    EXPECT_FALSE(app.Event_HandleAppleEvent(QStringLiteral("aevt"), QStringLiteral("pref")));
    EXPECT_EQ(spy.count(), 1);
    for (const char* id : {"quit", "odoc", "pdoc", "abcd"})
        EXPECT_FALSE(app.Event_HandleAppleEvent(QStringLiteral("aevt"), QString::fromLatin1(id)));
    EXPECT_FALSE(app.Event_HandleAppleEvent(QStringLiteral("misc"), QStringLiteral("pref")));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(StartupTest, OpenEventStartsTheDarkTimerAndRenamesTheLookupEntryBySystem) {
    struct Case {
        qint64 major, minor, bugfix;
        bool timer;
        const char* caption;
    };
    const Case cases[] = {
        {10, 14, 0, true, "Reset DirectoryServices Cache"},
        {10, 13, 6, false, "Reset DirectoryServices Cache"},
        {11, 2, 3, false, "Reset DirectoryServices Cache"},  // 11203: below 101400
        {10, 4, 11, false, "Restart Lookup Daemon"},
    };
    for (const Case& c : cases) {
        setVersion(c.major, c.minor, c.bugfix);
        ZolvarApp other;
        other.installMenuBar();
        other.Event_Open();
        EXPECT_EQ(other.dTimer != nullptr, c.timer) << c.major << "." << c.minor;
        if (other.dTimer) {
            EXPECT_TRUE(other.dTimer->isActive());
            EXPECT_EQ(other.dTimer->interval(), 2000);
            EXPECT_FALSE(other.dTimer->isSingleShot());
        }
        EXPECT_EQ(Menu::instance()->item(QStringLiteral("SpecialRestartLookupDaemon"))->text(), c.caption);
    }
}

TEST_F(StartupTest, AQuitOutsideTheEventLoopLeavesLaterLoopsRunning) {
    app.Quit(0);
    EXPECT_TRUE(app.quitRequested());
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7);
}

TEST_F(StartupTest, MenuHandlersOpenThePagesAndTheAboutBox) {
    // Until real pages exist, every link stays on the program's own placeholder domain.
    for (const QString& host :
         {QUrl(App::kHomePage).host(), QUrl(App::kTwitterPage).host(), App::kMailAddress.section(QLatin1Char('@'), 1)})
        EXPECT_TRUE(host == QLatin1String("zolvar.example") || host.endsWith(QLatin1String(".zolvar.example")))
            << host.toStdString();
    app.installMenuBar();
    EXPECT_TRUE(Menu::instance()->item(QStringLiteral("About"))->isEnabled());
    Menu::instance()->item(QStringLiteral("Visit"))->trigger();
    Menu::instance()->item(QStringLiteral("SpecialFollowusonTwitter"))->trigger();
    EXPECT_EQ(ui->opened, (QList<QUrl>{QUrl(App::kHomePage), QUrl(App::kTwitterPage)}));

    bool shown = false;
    ui->answerModal = [&](QDialog& d) {
        shown = AboutWindow::existing() == &d && d.isVisible();
        AboutWindow::CloseIfOpen();
    };
    EXPECT_FALSE(app.About_Action());
    EXPECT_EQ(ui->modalRuns, 1);
    EXPECT_TRUE(shown);
    EXPECT_EQ(AboutWindow::existing(), nullptr);
}

// Started from a plain console, the program says it needs a desktop session and fails,
// instead of aborting inside Qt.
TEST(ProgramStart, WithoutADisplayItSaysWhatItNeedsAndFails) {
    struct Case {
        const char* what;
        QStringList set;  // NAME=value; every other display variable is unset
    };
    const Case cases[] = {
        {"no display named", {}},
        {"a display that is not there", {QStringLiteral("DISPLAY=:4093")}},
        {"a platform that cannot start", {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY=:4093")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        for (const QString& kv : c.set) env.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ZOLVAR_PROGRAM), {});
        ASSERT_TRUE(program.waitForFinished(120000));  // ends when the program does, however loaded the machine
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_TRUE(program.readAllStandardError().contains("Zolvar needs a desktop session"));
        // Nothing was written: the program stopped before it touched its preferences.
        EXPECT_TRUE(QDir(home.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    }
}

}  // namespace
