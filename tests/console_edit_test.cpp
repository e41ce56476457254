// Editing in the main window: Map, Block and Remove with their questions, the On boxes,
// Enable All and Disable All, the selection and the edit fields, and Find with its window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "core/prefs/HostEntry.h"
#include "support/FakeDesktop.h"
#include "support/TestFiles.h"
#include "support/TestProfile.h"
#include "windows/LookupWindow.h"
#include "windows/FindWindow.h"

namespace {

// Fixture for the console edit tests. Each test starts from a store with no host entries. Every
// modal dialog handed to the fake desktop is taken as an AskDialog: its question text is appended
// to `questions`, and it is answered with OK when `answer` is "OK" and with Cancel otherwise.
class ConsoleEditTest : public ::testing::Test {
protected:
    // The fake desktop is installed before restart() so the app's first run already uses it.
    // `today` is read afterwards and is the day number that the expected expiry values are built
    // from.
    void SetUp() override {
        platform::setDesktop(ui);
        restart();
        today = App::rightnow();
        ui->answerModal = [this](QDialog& d) {
            // ASSERT_NE inside this lambda only returns from the lambda. A dialog that is not an
            // AskDialog fails the test and is left unanswered.
            auto* ask = qobject_cast<AskDialog*>(&d);
            ASSERT_NE(ask, nullptr);
            questions << ask->QueryText->text();
            (answer == QLatin1String("OK") ? ask->OKButton : ask->CancelButton)->click();
        };
    }
    void TearDown() override {
        // Deletes a Find window that a test left open, so it does not carry over into the next
        // test.
        if (FindWindow* w = FindWindow::existing()) delete w;
        platform::setDesktop(nullptr);
    }

    // A fresh store without host entries, and no window yet.
    void restart() {
        // Deleting the window here makes the next open() build a new Console on the new store.
        // delete on a null pointer does nothing, so the first call is harmless.
        delete Console::existing();
        // The file holds only the inited and Version keys and no "Host:" entries, so the first run
        // starts with every list empty.
        writeFile(platform::preferencesFile(QStringLiteral("Zolvar.dat")), "inited\ntrue\nVersion\n1700\n");
        // This ASSERT returns from restart() only. A failed first run is reported, but the calling
        // test goes on.
        ASSERT_TRUE(app.firstrun());
    }
    void set(const QString& host, const QString& value) { app.pref->SetPrefString("Host:" + host, value); }
    // "absent" is the default returned for a missing entry, and the tables below use it as their
    // marker for "no entry".
    QString get(const QString& host) const { return app.pref->GetPrefString("Host:" + host, "absent"); }
    // What the store file on disk holds for a host.
    QString onDisk(const QString& host) const {
        // A separate PreferencesItem reads the file again. This checks what was actually written
        // to disk, not what the app's in-memory store holds.
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        return p.GetPrefString("Host:" + host, "absent");
    }
    Console& open() {
        // Writes the entries put in with set() to disk before the window is built or fetched. The
        // window then shows them, and onDisk() sees them too.
        app.pref->WritePrefFile();
        return Console::instance();
    }
    // The window in front, as when a person types into it.
    Console& openInFront() {
        Console& c = open();
        // Activating the window and letting its events run before anything is typed makes key
        // events reach the fields the way a user's keys would.
        QApplication::setActiveWindow(&c);
        QApplication::processEvents();
        return c;
    }
    // Puts text into a field at its cursor by typing it, or by pasting it with Ctrl+V.
    static void enter(QLineEdit* field, const QString& text, bool paste) {
        field->setFocus();
        // The paste path goes through the field's own Ctrl+V handling, which takes the clipboard
        // text in one piece. keyClicks sends one key per character instead. The TTL table depends
        // on this difference: "3a6" typed becomes "36", while pasted it is refused as a whole.
        if (paste) {
            QApplication::clipboard()->setText(text);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(field, text);
        }
    }
    void fill(Console& c, const QString& host, const QString& address, const QString& ttl = QString()) {
        // setText bypasses key handling, so fill() sets the fields directly. The TTL field is left
        // empty unless a value is given.
        c.hostfield->setText(host);
        c.addressfield->setText(address);
        c.ttlfield->setText(ttl);
    }
    static QString selectedHost(const HostListBox* list) {
        // A ListIndex of -1 means no row is selected, and then the result is an empty string.
        // Otherwise it returns column 0, the host name, of the selected row.
        return list->ListIndex() < 0 ? QString() : list->Cell(list->ListIndex(), 0);
    }

