// The menu bar: its entries, the enabling rules of the main window, dispatch by entry
// name, and the main window's File and Special commands with the installs they lead to.

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "console/Console.h"
#include "app/ZolvarApp.h"
#include "console/HostListBox.h"
#include "console/HostListModel.h"
#include "core/AskDialog.h"
#include "core/FileTypes.h"
#include "core/MenuBar.h"
#include "hostsfile/HostsFiles.h"
#include "hostsfile_fakes.h"
#include "windows/FindWindow.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"

namespace {

// The row of a list whose host is name, or -1.
int rowOf(const HostListBox* list, const QString& name) {
    // Scans every row and compares the host in column 0; the first match wins.
    for (int r = 0; r < list->RowCount(); ++r)
        if (list->Cell(r, 0) == name) return r;
    return -1;
}

// Formats each action as "objectName|text", with "-" in place of the text for separators, so a
// whole menu compares as one string list.
QStringList entriesOf(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << a->objectName() + QLatin1Char('|') + (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Checks the built bar against Menu::table: title order and mnemonics, each menu's entries in
// order, the menu roles and every shortcut.
TEST(MenuTable, EntriesCaptionsAndShortcuts) {
    Menu menu;
    QMenuBar bar;
    menu.installInto(&bar);
    // The titles read as the table has them and open with Alt and their first letter.
    QStringList titles, mnemonics;
    for (const QAction* a : bar.actions()) {
        // The '&' in a title marks its mnemonic letter; it is removed before the titles are
        // compared.
        titles << QString(a->text()).remove(QLatin1Char('&'));
        // mnemonic gives the Alt+letter sequence that opens the menu, for example Alt+F for
        // "&File".
        mnemonics << QKeySequence::mnemonic(a->text()).toString();
    }
    EXPECT_EQ(titles, (QStringList{"File", "Edit", "Special", "Help"}));
    EXPECT_EQ(mnemonics, (QStringList{"Alt+F", "Alt+E", "Alt+S", "Alt+H"}));
    QStringList tableTitles;
    // The table's Title entries, in order, must give the same titles as the built bar.
    for (const Menu::Entry& e : Menu::table())
        if (e.kind == Menu::Kind::Title) tableTitles << e.caption;
    EXPECT_EQ(tableTitles, titles);

    const QMenu* file = bar.actions()[0]->menu();
    EXPECT_EQ(entriesOf(file),
              (QStringList{"FileEnableZolvar|Enable Zolvar...", "FileDisableZolvar|Disable Zolvar...",
                           "FileRestoreDefaultHostsFile|Restore Default Hosts File...", "UntitledMenu10|-",
                           "FileSave|Save", "FileSaveAs|Save As...", "UntitledMenu9|-", "FileQuit|Quit"}));
    // Save As is the one File entry with a submenu, holding the three export formats.
    ASSERT_NE(menu.item("FileSaveAs")->menu(), nullptr);
    EXPECT_EQ(entriesOf(menu.item("FileSaveAs")->menu()),
              (QStringList{"SaveAsMacintoshHostFile|Macintosh OS 9 Host File",
                           "SaveAsWindowsHostFile|Windows Host File", "SaveAsUnixHostFile|Unix Host File"}));
    EXPECT_EQ(entriesOf(bar.actions()[1]->menu()),
              (QStringList{"EditUndo|Undo", "UntitledMenu7|-", "EditCut|Cut", "EditCopy|Copy", "EditPaste|Paste",
                           "EditClear|Clear", "EditSelectAll|Select All", "UntitledMenu6|-", "EditFind|Find...",
                           "EditFindAgain|Find Again", "UntitledMenu5|-", "EditPreferences|Preferences..."}));
    const QStringList special = entriesOf(bar.actions()[2]->menu());
    // Special has 26 entries; only the first, the one at index 23 and the last two are checked by
    // name.
    ASSERT_EQ(special.size(), 26);
    EXPECT_EQ(special.first(), "ZolvarGetIPAddress|Get IP Address");
    EXPECT_EQ(special[23], "SpecialInstallSafariAdblockingStylesheet|Install Safari Adblocking Stylesheet");
    EXPECT_EQ(special.mid(24),
              (QStringList{"UntitledSeparator3|-", "SpecialRestartLookupDaemon|Restart Lookup Daemon"}));
    // The application-menu entries follow the Help menu's own on this desktop.
    EXPECT_EQ(entriesOf(bar.actions()[3]->menu()),
              (QStringList{"HelpZolvarUsersManual|Zolvar Users Manual", "About|About Zolvar...",
                           "SpecialFollowusonTwitter|Follow us on Twitter...", "Visit|Visit Our Website..."}));
    // These roles tell Qt what the quit, preferences and about entries are for.
    EXPECT_EQ(menu.item("FileQuit")->menuRole(), QAction::QuitRole);
    EXPECT_EQ(menu.item("EditPreferences")->menuRole(), QAction::PreferencesRole);
    EXPECT_EQ(menu.item("About")->menuRole(), QAction::AboutRole);

    QStringList shortcuts;
    for (const Menu::Entry& e : Menu::table()) {
        // No caption may use the single ellipsis character U+2026; captions such as "Save As..."
        // use three dots.
        EXPECT_FALSE(e.caption.contains(QChar(0x2026))) << e.name.toStdString();
        if (!e.shortcut.isEmpty()) {
            shortcuts << e.shortcut;
            EXPECT_EQ(menu.item(e.name)->shortcut(), QKeySequence(e.shortcut));
        }
    }
    // The shortcuts are collected in table order, so this list also fixes which entries carry them
    // and in what order.
    EXPECT_EQ(shortcuts, (QStringList{"Ctrl+S", "Ctrl+Q", "Ctrl+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A", "Ctrl+F",
                                      "Ctrl+G", "Ctrl+,", "Ctrl+I"}));
}

// Initialize is called twice on purpose; there are still 3 types afterwards, so a second call adds
// no duplicates.
TEST(MenuTable, FileTypesByName) {
    FileTypes::Initialize();
    FileTypes::Initialize();
    ASSERT_EQ(FileTypes::all().size(), 3);
    EXPECT_EQ(FileTypes::find("text/bbedit")->macType, "Text");
    EXPECT_EQ(FileTypes::find("text/bbedit")->macCreator, "R*ch");
    EXPECT_EQ(FileTypes::find("text/plain")->macType, "TEXT");
    EXPECT_TRUE(FileTypes::find("????")->extensions.isEmpty());
    // An unknown name gives an empty optional, and its dialog filter falls back to "All files (*)"
    // alone.
    EXPECT_FALSE(FileTypes::find("hostfile").has_value());
    // A known type's filter lists its extensions in parentheses and is always followed by the "All
    // files" choice.
    EXPECT_EQ(FileTypes::dialogFilter("text/plain"), "text/plain (*.asc *.ascii *.text *.txt);;All files (*)");
    EXPECT_EQ(FileTypes::dialogFilter("hostfile"), "All files (*)");
}

class ConsoleMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hosts file is redirected into the profile's folder, so installs write there.
        useOwnHostsFile(profile);
        platform::setDesktop(ui);
        QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("inited\ntrue\nVersion\n1700\nHost:mapped.example\n10.4.4.4:1:0\n");
        f.close();
        QFile h(platform::preferencesFile(QStringLiteral("Hostsold")));
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        // Hostsold holds the base text; installed hosts files are checked to start with it.
        h.write("127.0.0.1 localhost\n");
        h.close();
        ASSERT_TRUE(app.firstrun());
        app.installMenuBar();
        console = &Console::instance();
        // The hourly timer is stopped, so its work runs only where a test calls TimerTTL_Action
        // itself.
        console->TimerTTL->stop();
        // With the console active, its window-level menu steps apply.
        QApplication::setActiveWindow(console);
        menu = Menu::instance();
    }
    void TearDown() override { platform::setDesktop(nullptr); }
    // Enabling is worked out only in updateEnabled, so this helper calls it before reading the
    // entry's state.
    bool enabled(const char* name) {
        menu->updateEnabled();
        return menu->item(QLatin1String(name))->isEnabled();
    }
    QByteArray hosts() { return readFile(profile.profile().hostsFile); }
    void writeHosts(const QByteArray& bytes) {
        QFile h(profile.profile().hostsFile);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        h.write(bytes);
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    // runner->calls records each root command the tests count, and refuseSession makes it refuse
    // the session.
    std::shared_ptr<Runner> runner = std::make_shared<Runner>();
    RunnerInPlace inPlace{runner};
    // Members are built in the order declared, so app comes after profile, ui and runner and is
    // destroyed before them.
    ZolvarApp app;
    Console* console = nullptr;
    Menu* menu = nullptr;
};

TEST_F(ConsoleMenuTest, EnablingFollowsTheWindowsState) {
    ASSERT_EQ(QApplication::activeWindow(), console);
    // These entries are on whatever the window's state.
    for (const char* always :
         {"FileSave", "FileSaveAs", "SaveAsUnixHostFile", "FileRestoreDefaultHostsFile", "EditFind", "EditPreferences",
          "SpecialBlockGoogle", "HelpZolvarUsersManual", "About", "SpecialRestartLookupDaemon", "FileQuit"})
        EXPECT_TRUE(enabled(always)) << always;

    // active decides which of Enable and Disable is on: exactly one of the two at a time.
    app.active = true;
    EXPECT_FALSE(enabled("FileEnableZolvar"));
    EXPECT_TRUE(enabled("FileDisableZolvar"));
    app.active = false;
    EXPECT_TRUE(enabled("FileEnableZolvar"));
    EXPECT_FALSE(enabled("FileDisableZolvar"));

    struct Case {
        const char* host;
        const char* address;
        bool enabled;
    };
    // Get IP Address needs a host name, and an address that is either empty or a real one;
    // "Blocked" turns it off, like an empty host.
    for (const Case& c : {Case{"", "", false}, Case{"a.example", "", true}, Case{"a.example", "Blocked", false},
                          Case{"a.example", "10.0.0.1", true}}) {
        console->hostfield->setText(QLatin1String(c.host));
        console->addressfield->setText(QLatin1String(c.address));
        EXPECT_EQ(enabled("ZolvarGetIPAddress"), c.enabled) << c.host << " " << c.address;
    }

    // fieldfocus 0 means no field has focus, so there is nothing for Select All to select.
    console->fieldfocus = 0;
    EXPECT_FALSE(enabled("EditSelectAll"));
    console->fieldfocus = 2;
    EXPECT_TRUE(enabled("EditSelectAll"));
    // Find Again is on only while FindWindowFlag is set.
    console->FindWindowFlag = false;
    EXPECT_FALSE(enabled("EditFindAgain"));
    console->FindWindowFlag = true;
    EXPECT_TRUE(enabled("EditFindAgain"));

    // With another window in front, the main window's step does not run.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    // With another window in front, window-level entries such as Save are off while application
    // entries such as Quit stay on.
    EXPECT_FALSE(enabled("FileSave"));
    EXPECT_TRUE(enabled("FileQuit"));
    // With no window active (a dialog just closed, no window manager), the visible main
    // window is in front.
    other.hide();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    // With no active window, the visible main window counts as the front one, so its steps are on
    // again.
    EXPECT_TRUE(enabled("FileSave"));
    // dispatch returns true because the main window's Select All step ran.
    EXPECT_TRUE(menu->dispatch("EditSelectAll"));
}

TEST_F(ConsoleMenuTest, ShortcutsSeeTheEnablingOfTheMomentTheyAreTyped) {
    // Find Again with no search text finds nothing and beeps.
    console->FindWindowFlag = false;
    menu->updateEnabled();
    console->activateWindow();
    console->ttlfield->setFocus();
    // FindWindowFlag is false here, so this first Ctrl+G finds the entry disabled and nothing
    // runs: no beep.
    QTest::keyClick(console->ttlfield, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(ui->beeps, 0);
    console->FindWindowFlag = true;  // no menu update in between
    // The flag was set without a menu update, yet this Ctrl+G runs and beeps. A shortcut therefore
    // checks its enabling at the moment it is typed.
    QTest::keyClick(console->ttlfield, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(ui->beeps, 1);

    // Ctrl+S installs the hosts file.
    QTest::keyClick(console->ttlfield, Qt::Key_S, Qt::ControlModifier);
    // Ctrl+S reaches FileSave, which installs the stored mapped.example entry.
    EXPECT_TRUE(hosts().contains("10.4.4.4 mapped.example\n")) << hosts().toStdString();
}

TEST_F(ConsoleMenuTest, DispatchGoesToTheFrontWindowThenTheApplication) {
    int app_ = 0, window = 0;
    // Both levels bind one entry; which runs depends on the front window alone.
    menu->bindApp("EditPreferences", [&] { return ++app_, false; });
    menu->bindWindow(console, "EditPreferences", [&] { return ++window, false; });
    EXPECT_TRUE(menu->dispatch("EditPreferences"));
    EXPECT_EQ(window, 1);
    EXPECT_EQ(app_, 0);
    QWidget other;
    other.show();
    // With another window in front, the window binding no longer applies and the application
    // binding runs instead.
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(menu->dispatch("EditPreferences"));
    EXPECT_EQ(window, 1);
    EXPECT_EQ(app_, 1);
    // Once the console is active again, its own binding takes back the entry.
    QApplication::setActiveWindow(console);
    EXPECT_TRUE(menu->dispatch("EditPreferences"));
    EXPECT_EQ(window, 2);
    EXPECT_EQ(app_, 1);
}

// The focus code chooses the field: 1 the address, 2 the host, 3 the TTL, 0 none. Exactly that
// field, and no other, ends up fully selected.
TEST_F(ConsoleMenuTest, SelectAllSelectsTheFocusedField) {
    console->hostfield->setText("host.example");
    console->addressfield->setText("10.0.0.1");
    console->ttlfield->setText("7");
    struct Case {
        qint64 focus;
        QLineEdit* field;
    };
    for (const Case& c :
         {Case{1, console->addressfield}, Case{2, console->hostfield}, Case{3, console->ttlfield}, Case{0, nullptr}}) {
        // All selections are cleared first, so a selection left from the previous case cannot pass
        // for this one.
        for (QLineEdit* f : {console->hostfield, console->addressfield, console->ttlfield}) f->deselect();
        console->fieldfocus = c.focus;
        console->EditSelectAll_Action();
        for (QLineEdit* f : {console->hostfield, console->addressfield, console->ttlfield})
            EXPECT_EQ(f->selectedText(), f == c.field ? f->text() : QString()) << c.focus;
    }
}

TEST_F(ConsoleMenuTest, TheFindWindowInFrontOffersSelectAllForItsOwnFieldOnly) {
    console->hostfield->setText("host.example");
    console->fieldfocus = 2;  // the main window in front would offer Select All
    console->EditFind_Action();
    FindWindow* w = FindWindow::existing();
    ASSERT_NE(w, nullptr);
    QApplication::setActiveWindow(w);
    // The Find window's field is empty, so Select All is off even though the main window would
    // offer it.
    EXPECT_FALSE(enabled("EditSelectAll"));  // nothing to select
    w->findfield->setText("track");
    EXPECT_TRUE(enabled("EditSelectAll"));
    // Save belongs to the main window, so it is off while the Find window is in front.
    EXPECT_FALSE(enabled("FileSave"));
    menu->item("EditSelectAll")->trigger();
    // Select All selects the Find window's own field only; the main window's host field stays
    // unselected.
    EXPECT_EQ(w->findfield->selectedText(), "track");
    EXPECT_TRUE(console->hostfield->selectedText().isEmpty());
    // The test deletes the Find window itself, so it does not carry over.
    delete w;
}

TEST_F(ConsoleMenuTest, UndoCutCopyPasteAndClearActOnTheFocusedFieldOfTheFrontWindow) {
    console->EditFind_Action();
    FindWindow* find = FindWindow::existing();
    ASSERT_NE(find, nullptr);
    // Each edit entry must be enabled before it is triggered, so the loop tests the enabling as
    // well as the effect.
    auto run = [&](const char* name) {
        EXPECT_TRUE(enabled(name)) << name;
        menu->item(QLatin1String(name))->trigger();
    };
    for (QLineEdit* field : {console->hostfield, find->findfield}) {
        SCOPED_TRACE(field->window()->windowTitle().toStdString());
        // Activating the window and giving the field focus make it the target. The ASSERT stops
        // the case if focus landed elsewhere.
        QApplication::setActiveWindow(field->window());
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->setText("hello.example");
        // Selection 0..5 is "hello", which Cut moves to the clipboard.
        field->setSelection(0, 5);
        run("EditCut");
        EXPECT_EQ(field->text(), ".example");
        EXPECT_EQ(QApplication::clipboard()->text(), "hello");
        run("EditUndo");
        EXPECT_EQ(field->text(), "hello.example");
        // Selection 6..7 is "example". Copy leaves the text unchanged.
        field->setSelection(6, 7);
        run("EditCopy");
        EXPECT_EQ(QApplication::clipboard()->text(), "example");
        EXPECT_EQ(field->text(), "hello.example");
        field->setSelection(0, 6);
        // Selection 0..6 is "hello.", and Clear removes it without touching the clipboard, which
        // still holds "example".
        run("EditClear");
        EXPECT_EQ(field->text(), "example");
        EXPECT_EQ(QApplication::clipboard()->text(), "example");
        QApplication::clipboard()->setText("www.");
        field->setCursorPosition(0);
        run("EditPaste");
        EXPECT_EQ(field->text(), "www.example");
        // With nothing selected there is nothing to cut, copy or clear.
        for (const char* name : {"EditCut", "EditCopy", "EditClear"}) EXPECT_FALSE(enabled(name)) << name;
    }
    delete find;
}

TEST_F(ConsoleMenuTest, AltWithAMenusFirstLetterOpensIt) {
    console->hostfield->setFocus();
    // The Special menu is reached through the item named UntitledMenu0.
    QMenu* special = menu->item("UntitledMenu0")->menu();
    ASSERT_NE(special, nullptr);
    EXPECT_FALSE(special->isVisible());
    QTest::keyClick(console->hostfield, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(special->isVisible());
    // Hiding the popup keeps it from lingering into later tests.
    special->hide();
}

TEST_F(ConsoleMenuTest, DisableAndEnableStoreTheStateAndInstall) {
    // Disable writes Active false into the preferences file and installs only the base text from
    // Hostsold.
    console->FileDisableZolvar_Action();
    EXPECT_FALSE(app.active);
    PreferencesItem disk;
    // Reading the file again from disk proves the state was written, not only held in memory.
    disk.InitPrefFile(QStringLiteral("Zolvar.dat"));
    EXPECT_EQ(disk.GetPrefString("Active", ""), "false");
    EXPECT_EQ(hosts(), "127.0.0.1 localhost\n");

    console->FileEnableZolvar_Action();
    EXPECT_TRUE(app.active);
    // Enable installs the base text followed by a generated section that ends with the stored
    // mapped.example entry, and shows no message.
    EXPECT_TRUE(hosts().startsWith("127.0.0.1 localhost\n\n#  Generated by Zolvar for Mac OS X\n"));
    EXPECT_TRUE(hosts().endsWith("\n10.4.4.4 mapped.example\n"));
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(ConsoleMenuTest, AFailedInstallIsToldOnceAsItIsAndTheProgramGoesOn) {
    const QString hostsFile = profile.profile().hostsFile;
    using platform::Tools;
    struct Case {
        const char* what;
        QString Tools::*tool;
        QByteArray stand;
        bool installed;
        QStringList says;
    };
    const Case cases[] = {
        {"chown fails", &Tools::chown, "exit 1\n", false, {hostsFile + QStringLiteral(" is unchanged")}},
        // An immutable hosts file refuses the rename: nothing is written in place.
        {"the rename is not permitted",
         &Tools::mv,
         "for a; do last=$a; done\n[ \"$last\" = '" + hostsFile.toUtf8() +
             "' ] && { echo \"mv: cannot move: Operation not permitted\" >&2; exit 1; }\nexec /bin/mv \"$@\"\n",
         false,
         {hostsFile + QStringLiteral(" was left unchanged"), QStringLiteral("Operation not permitted")}},
        // The root side is killed once the new file is in place, before it says so.
        {"the root side ends without its status after the rename",
         &Tools::rm,
         "case \"$*\" in *zolvar-old*) kill -KILL $PPID ;; esac\nexec /bin/rm \"$@\"\n",
         true,
         {hostsFile + QStringLiteral(" holds the new text")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The real tool path is saved and put back after Save, so the next case starts with real
        // tools.
        const QString saved = profile.profile().tools.*c.tool;
        profile.profile().tools.*c.tool = writeScript(profile.folder() + QStringLiteral("/stand-in"), c.stand);
        profile.apply();
        writeHosts("old\n");
        ui->messages.clear();
        console->FileSave_Action();
        profile.profile().tools.*c.tool = saved;
        profile.apply();
        // installed is judged by the hosts file no longer being "old\n".
        EXPECT_EQ(hosts() != "old\n", c.installed);
        ASSERT_EQ(ui->messages.size(), 1);
        // Every case shows exactly one message. Only a failed install starts it with "could not be
        // installed"; the last case succeeds yet still reports what the file now holds.
        EXPECT_EQ(ui->messages[0].startsWith("The hosts file could not be installed."), !c.installed)
            << ui->messages[0].toStdString();
        for (const QString& part : c.says) EXPECT_TRUE(ui->messages[0].contains(part)) << ui->messages[0].toStdString();
        // The program keeps running and does not beep, whatever the outcome.
        EXPECT_FALSE(app.quitRequested());
        EXPECT_EQ(ui->beeps, 0);
    }
}

TEST_F(ConsoleMenuTest, RestoreDefaultHostsFile) {
    struct Case {
        const char* answer;
        bool session;
        const char* chownTool;
        QString message;
        bool restored;
    };
    const Case cases[] = {
        {"Cancel", true, "/bin/chown", QString(), false},
        {"OK", false, "/bin/chown", "Restoring the default hosts file requires an administrator password.", false},
        {"OK", true, "/bin/chown", "The default hosts file has been restored.", true},
        {"OK", true, "/bin/false", "An error has occurred.", false},
    };
    for (const Case& c : cases) {
        app.active = true;
        app.pref->SetPrefBoolean("Active", true);
        ui->messages.clear();
        runner->calls.clear();
        // A case without a session makes the runner refuse it, so no root command can run.
        runner->refuseSession = !c.session;
        profile.profile().tools.chown = QLatin1String(c.chownTool);
        profile.apply();
        writeHosts("before\n");
        QString asked;
        // The modal ask dialog is answered here: the question is recorded and the case's button is
        // pressed.
        ui->answerModal = [&](QDialog& shown) {
            auto& d = static_cast<AskDialog&>(shown);
            asked = d.QueryText->text();
            if (QLatin1String(c.answer) == QLatin1String("OK"))
                d.OKButton_Action();
            else
                d.CancelButton_Action();
        };
        console->FileRestoreDefaultHostsFile_Action();
        EXPECT_EQ(asked, "This action will restore /etc/hosts to its default state.  Do you wish to continue?");
        // Cancel leaves everything as it was: no message, still active, the hosts file untouched.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ui->messages.isEmpty());
            EXPECT_TRUE(app.active);
            EXPECT_EQ(hosts(), "before\n");
            continue;
        }
        // Once OK is pressed, active is off whether the restore worked or not.
        EXPECT_FALSE(app.active) << c.answer;
        // One action, one message; a failure says why, and the whole restore is one root
        // command.
        ASSERT_EQ(ui->messages.size(), 1) << ui->messages.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(ui->messages[0].startsWith(c.message)) << ui->messages[0].toStdString();
        // The restore is one root command when the session is granted, and none at all without a
        // session.
        EXPECT_EQ(runner->calls.size(), c.session ? 1 : 0);
        if (c.restored) {
            // A successful restore leaves exactly HostsFiles::defaultHostsText in the hosts file.
            EXPECT_EQ(hosts(), HostsFiles::defaultHostsText());
        } else {
            EXPECT_EQ(hosts(), "before\n");
            if (c.session) {
                // With /bin/false as chown, the failure message names the owner or mode as the
                // cause.
                EXPECT_TRUE(ui->messages[0].contains("owner or mode")) << ui->messages[0].toStdString();
            }
        }
    }
}

TEST_F(ConsoleMenuTest, SaveAsWritesTheChosenFormatOrNothingWhenCancelled) {
    const QString path = profile.folder() + QStringLiteral("/exported");
    // An empty savePath stands for a cancelled save dialog, and no file must appear.
    ui->savePath = QString();
    console->SaveAsUnixHostFile_Action();
    EXPECT_FALSE(QFile::exists(path));
    ui->savePath = path;
    struct Case {
        bool (Console::*handler)();
        QByteArray header;
    };
    for (const Case& c : {Case{&Console::SaveAsUnixHostFile_Action, "\n#  Generated by Zolvar for Mac OS X\n"},
                          Case{&Console::SaveAsWindowsHostFile_Action, "\n#  Generated by Zolvar for Windows\n"},
                          Case{&Console::SaveAsMacintoshHostFile_Action, "\n;  Generated by Zolvar for Macintosh\n"}}) {
        // Each handler returns false and writes its own header, followed by the stored
        // mapped.example entry.
        EXPECT_FALSE((console->*c.handler)());
        EXPECT_TRUE(readFile(path).startsWith(c.header)) << c.header.toStdString();
        EXPECT_TRUE(readFile(path).contains("mapped.example")) << c.header.toStdString();
    }
}

TEST_F(ConsoleMenuTest, RestartLookupDaemonSaysWhatItDid) {
    console->SpecialRestartLookupDaemon_Action();
    // When no resolver cache runs, the action only says so and starts no root command.
    EXPECT_EQ(ui->messages.last(), "No resolver cache runs on this system: there is nothing to reset.");
    EXPECT_TRUE(runner->calls.isEmpty());

    // nscdRunning reporting true and nscd set to /bin/true give the success message and one root
    // command.
    profile.profile().resolver.nscdRunning = [] { return true; };
    profile.profile().tools.nscd = QStringLiteral("/bin/true");
    profile.apply();
    EXPECT_FALSE(console->SpecialRestartLookupDaemon_Action());
    EXPECT_EQ(ui->messages.last(), "The DirectoryServices Cache has been reset.");
    ASSERT_EQ(runner->calls.size(), 1);
    // That one root command runs with HostsFiles::kFlushTimeout as its timeout.
    EXPECT_EQ(runner->calls[0].timeout, HostsFiles::kFlushTimeout);

    profile.profile().tools.nscd = QStringLiteral("/bin/false");
    profile.apply();
    console->SpecialRestartLookupDaemon_Action();
    // A failing nscd gives a message that starts with "The resolver cache could not be reset."
    EXPECT_TRUE(ui->messages.last().startsWith("The resolver cache could not be reset."));
}

// The hourly refresh builds its hosts text on another thread and installs it in its turn:
// what it installs is what an install at that moment builds, whatever happened while the text
// was being built (the store changed, a Save asked for, the install failing).
TEST_F(ConsoleMenuTest, TheHourlyInstallPutsInTheTextOfTheStoreAsItIsWhenItIsDone) {
    // installs is the expected number of root commands. before runs ahead of the timer, and
    // expired names an entry that must be left out and shown as expired.
    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // on the main thread, before the text can be done
        int installs;
        bool failed;
        std::function<void()> before = [] {};  // before the timer runs
        const char* expired = nullptr;         // an entry that must be out, its row "Expired"
    };
    // The day number steps at noon: an entry that expires with the next day number is in the
    // hosts file at 11:59 and out of the first hourly install from 12:00 on.
    const auto toNoon = [&] {
        // The entry expires with the next day number, and Save puts it in the file while the clock
        // still reads 11:59. The clock then moves to 12:00.
        profile.clock->current = QDateTime(QDate(2026, 6, 1), QTime(11, 59));
        app.pref->SetPrefString(QStringLiteral("Host:noon.example"),
                                QStringLiteral("10.8.8.8:1:0:%1").arg(App::rightnow() + 1));
        app.pref->WritePrefFile();
        console->refreshlists();
        console->FileSave_Action();
        EXPECT_TRUE(hosts().contains("10.8.8.8 noon.example\n")) << hosts().toStdString();
        profile.clock->current = QDateTime(QDate(2026, 6, 1), QTime(12, 0));
    };
    const Case cases[] = {
        {"nothing changes", [] {}, 1, false},
        {"an entry is stored and written",
         [&] {
             app.pref->SetPrefString(QStringLiteral("Host:added.example"), QStringLiteral("10.5.5.5:1:0"));
             app.pref->WritePrefFile();
         },
         1, false},
        {"an entry changes in memory only",
         [&] { app.pref->SetPrefString(QStringLiteral("Host:mapped.example"), QStringLiteral("10.6.6.6:1:0")); }, 1,
         false},
        {"the block is switched off", [&] { app.active = false; }, 1, false},
        {"Save is asked for", [&] { console->FileSave_Action(); }, 2, false},
        {"the install fails",
         [&] {
             profile.profile().tools.chown = QStringLiteral("/bin/false");
             profile.apply();
         },
         1, true},
        {"the clock passes noon before the timer runs", [] {}, 1, false, toNoon, "noon.example"},
    };
    // Every case starts active, with the real chown and "old\n" in the hosts file, so a case's
    // changes do not leak into the next.
    for (const Case& c : cases) {
        app.active = true;
        profile.profile().tools.chown = QStringLiteral("/bin/chown");
        profile.apply();
        c.before();
        writeHosts("old\n");
        runner->calls.clear();
        ui->messages.clear();
        // Right after TimerTTL_Action the install is still pending, so meanwhile runs while the
        // hosts text is being built.
        console->TimerTTL_Action();
        EXPECT_TRUE(console->installPending()) << c.what;
        c.meanwhile();
        // Waits up to 120 s for the pending install to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !console->installPending(); }, 120000)) << c.what;
        // The work queue must be idle once the install is done.
        EXPECT_FALSE(HostsFiles::WorkQueue::instance().running()) << c.what;
        // A Save asked for in meanwhile adds its own root command, which gives 2 in that case.
        EXPECT_EQ(runner->calls.size(), c.installs) << c.what;
        if (c.failed) {
            EXPECT_EQ(hosts(), "old\n");
            ASSERT_EQ(ui->messages.size(), 1) << c.what;
            EXPECT_TRUE(ui->messages[0].startsWith("The hosts file could not be installed.")) << c.what;
        } else {
            EXPECT_TRUE(ui->messages.isEmpty()) << c.what;
            // What an install right now (Save's, built on the main thread) puts in.
            const QByteArray installed = hosts();
            if (c.expired) {
                EXPECT_FALSE(installed.contains(c.expired)) << installed.toStdString();
            }
            // Save builds the text on the main thread from the store as it is now. An equal file
            // shows that the hourly install wrote that same text.
            console->FileSave_Action();
            EXPECT_EQ(installed, hosts()) << c.what;
            EXPECT_TRUE(installed.startsWith("127.0.0.1 localhost\n")) << c.what;
        }
        if (c.expired) {
            // The row refresh is waited for separately, since the expired row shows only after it
            // finishes.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !console->refreshPending(); }, 120000)) << c.what;
            const int row = rowOf(console->hostbox, QLatin1String(c.expired));
            ASSERT_GE(row, 0) << c.what;
            EXPECT_EQ(console->hostbox->Cell(row, 1), "Expired") << c.what;
            // An expired row shows "Expired" and its On box is unticked.
            EXPECT_FALSE(console->hostbox->CellCheck(row)) << c.what;
        }
    }
}

// Ticking the On box of an expired row brings the entry back for good: it is stored without
// its expiry day, its row shows "Never" ticked after the next refresh, and the next install
// writes it.
TEST_F(ConsoleMenuTest, TickingAnExpiredRowPutsItsEntryBackInTheHostsFile) {
    // today is the current day number; expiry values are stored as day numbers.
    const qint64 today = App::rightnow();
    // old.example expired three days ago, while soon.example still has three days left.
    app.pref->SetPrefString(QStringLiteral("Host:old.example"), QStringLiteral("10.6.6.6:1:0:%1").arg(today - 3));
    app.pref->SetPrefString(QStringLiteral("Host:soon.example"), QStringLiteral("10.6.6.7:1:0:%1").arg(today + 3));
    app.pref->WritePrefFile();
    console->refreshlists();
    console->FileSave_Action();
    // An expired entry is left out of the installed hosts file.
    EXPECT_FALSE(hosts().contains("old.example"));
    const int row = rowOf(console->hostbox, QStringLiteral("old.example"));
    ASSERT_GE(row, 0);
    ASSERT_EQ(console->hostbox->Cell(row, 1), "Expired");
    // Sets the check state of column 2 through the model, as a click on the row's On box would.
    const auto click = [&](const QString& host, bool on) {
        const int r = rowOf(console->hostbox, host);
        ASSERT_GE(r, 0);
        HostListModel* rows = console->hostbox->rows();
        rows->setData(rows->index(r, 2), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    };
    click(QStringLiteral("old.example"), true);
    // Ticking the expired row stores its entry with the expiry day dropped.
    EXPECT_EQ(app.pref->GetPrefString(QStringLiteral("Host:old.example"), QString()), "10.6.6.6:1:0");
    // A row that has not expired keeps its time to live when it is switched off and on.
    click(QStringLiteral("soon.example"), false);
    click(QStringLiteral("soon.example"), true);
    EXPECT_EQ(app.pref->GetPrefString(QStringLiteral("Host:soon.example"), QString()),
              QStringLiteral("10.6.6.7:1:0:%1").arg(today + 3));
    // refreshlists rebuilds the rows from the store, so the revived entry shows "Never".
    console->refreshlists();
    const int after = rowOf(console->hostbox, QStringLiteral("old.example"));
    ASSERT_GE(after, 0);
    EXPECT_EQ(console->hostbox->Cell(after, 1), "Never");
    EXPECT_TRUE(console->hostbox->CellCheck(after));
    console->FileSave_Action();
    // The next install writes both the revived entry and the one with its expiry kept.
    EXPECT_TRUE(hosts().contains("\n10.6.6.6 old.example\n")) << hosts().toStdString();
    EXPECT_TRUE(hosts().contains("\n10.6.6.7 soon.example\n")) << hosts().toStdString();
}

}  // namespace