    // Members are built in declaration order: the test profile first, then the fake desktop, then
    // the app that uses both. Moving `app` above them would build it without them.
    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
    qint64 today = 0;
    // `questions` keeps growing across actions until a test clears it. A test that checks it after
    // several actions sees every question asked so far.
    QString answer = QStringLiteral("OK");
    QStringList questions;
};

TEST_F(ConsoleEditTest, MapStoresWritesRebuildsAndSelectsTheNewEntry) {
    set("mail.new.example", "10.0.0.9:1:0:0");  // contains the new name and sorts first
    Console& c = open();
    c.TabPanel1->setCurrentIndex(2);
    // The web address is cut down to the host "new.example". A TTL of 7 gives an expiry of today +
    // 7, and the host list's column 1 shows "7".
    fill(c, "http://user:pw@new.example:8080/path?q=1", "192.168.1.20", "7");
    c.mapbutton_Action();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(get("new.example"), QString("192.168.1.20:1:0:%1").arg(today + 7));
    EXPECT_EQ(onDisk("new.example"), get("new.example"));
    EXPECT_EQ(c.hostfield->text(), "new.example");
    EXPECT_EQ(c.TabPanel1->currentIndex(), 0);
    EXPECT_EQ(selectedHost(c.hostbox), "new.example");
    EXPECT_EQ(c.hostbox->Cell(c.hostbox->ListIndex(), 1), "7");
    EXPECT_TRUE(c.Removebutton->isEnabled());
    // After a Map, the Find position points at the host list (0) and at the row after the new
    // entry. If the entry is at row 1, the index is 2.
    EXPECT_EQ(c.findlistboxpointer, 0);
    EXPECT_EQ(c.findlistindexpointer, c.hostbox->ListIndex() + 1);
}

TEST_F(ConsoleEditTest, MapAndBlockOutcomes) {
    // One row per Map or Block outcome. `tab` is the tab shown afterwards and `asked` says whether
    // the replace question came up. Every case starts on tab 2.
    struct Case {
        const char* name;
        bool block;
        const char* host;
        const char* address;
        const char* ttl;
        const char* answer;
        const char* key;     // the entry to look at afterwards
        const char* stored;  // its value ("absent": none; %1 and %90: today plus 1 or 90)
        const char* hostField;
        const char* addressField;
        const char* ttlField;
        int tab;
        bool asked;
    };
    // Outcomes that can be read from the table: a successful Map shows tab 0 and a successful
    // Block shows tab 1. A refused name puts "Error" in the host field and a refused address puts
    // it in the address field; in both cases the button's tab is shown. Localhost is never
    // rewritten and keeps tab 2. A cancelled replace also keeps tab 2.
    const Case cases[] = {
        {"new entry", false, "target", "10.0.0.1", "0", "OK", "target", "10.0.0.1:1:0:0", "target", "10.0.0.1", "0", 0,
         false},
        {"empty ttl never expires", false, "target", "10.0.0.1", "", "OK", "target", "10.0.0.1:1:0:0", "target",
         "10.0.0.1", "0", 0, false},  // the selected row shows "Never"
        {"ttl above 90", false, "target", "10.0.0.1", "365", "OK", "target", "10.0.0.1:1:0:%90", "target", "10.0.0.1",
         "90", 0, false},
        {"ttl of one day", false, "target", "10.0.0.1", "1", "OK", "target", "10.0.0.1:1:0:%1", "target", "10.0.0.1",
         "1", 0, false},
        {"replace confirmed", false, "existing", "10.0.0.2", "0", "OK", "existing", "10.0.0.2:1:0:0", "existing",
         "10.0.0.2", "0", 0, true},
        {"replace cancelled", false, "existing", "10.0.0.2", "0", "Cancel", "existing", "10.0.0.7:1:2", "existing",
         "10.0.0.2", "0", 2, true},
        {"web address of an entry asks", false, "http://EXISTING/", "10.0.0.2", "0", "Cancel", "existing",
         "10.0.0.7:1:2", "http://EXISTING/", "10.0.0.2", "0", 2, true},
        {"bad address", false, "target", "10.0.0.256", "0", "OK", "target", "absent", "target", "Error", "0", 0, false},
        // A refused name is said so in the host field; the address stays, and the button's
        // tab is shown, as for a refused address.
        {"name with a blank", false, "bad target", "10.0.0.1", "0", "OK", "bad target", "absent", "Error", "10.0.0.1",
         "0", 0, false},
        {"name with a comma", false, "tar,get", "10.0.0.1", "0", "OK", "tar,get", "absent", "Error", "10.0.0.1", "0", 0,
         false},
        {"empty name", false, "/target", "10.0.0.1", "0", "OK", "", "absent", "Error", "10.0.0.1", "0", 0, false},
        {"name with no ASCII form", false, "bücher..example", "10.0.0.1", "0", "OK", "bücher..example", "absent",
         "Error", "10.0.0.1", "0", 0, false},
        {"bad name and address", false, "a b", "1.2.3", "0", "OK", "a b", "absent", "Error", "Error", "0", 0, false},
        {"name beyond ASCII", false, "http:bücher.example", "10.0.0.1", "0", "OK", "bücher.example", "10.0.0.1:1:0:0",
         "bücher.example", "10.0.0.1", "0", 0, false},
        {"localhost in full-width letters", false, "ｌｏｃａｌｈｏｓｔ", "10.0.0.1", "0", "OK", "localhost",
         "127.0.0.1:1:0:0", "ｌｏｃａｌｈｏｓｔ", "Error", "0", 2, false},
        {"localhost", false, "localhost", "10.0.0.1", "200", "OK", "localhost", "127.0.0.1:1:0:0", "localhost", "Error",
         "90", 2, false},
        {"localhost web address", false, "http://LocalHost:80/", "10.0.0.1", "0", "OK", "localhost", "127.0.0.1:1:0:0",
         "http://LocalHost:80/", "Error", "0", 2, false},
        {"block new", true, "target", "", "365", "OK", "target", "Blocked:1:1:0", "target", "Blocked", "365", 1, false},
        {"block replaces a mapped entry", true, "existing", "", "5", "OK", "existing", "Blocked:1:1:0", "existing",
         "Blocked", "5", 1, true},
        {"block localhost", true, "LOCALHOST", "", "5", "OK", "localhost", "127.0.0.1:1:0:0", "LOCALHOST", "Error", "5",
         2, false},
        {"block bad name", true, "bad name", "10.0.0.3", "5", "OK", "bad name", "absent", "Error", "10.0.0.3", "5", 1,
         false},
    };
    for (const Case& k : cases) {
        // Each case rebuilds the store and the window, so no case can affect another.
        SCOPED_TRACE(k.name);
        restart();
        set("existing", "10.0.0.7:1:2");
        set("localhost", "127.0.0.1:1:0:0");
        Console& c = open();
        c.TabPanel1->setCurrentIndex(2);
        // This selection is made so the end of the loop can check whether the action cleared it.
        c.adbox->setListIndex(0);
        questions.clear();
        answer = QString::fromUtf8(k.answer);
        fill(c, QString::fromUtf8(k.host), QString::fromUtf8(k.address), QString::fromUtf8(k.ttl));
        k.block ? c.blockbutton_Action() : c.mapbutton_Action();

        QString stored = QString::fromUtf8(k.stored);
        // The in-place replaces turn the table's markers into real day numbers before the
        // in-memory and on-disk values are compared.
        stored.replace("%90", QString::number(today + 90)).replace("%1", QString::number(today + 1));
        const QString key = QString::fromUtf8(k.key);
        EXPECT_EQ(get(key), stored);
        EXPECT_EQ(onDisk(key), stored);
        // No case, not even a Map or Block of localhost, may change the localhost entry.
        EXPECT_EQ(get("localhost"), "127.0.0.1:1:0:0");
        EXPECT_EQ(c.hostfield->text(), QString::fromUtf8(k.hostField));
        EXPECT_EQ(c.addressfield->text(), QString::fromUtf8(k.addressField));
        EXPECT_EQ(c.ttlfield->text(), QString::fromUtf8(k.ttlField));
        EXPECT_EQ(c.TabPanel1->currentIndex(), k.tab);
        // The replace question is asked exactly once, and only when the name matches an existing
        // entry. That includes a web address that reduces to one.
        EXPECT_EQ(questions, k.asked ? QStringList{"Are you sure you want to change this host entry?"} : QStringList{});
        // A cancel leaves the selection; every other outcome clears it, and a stored entry is selected.
        EXPECT_EQ(c.adbox->ListIndex(), answer == "Cancel" ? 0 : -1);
        // The new entry is looked up in the list matching its button: the filter list for Block
        // and the host list for Map. Refused, cancelled and localhost outcomes are skipped because
        // nothing new was stored.
        const bool written = answer == "OK" && stored != "absent" && key != "localhost";
        if (written) {
            EXPECT_EQ(selectedHost(k.block ? c.filterbox : c.hostbox), key);
        }
    }
}

TEST_F(ConsoleEditTest, NamesTypedOrPastedAreTrimmedAndARefusedNameIsSaidSo) {
    // A null `stored` means the name is refused. Otherwise it is the trimmed name expected in the
    // store.
    struct Case {
        const char* entered;
        bool block;
        const char* stored;  // the name stored; null: refused
    };
    const Case cases[] = {
        {"ads.example.com ", true, "ads.example.com"},
        {" www.example.org", false, "www.example.org"},
        {"ads.example.com\r\n", true, "ads.example.com"},  // a line end comes only with a paste
        {"http://x.example/#y", false, "x.example"},
        {"foo.com:8080", false, "foo.com"},
        {"http:example.org", false, "example.org"},
        {"a b", true, nullptr},
        {"x#y", false, nullptr},
        {"x?y", true, nullptr},
        {"a:b", false, nullptr},
        {"foo.com:8080:9090", false, nullptr},
    };
    for (const Case& k : cases) {
        // Each name is tried both typed and pasted, to show that both ways lead to the same
        // trimming and refusal.
        for (const bool paste : {false, true}) {
            const QString entered = QString::fromUtf8(k.entered);
            // A line end cannot be typed into a line edit, so entries containing one run only as a
            // paste.
            if (!paste && entered.contains(u'\n')) continue;
            SCOPED_TRACE(std::string(paste ? "pasted " : "typed ") + k.entered);
            restart();
            // A default TTL of 0 keeps the expected values fixed at ":0", the never-expiring form.
            app.defaultttl = "0";
            Console& c = openInFront();
            c.TabPanel1->setCurrentIndex(2);
            enter(c.hostfield, entered, paste);
            // The field still holds the text untrimmed here, so trimming happens in the Map or
            // Block action, not while typing. This ASSERT ends the whole test, not just the case.
            ASSERT_EQ(c.hostfield->text(), entered);
            enter(c.addressfield, "10.0.0.1", false);
            // The entry count is taken before the action, to prove that a stored name adds exactly
            // one entry and a refused name adds none.
            const int entries = app.pref->Count();
            k.block ? c.blockbutton_Action() : c.mapbutton_Action();
            if (k.stored) {
                EXPECT_EQ(get(k.stored), k.block ? "Blocked:1:1:0" : "10.0.0.1:1:0:0");
                EXPECT_EQ(app.pref->Count(), entries + 1);
                EXPECT_EQ(c.hostfield->text(), k.stored);
                EXPECT_EQ(c.addressfield->text(), k.block ? "Blocked" : "10.0.0.1");
                EXPECT_EQ(c.TabPanel1->currentIndex(), k.block ? 1 : 0);
            } else {
                // Nothing stored, and nothing looks stored: the host field says so, the
                // address stays, the button's tab is shown, and Undo gives the name back as
                // it was entered.
                EXPECT_EQ(app.pref->Count(), entries);
                EXPECT_EQ(c.hostfield->text(), "Error");
                EXPECT_EQ(c.addressfield->text(), "10.0.0.1");
                EXPECT_EQ(c.TabPanel1->currentIndex(), k.block ? 1 : 0);
                // Undo restores the text as it was entered. This shows that "Error" replaced it as
                // an ordinary, undoable edit.
                c.hostfield->undo();
                EXPECT_EQ(c.hostfield->text(), entered);
            }
        }
    }
}

TEST_F(ConsoleEditTest, TheTtlFieldTakesEveryDigitAndMapMakesMoreThanNinetyDaysNinety) {
    struct Case {
        const char* entered;
        bool paste;
        // `shown` is the field text before Map. `afterMap` is the TTL that Map writes back from
        // the row it selects.
        const char* shown;     // the field before Map
        const char* afterMap;  // the field after it: the TTL of the row then selected
        qint64 days;           // 0: never expires
    };
    const Case cases[] = {
        {"365", false, "365", "90", 90},
        {"365", true, "365", "90", 90},
        {"100", false, "100", "90", 90},
        {"100000000000000000000000", true, "100000000000000000000000", "90", 90},
        {"45", true, "45", "45", 45},
        // A typed letter is refused on its own, a paste that holds one whole.
        {"3a6", false, "36", "36", 36},
        {"3a6", true, "", "0", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.paste ? "pasted " : "typed ") + k.entered);
        restart();
        Console& c = openInFront();
        fill(c, "t.example", "10.0.0.1");
        enter(c.ttlfield, QString::fromUtf8(k.entered), k.paste);
        EXPECT_EQ(c.ttlfield->text(), k.shown);
        c.mapbutton_Action();
        EXPECT_EQ(c.ttlfield->text(), k.afterMap);
        EXPECT_EQ(get("t.example"), QString("10.0.0.1:1:0:%1").arg(k.days ? today + k.days : 0));
    }
}

TEST_F(ConsoleEditTest, AKeyWithControlOrAltHeldIsACommandNotTyping) {
    set("m.example", QString("10.0.0.5:1:0:%1").arg(today + 4));
    app.defaultttl = "10";
    Console& c = openInFront();
    struct Case {
        const char* name;
        bool inHostField;
        char key;
        Qt::KeyboardModifiers modifiers;
        const char* host;       // the host field afterwards
        const char* clipboard;  // the clipboard afterwards
        bool typing;            // starts a new entry
    };
    const Case cases[] = {
        {"Ctrl+A", true, 'a', Qt::ControlModifier, "m.example", "pasted.example", false},
        {"Ctrl+C", true, 'c', Qt::ControlModifier, "m.example", "m.example", false},
        {"Ctrl+V", true, 'v', Qt::ControlModifier, "pasted.example", "pasted.example", false},
        {"Alt+X", true, 'x', Qt::AltModifier, "m.example", "pasted.example", false},
        {"Ctrl+Alt+X", true, 'x', Qt::ControlModifier | Qt::AltModifier, "m.example", "pasted.example", false},
        {"Alt+A in the address field", false, 'a', Qt::AltModifier, "m.example", "pasted.example", false},
        {"x", true, 'x', Qt::NoModifier, "x", "pasted.example", true},
        {"Shift+X", true, 'X', Qt::ShiftModifier, "X", "pasted.example", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Clearing the selection first makes selecting row 0 a change every time. The ASSERTs that
        // follow check that the row's entry is loaded into the fields again.
        c.hostbox->setListIndex(-1);
        c.hostbox->setListIndex(0);
        ASSERT_EQ(c.addressfield->text(), "10.0.0.5");
        ASSERT_EQ(c.ttlfield->text(), "4");
        QLineEdit* field = k.inHostField ? c.hostfield : c.addressfield;
        field->setFocus();
        // With the whole text selected, a plain key replaces it. That is why "x" leaves the host
        // field as just "x".
        field->selectAll();
        // The clipboard is reset before each key, so only Ctrl+C can change it and only Ctrl+V can
        // paste it.
        QApplication::clipboard()->setText("pasted.example");
        QTest::keyClick(field, k.key, k.modifiers);
        EXPECT_EQ(c.hostfield->text(), k.host);
        EXPECT_EQ(QApplication::clipboard()->text(), k.clipboard);
        // Only plain or shifted letters start a new entry. That clears the address, sets the
        // default TTL, drops the selection and, with no address left, disables Map.
        EXPECT_EQ(c.addressfield->text(), k.typing ? "" : "10.0.0.5");
        EXPECT_EQ(c.ttlfield->text(), k.typing ? "10" : "4");
        EXPECT_EQ(c.hostbox->ListIndex(), k.typing ? -1 : 0);
        EXPECT_EQ(c.mapbutton->isEnabled(), !k.typing);
        EXPECT_TRUE(c.blockbutton->isEnabled());
    }
}

TEST_F(ConsoleEditTest, RemoveAsksThenDeletesTheSelectedRowOfTheShownList) {
    set("keep.example", "Blocked:1:1");
    set("gone.example", "Blocked:1:1");
    set("gone.example.ad", "Blocked:1:2");
    Console& c = open();
    c.TabPanel1->setCurrentIndex(1);
    c.filterbox->setListIndex(0);  // gone.example
    ASSERT_TRUE(c.Removebutton->isEnabled());
    answer = "Cancel";
    // With Cancel, the entry and the selection both stay, and the delete question is recorded
    // once.
    c.Removebutton_Action();
    EXPECT_EQ(get("gone.example"), "Blocked:1:1");
    EXPECT_EQ(c.filterbox->ListIndex(), 0);
    EXPECT_EQ(questions, QStringList{"Are you sure you wish to delete this host entry?"});
    answer = "OK";
    c.Removebutton_Action();
    EXPECT_EQ(get("gone.example"), "absent");
    EXPECT_EQ(onDisk("gone.example"), "absent");
    EXPECT_EQ(get("gone.example.ad"), "Blocked:1:2");
    // After the delete, the shown list is rebuilt without the removed row, and tab 1 stays in
    // front.
    EXPECT_EQ(c.filterbox->RowCount(), 1);
    EXPECT_EQ(c.filterbox->Cell(0, 0), "keep.example");
    EXPECT_EQ(c.TabPanel1->currentIndex(), 1);
}

TEST_F(ConsoleEditTest, MapThenRemoveDeletesTheEntryJustMapped) {
    set("a.site.example", "10.0.0.1:1:0:0");
    Console& c = open();
    fill(c, "site.example", "10.0.0.2", "0");
    c.mapbutton_Action();
    c.Removebutton_Action();
    EXPECT_EQ(get("site.example"), "absent");
    EXPECT_EQ(get("a.site.example"), "10.0.0.1:1:0:0");
}

TEST_F(ConsoleEditTest, OnBoxesSwitchTheEntryAndWriteTheStore) {
    set("m.example", QString("10.0.0.5:1:0:%1").arg(today + 10));
    set("old.example", QString("10.0.0.6:0:0:%1").arg(today - 1));
    set("b.example", "Blocked:1:1:0");
    set("a.example", "Blocked:1:2");
    Console& c = open();
    struct Click {
        HostListBox* list;
        int row, column;
        bool on;
        const char* host;
        QString value;
    };
    // The click order matters, because each click sees the value left by the one before. Column 2
    // is the On box in the host list and column 1 in the two blocked lists. A change in any other
    // column leaves the entry as it was.
    const Click clicks[] = {
        {c.hostbox, 0, 2, false, "m.example", QString("10.0.0.5:0:0:%1").arg(today + 10)},
        {c.hostbox, 0, 2, true, "m.example", QString("10.0.0.5:1:0:%1").arg(today + 10)},  // its TTL stays
        // An expired entry ticked is back for good: no expiry day.
        {c.hostbox, 1, 2, true, "old.example", "10.0.0.6:1:0"},
        {c.hostbox, 0, 1, false, "m.example", QString("10.0.0.5:1:0:%1").arg(today + 10)},  // not the box
        {c.filterbox, 0, 1, false, "b.example", "Blocked:0:1"},
        {c.adbox, 0, 1, false, "a.example", "Blocked:0:2"},
        {c.adbox, 0, 0, true, "a.example", "Blocked:0:2"},
    };
    for (const Click& k : clicks) {
        const QModelIndex box = k.list->rows()->index(k.row, k.column);
        // Changing the check state through the model, as a click on the box does, stores and
        // writes the new value at once. The on-disk check that follows confirms this.
        k.list->rows()->setData(box, k.on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        EXPECT_EQ(get(k.host), k.value) << k.host;
        EXPECT_EQ(onDisk(k.host), k.value) << k.host;
    }
    // The click leaves the row's other cells as they were; the next refresh shows the revived
    // entry as never expiring.
    EXPECT_EQ(c.hostbox->Cell(1, 1), "Expired");
    // Only a refresh rebuilds the cells. m.example then shows its 10 remaining days, and
    // old.example, with its expiry dropped, shows "Never".
    c.refreshlists();
    EXPECT_EQ(c.hostbox->Cell(0, 1), "10");
    EXPECT_EQ(c.hostbox->Cell(1, 0), "old.example");
    EXPECT_EQ(c.hostbox->Cell(1, 1), "Never");
    EXPECT_TRUE(c.hostbox->CellCheck(1));
}

TEST_F(ConsoleEditTest, EnableAllAndDisableAllChangeOnlyTheShownList) {
    set("m1.example", "10.0.0.1:0:0:40000");
    set("m2.example", "10.0.0.2:1:0");
    set("b.example", "Blocked:0:1:0");
    set("a.example", "Blocked:0:2");
    Console& c = open();
    c.TabPanel1->setCurrentIndex(0);
    c.Enablebutton_Action();
    EXPECT_EQ(get("m1.example"), "10.0.0.1:1:0:40000");
    EXPECT_EQ(get("m2.example"), "10.0.0.2:1:0:");
    EXPECT_EQ(get("b.example"), "Blocked:0:1:0");
    EXPECT_TRUE(c.hostbox->CellCheck(0));
    EXPECT_TRUE(c.hostbox->CellCheck(1));
    EXPECT_EQ(onDisk("m1.example"), "10.0.0.1:1:0:40000");
    c.Disablebutton_Action();
    EXPECT_EQ(get("m1.example"), "10.0.0.1:0:0:40000");
    EXPECT_FALSE(c.hostbox->CellCheck(0));
    c.TabPanel1->setCurrentIndex(1);
    c.Enablebutton_Action();
    // On the filter tab, Enable All switches only the filter list. b.example comes back as
    // "Blocked:1:1" without its fourth field, while the ad entry and the host entries that Disable
    // All switched off stay as they were.
    EXPECT_EQ(get("b.example"), "Blocked:1:1");
    EXPECT_EQ(get("a.example"), "Blocked:0:2");
    EXPECT_EQ(get("m2.example"), "10.0.0.2:0:0:");
    EXPECT_EQ(onDisk("b.example"), "Blocked:1:1");
}

TEST_F(ConsoleEditTest, SelectingARowLoadsItsEntryIntoTheFields) {
    set("never.example", "10.0.0.1:1:0:0");
    set("exp.example", QString("10.0.0.2:1:0:%1").arg(today));
    set("days.example", QString("10.0.0.3:1:0:%1").arg(today + 4));
    set("localhost", "127.0.0.1:1:0:0");
    set("blk.example", "Blocked:1:1");
    set("localhost.b", "Blocked:1:1");
    app.defaultttl = "12";
    Console& c = open();
    // Rows: days, exp, localhost, never.
    struct Case {
        HostListBox* list;
        int row;
        const char* host;
        const char* address;
        const char* ttl;
        bool remove;
    };
    const Case cases[] = {
        {c.hostbox, 3, "never.example", "10.0.0.1", "0", true}, {c.hostbox, 1, "exp.example", "10.0.0.2", "12", true},
        {c.hostbox, 0, "days.example", "10.0.0.3", "4", true},  {c.hostbox, 2, "localhost", "127.0.0.1", "0", false},
        {c.filterbox, 0, "blk.example", "Blocked", "0", true},  // the TTL field keeps its text
    };
    for (const Case& k : cases) {
        // Remove is disabled before each selection, so the check that follows shows the selection
        // itself enabled it. Localhost rows never enable it.
        c.Removebutton->setEnabled(false);
        k.list->setListIndex(k.row);
        EXPECT_EQ(c.hostfield->text(), k.host);
        EXPECT_EQ(c.addressfield->text(), k.address);
        // For the blocked row, the TTL field keeps the "0" left by the case before it.
        EXPECT_EQ(c.ttlfield->text(), k.ttl) << k.host;
        EXPECT_EQ(c.Removebutton->isEnabled(), k.remove) << k.host;
        EXPECT_TRUE(c.mapbutton->isEnabled());
    }
    // An emptied selection leaves the fields.
    c.filterbox->setListIndex(-1);
    EXPECT_EQ(c.hostfield->text(), "blk.example");
    c.hostbox_DoubleClick();
    EXPECT_EQ(c.ttlfield->text(), "0");
}

TEST_F(ConsoleEditTest, MapAndBlockAreEnabledByTheFieldTexts) {
    Console& c = open();
    // Map needs both a host and an address. Each expectation here follows the field change made
    // just before it.
    c.hostfield->setText("h");
    EXPECT_FALSE(c.mapbutton->isEnabled());
    EXPECT_TRUE(c.blockbutton->isEnabled());
    c.addressfield->setText("1");
    EXPECT_TRUE(c.mapbutton->isEnabled());
    c.addressfield->clear();
    EXPECT_FALSE(c.mapbutton->isEnabled());
    EXPECT_FALSE(c.blockbutton->isEnabled());
    c.hostfield->setText("hh");
    EXPECT_TRUE(c.blockbutton->isEnabled());
    EXPECT_FALSE(c.mapbutton->isEnabled());
}

TEST_F(ConsoleEditTest, KeysAndPastesInTheFields) {
    set("b.example", "Blocked:1:1");
    app.defaultttl = "10";
    Console& c = open();
    c.show();
    // Selecting the blocked row loads b.example, with "Blocked" in the address field.
    c.filterbox->setListIndex(0);
    c.ttlfield->setText("3");
    // A key in the host field starts a new entry.
    QTest::keyClick(c.hostfield, Qt::Key_X);
    EXPECT_EQ(c.hostfield->text(), "b.examplex");
    EXPECT_TRUE(c.addressfield->text().isEmpty());
    EXPECT_EQ(c.ttlfield->text(), "10");
    EXPECT_EQ(c.filterbox->ListIndex(), -1);

    c.filterbox->setListIndex(0);
    c.addressfield->clear();
    // The letter is refused on its own, but the refused key still clears the selection. A
    // Backspace in the address field keeps it.
    QTest::keyClicks(c.addressfield, "10.a0");
    EXPECT_EQ(c.addressfield->text(), "10.0");
    EXPECT_EQ(c.filterbox->ListIndex(), -1);  // the refused letter cleared it
    c.filterbox->setListIndex(0);
    c.addressfield->setText("10.0");
    QTest::keyClick(c.addressfield, Qt::Key_Backspace);
    EXPECT_EQ(c.addressfield->text(), "10.");
    EXPECT_EQ(c.filterbox->ListIndex(), 0);

    // Pasting goes through the same rule as typing.
    c.addressfield->clear();
    // insert() is filtered the same way as typing. Text containing any refused character is
    // refused as a whole, which leaves the field empty.
    c.addressfield->insert("1.2.3.4 # evil");
    EXPECT_EQ(c.addressfield->text(), "");
    c.addressfield->insert("1.2.3.4");
    EXPECT_EQ(c.addressfield->text(), "1.2.3.4");
    c.ttlfield->clear();
    // The TTL field takes digits, inserted or typed, and refuses a "." keystroke.
    c.ttlfield->insert("9");
    c.ttlfield->insert("1");
    EXPECT_EQ(c.ttlfield->text(), "91");
    QTest::keyClicks(c.ttlfield, ".");
    EXPECT_EQ(c.ttlfield->text(), "91");
    // A word the program wrote into a field can still be edited.
    c.addressfield->setText("Error");
    QTest::keyClick(c.addressfield, Qt::Key_Backspace);
    EXPECT_EQ(c.addressfield->text(), "Erro");
}

TEST_F(ConsoleEditTest, FocusTellsWhichFieldHasIt) {
    Console& c = open();
    c.show();
    QApplication::setActiveWindow(&c);
    c.hostfield->setFocus();
    QApplication::processEvents();
    // fieldfocus codes, as the test shows: 2 for the host field, 1 for the address field, 3 for
    // the TTL field, and 0 when any other control has focus.
    EXPECT_EQ(c.fieldfocus, 2);
    c.addressfield->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(c.fieldfocus, 1);
    c.ttlfield->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(c.fieldfocus, 3);
    c.Enablebutton->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(c.fieldfocus, 0);
}

TEST_F(ConsoleEditTest, IpButtonLooksTheHostUpOrWithTheCommandKeyReducesTheHostField) {
    Console& c = open();
    c.hostfield->setText("https://user@www.example.com:443/x");
    // Without the command key, the button opens the lookup window and leaves the host field
    // untouched.
    c.ipbutton_Action();
    EXPECT_EQ(c.hostfield->text(), "https://user@www.example.com:443/x");
    ASSERT_NE(lookupwindow::existing(), nullptr);
    lookupwindow::existing()->close();
    // The window is deleted only after events run, so existing() becomes null only after
    // processEvents.
    QApplication::processEvents();
    EXPECT_EQ(lookupwindow::existing(), nullptr);
    ui->command = true;
    // With the fake desktop reporting the command key held, the button reduces the field to the
    // bare host name instead.
    c.ipbutton_Action();
    EXPECT_EQ(c.hostfield->text(), "www.example.com");
}

TEST_F(ConsoleEditTest, FindAcrossTheListsWithItsStopAndResume) {
    set("plain.example", "10.0.0.1:1:0:0");
    // The filter rows sort b0 to b8, so the matches are at rows 3 and 7. ad-track is row 0 of the
    // ad list.
    for (const char* b : {"b0", "b1", "b2", "b3-track", "b4", "b5", "b6", "b7-track", "b8"}) set(b, "Blocked:1:1");
    set("ad-track", "Blocked:1:2");
    Console& c = open();
    // The search starts at list 0, row 0. plain.example does not match, so it goes on into the
    // filter list. It brings that tab forward and leaves the position at list 1, index 4, the row
    // after the hit.
    ASSERT_TRUE(c.FindHost("track", 0, 0));
    EXPECT_EQ(c.TabPanel1->currentIndex(), 1);
    EXPECT_EQ(c.filterbox->ListIndex(), 3);
    EXPECT_EQ(c.hostbox->ListIndex(), -1);
    // The found row is the selection of the list brought forward: loaded and removable.
    EXPECT_TRUE(c.Removebutton->isEnabled());
    EXPECT_EQ(c.hostfield->text(), "b3-track");
    EXPECT_EQ(c.addressfield->text(), "Blocked");
    EXPECT_EQ(c.findlistboxpointer, 1);
    EXPECT_EQ(c.findlistindexpointer, 4);

    // Opening Find resets the position to the shown tab at row 0. The test then restores 1 and 4
    // so that Find Again continues from there.
    c.EditFind_Action();
    FindWindow* w = FindWindow::existing();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(c.FindWindowFlag);
    EXPECT_EQ(c.findlistboxpointer, 1);  // the shown tab
    EXPECT_EQ(c.findlistindexpointer, 0);
    w->findfield->setText("TRACK");
    c.findlistboxpointer = 1;
    c.findlistindexpointer = 4;
    // The search ignores case: "TRACK" finds b7-track next, then moves on to the ad list's only
    // match.
    c.EditFindAgain_Action();
    EXPECT_EQ(c.filterbox->ListIndex(), 7);
    c.EditFindAgain_Action();
    EXPECT_EQ(c.TabPanel1->currentIndex(), 2);
    EXPECT_EQ(c.adbox->ListIndex(), 0);
    EXPECT_EQ(ui->beeps, 0);
    // Past the last list, Find Again beeps once and wraps the position back to 0, 0. The next Find
    // Again finds row 3 again without a beep.
    c.EditFindAgain_Action();  // nothing after the last row of Ad Filters
    EXPECT_EQ(ui->beeps, 1);
    EXPECT_EQ(c.findlistboxpointer, 0);
    EXPECT_EQ(c.findlistindexpointer, 0);
    c.EditFindAgain_Action();  // from the top of Mapped Hosts again
    EXPECT_EQ(c.filterbox->ListIndex(), 3);
    EXPECT_EQ(ui->beeps, 1);

    const int tab = c.TabPanel1->currentIndex();
    // A list number outside 0 to 2 finds nothing, leaves the tab as it was, and still resets the
    // list position to 0.
    EXPECT_FALSE(c.FindHost("track", 3, 0));
    EXPECT_FALSE(c.FindHost("track", -1, 0));
    EXPECT_EQ(c.TabPanel1->currentIndex(), tab);
    EXPECT_EQ(c.findlistboxpointer, 0);
}

TEST_F(ConsoleEditTest, FindWindowLife) {
    set("www.found.example", "Blocked:1:1");
    set("other.example", "10.0.0.1:1:0:0");
    // The stored console color of 2 is expected to give the Find window the blue background
    // checked below.
    app.pref->SetPrefNumber("consolecolor", 2);
    Console& c = open();
    EXPECT_FALSE(c.FindWindowFlag);
    c.EditFind_Action();
    FindWindow* w = FindWindow::existing();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Find");
    EXPECT_FALSE(w->isModal());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(29, 135, 242));
    // A second Find brings up the same window instead of making a new one.
    c.EditFind_Action();
    EXPECT_EQ(FindWindow::existing(), w);  // one window

    w->findfield->setText("http://found.example/page");
    w->FindButton_Action();
    EXPECT_EQ(w->findfield->text(), "found.example");
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(c.FindWindowFlag);
    EXPECT_EQ(c.TabPanel1->currentIndex(), 1);
    EXPECT_EQ(c.filterbox->Cell(c.filterbox->ListIndex(), 0), "www.found.example");
    EXPECT_EQ(ui->beeps, 0);
    // The row found on the other tab is the one Remove takes.
    ASSERT_TRUE(c.Removebutton->isEnabled());
    c.Removebutton_Action();
    EXPECT_EQ(get("www.found.example"), "absent");
    EXPECT_EQ(get("other.example"), "10.0.0.1:1:0:0");

    // A search that finds nothing beeps. Opening Find again shows the same window, with the text
    // kept.
    w->findfield->setText("nowhere");
    w->FindButton_Action();
    EXPECT_EQ(ui->beeps, 1);
    c.EditFind_Action();
    EXPECT_EQ(FindWindow::existing(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->findfield->text(), "nowhere");
    EXPECT_EQ(w->EditSelectAll_Action(), false);
    EXPECT_EQ(w->findfield->selectedText(), "nowhere");

    // On close, the flag is cleared and the list position takes the tab shown at that moment, here
    // 2. The window is gone once events have run.
    c.TabPanel1->setCurrentIndex(2);
    w->close();
    QApplication::processEvents();
    EXPECT_FALSE(c.FindWindowFlag);
    EXPECT_EQ(c.findlistboxpointer, 2);
    EXPECT_EQ(FindWindow::existing(), nullptr);
    c.EditFind_Action();
    ASSERT_NE(FindWindow::existing(), nullptr);
    EXPECT_TRUE(FindWindow::existing()->findfield->text().isEmpty());
}

TEST_F(ConsoleEditTest, TheFindButtonSearchesFromTheTopOfTheShownTab) {
    set("m.track", "10.0.0.1:1:0:0");
    set("n.track", "10.0.0.2:1:0:0");
    set("a.track", "Blocked:1:2");
    Console& c = open();
    c.EditFind_Action();
    FindWindow* w = FindWindow::existing();
    ASSERT_NE(w, nullptr);
    // Wherever a Find Again left the position, Find starts over at the first row of the
    // shown tab's list.
    for (const auto& [list, row] : {std::pair{2, 0}, std::pair{0, 1}}) {
        c.TabPanel1->setCurrentIndex(0);
        c.findlistboxpointer = list;
        c.findlistindexpointer = row;
        w->findfield->setText("track");
        w->FindButton_Action();
        EXPECT_EQ(c.TabPanel1->currentIndex(), 0) << list << "," << row;
        EXPECT_EQ(selectedHost(c.hostbox), "m.track") << list << "," << row;
        EXPECT_EQ(c.findlistboxpointer, 0);
        EXPECT_EQ(c.findlistindexpointer, 1);
    }
}

}  // namespace
