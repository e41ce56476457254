// The preferences dialog: OK's field rules and what it stores, the reset and the store it
// leaves, the reset declined, Cancel, the close box, the key filters and paste, the
// "pref" application event and a fresh dialog after each close.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "app/ZolvarApp.h"
#include "core/AskDialog.h"
#include "core/prefs/PreferencesItem.h"
#include "lists/HostLists.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"
#include "windows/PrefsWindow.h"

namespace {

QByteArray storeFile() {
    QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The store as the next launch loads it.
PreferencesItem storeOnDisk() {
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    return p;
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class PrefsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("inited\ntrue\nVersion\n1700\nfilterhost\n10.1.1.1\nHost:mine.example\n10.0.0.5:1:0:0\n");
        f.close();
        ASSERT_TRUE(app.firstrun());
    }
    void TearDown() override {
        if (PrefsWindow* w = PrefsWindow::existing()) w->close();
        flushDeletes();
        platform::setDesktop(nullptr);
    }
    // Answers the reset question with this button and counts the questions.
    void answerReset(const char* button) {
        ui->answerModal = [this, button](QDialog& shown) {
            auto* d = qobject_cast<AskDialog*>(&shown);
            ASSERT_NE(d, nullptr);
            ++questions;
            (QString::fromLatin1(button) == QLatin1String("OK") ? d->OKButton : d->CancelButton)->click();
        };
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
    int questions = 0;
};

TEST_F(PrefsWindowTest, OpensFilledFromTheSettings) {
    app.defaultttl = QStringLiteral("12");
    app.warntime = 4;
    PrefsWindow& w = PrefsWindow::instance();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), "Preferences");
    EXPECT_EQ(w.filterfield->text(), "10.1.1.1");
    EXPECT_EQ(w.defaultttlfield->text(), "12");
    EXPECT_EQ(w.warntimefield->text(), "4");
    EXPECT_FALSE(w.warntimefield->isVisibleTo(&w));
    EXPECT_FALSE(w.CheckBoxResetPref->isChecked());
    EXPECT_TRUE(w.PushButton1->isDefault());
}

struct OkCase {
    const char* name;
    const char* ttl;
    const char* warn;
    const char* filter;
    // What the fields, the settings and the stored texts become.
    const char* ttlAfter;
    qint64 warnAfter;
    const char* filterField;
    const char* filterhost;
};

TEST_F(PrefsWindowTest, OkAppliesTheFieldsAndWritesTheStore) {
    const OkCase cases[] = {
        {"ttl above 90", "120", "2", "0.0.0.0", "90", 2, "0.0.0.0", "0.0.0.0"},
        {"ttl of 90", "90", "2", "127.0.0.1", "90", 2, "127.0.0.1", "127.0.0.1"},
        {"ttl with leading zeros", "007", "2", "10.1.1.1", "007", 2, "10.1.1.1", "10.1.1.1"},
        {"empty ttl", "", "2", "10.1.1.1", "", 2, "10.1.1.1", "10.1.1.1"},
        {"warning time above 10", "10", "25", "10.1.1.1", "10", 10, "10.1.1.1", "10.1.1.1"},
        {"warning time kept", "10", "7", "10.1.1.1", "10", 7, "10.1.1.1", "10.1.1.1"},
        {"address part above 255", "10", "2", "256.1.1.1", "10", 2, "Error", "10.1.1.1"},
        {"three parts", "10", "2", "1.2.3", "10", 2, "Error", "10.1.1.1"},
        {"leading zero", "10", "2", "01.2.3.4", "10", 2, "Error", "10.1.1.1"},
        {"empty address", "10", "2", "", "10", 2, "Error", "10.1.1.1"},
        {"new address", "10", "2", "192.168.0.254", "10", 2, "192.168.0.254", "192.168.0.254"},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        app.filterhost = QStringLiteral("10.1.1.1");
        PrefsWindow& w = PrefsWindow::instance();
        w.defaultttlfield->setText(QString::fromLatin1(c.ttl));
        w.warntimefield->setText(QString::fromLatin1(c.warn));
        w.filterfield->setText(QString::fromLatin1(c.filter));
        w.PushButton1->click();

        EXPECT_EQ(w.defaultttlfield->text(), c.ttlAfter);
        EXPECT_EQ(w.filterfield->text(), c.filterField);
        EXPECT_EQ(app.defaultttl, c.ttlAfter);
        EXPECT_EQ(app.warntime, c.warnAfter);
        EXPECT_EQ(app.filterhost, c.filterhost);
        const PreferencesItem disk = storeOnDisk();
        EXPECT_EQ(disk.GetPrefString("defaultttl", "missing"), c.ttlAfter);
        EXPECT_EQ(disk.GetPrefString("warntime", "missing"), QString::number(c.warnAfter));
        EXPECT_EQ(disk.GetPrefString("filterhost", "missing"), c.filterhost);
        EXPECT_EQ(disk.GetPrefString("lookupdrestart", "missing"), "false");
        EXPECT_EQ(disk.GetPrefString("Host:mine.example", "gone"), "10.0.0.5:1:0:0");
        EXPECT_FALSE(w.isVisible());
        flushDeletes();
        EXPECT_EQ(PrefsWindow::existing(), nullptr);
    }
    EXPECT_EQ(questions, 0);
}

TEST_F(PrefsWindowTest, ResetLeavesOnlyTheBoundsTheFlagsAndTheBuiltInLists) {
    app.active = false;
    app.lookupdrestart = true;
    app.pref->SetPrefString("Version", "1700");
    app.pref->WritePrefFile();
    Console& console = Console::instance();
    console.setBounds(QRect(100, 120, 700, 500));

    answerReset("OK");
    PrefsWindow& w = PrefsWindow::instance();
    w.defaultttlfield->setText("33");
    w.filterfield->setText("10.9.9.9");
    w.CheckBoxResetPref->setChecked(true);
    w.PushButton1->click();
    EXPECT_EQ(questions, 1);

    // The built-in lists as a first run installs them, in their order.
    PreferencesItem fresh;
    fresh.SetPrefString(HostLists::kLocalhostKey, HostLists::kLocalhostValue);
    HostLists::coreAds(fresh);
    HostLists::coreAds2(fresh);
    HostLists::coreAdsUpdate(fresh);
    HostLists::coreMalware(fresh);
    HostLists::coreMalwareUpdate(fresh);
    HostLists::corePorn(fresh);

    QList<QPair<QString, QString>> expected{{"consoletop", "48"},     {"consoleleft", "8"},  {"consolewidth", "640"},
                                            {"consoleheight", "480"}, {"consolecolor", "0"}, {"inited", "true"},
                                            {"Active", "true"}};
    expected += fresh.Entries();
    EXPECT_EQ(app.pref->Entries(), expected);
    EXPECT_EQ(storeOnDisk().Entries(), expected);

    EXPECT_EQ(app.filterhost, "0.0.0.0");
    EXPECT_EQ(app.defaultttl, "10");
    EXPECT_EQ(app.warntime, 2);
    EXPECT_TRUE(app.active);
    EXPECT_FALSE(app.lookupdrestart);
    EXPECT_EQ(std::tuple(app.consoletop, app.consoleleft, app.consolewidth, app.consoleheight),
              std::tuple(48, 8, 640, 480));
    EXPECT_EQ(console.bounds(), QRect(8, 48, 640, 480));
    // The lists show the store just written: localhost alone among the mapped hosts.
    ASSERT_EQ(console.hostbox->RowCount(), 1);
    EXPECT_EQ(console.hostbox->Cell(0, 0), "localhost");
}

TEST_F(PrefsWindowTest, ResetDeclinedAppliesTheFieldsAndRemovesNothing) {
    answerReset("Cancel");
    PrefsWindow& w = PrefsWindow::instance();
    w.defaultttlfield->setText("33");
    w.CheckBoxResetPref->setChecked(true);
    w.PushButton1->click();
    EXPECT_EQ(questions, 1);
    const PreferencesItem disk = storeOnDisk();
    EXPECT_EQ(disk.GetPrefString("defaultttl", "missing"), "33");
    EXPECT_EQ(disk.GetPrefString("Host:mine.example", "gone"), "10.0.0.5:1:0:0");
    EXPECT_EQ(disk.GetPrefString("Version", "missing"), "1700");
    EXPECT_FALSE(w.isVisible());
}

TEST_F(PrefsWindowTest, CancelWritesTheStoreUnchangedAndAppliesNothing) {
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Cancel button");
        app.pref->SetPrefString("Host:memory.example", "10.0.0.6:1:0:0");  // not yet on disk
        PrefsWindow& w = PrefsWindow::instance();
        w.defaultttlfield->setText("55");
        w.filterfield->setText("10.2.2.2");
        if (byEscape)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.PushButton2->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(app.defaultttl, "10");
        EXPECT_EQ(app.filterhost, "10.1.1.1");
        const PreferencesItem disk = storeOnDisk();
        EXPECT_EQ(disk.GetPrefString("Host:memory.example", "missing"), "10.0.0.6:1:0:0");
        EXPECT_EQ(disk.GetPrefString("defaultttl", "missing"), "missing");
        app.pref->DeletePref("Host:memory.example");
        app.pref->WritePrefFile();
        flushDeletes();
    }
}

TEST_F(PrefsWindowTest, TheCloseBoxChangesAndWritesNothing) {
    app.pref->SetPrefString("Host:memory.example", "10.0.0.6:1:0:0");
    const QByteArray before = storeFile();
    PrefsWindow& w = PrefsWindow::instance();
    w.defaultttlfield->setText("55");
    w.CheckBoxResetPref->setChecked(true);
    answerReset("OK");
    w.close();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(storeFile(), before);
    EXPECT_EQ(app.defaultttl, "10");
    flushDeletes();
    EXPECT_EQ(PrefsWindow::existing(), nullptr);
}

TEST_F(PrefsWindowTest, ANewOpeningStartsFromTheSettingsOfThatMoment) {
    PrefsWindow& first = PrefsWindow::instance();
    first.defaultttlfield->setText("44");
    first.CheckBoxResetPref->setChecked(true);
    first.close();
    flushDeletes();
    app.defaultttl = QStringLiteral("21");
    PrefsWindow& second = PrefsWindow::instance();
    EXPECT_EQ(second.defaultttlfield->text(), "21");
    EXPECT_FALSE(second.CheckBoxResetPref->isChecked());
}

TEST_F(PrefsWindowTest, KeyFiltersPassControlKeysAndTheirOwnCharactersOnly) {
    struct Case {
        QString key;
        bool filterSwallows, ttlSwallows;
    };
    const Case cases[] = {
        {"7", false, false},
        {".", false, true},
        {"a", true, true},
        {" ", true, true},
        {"-", true, true},
        {QString(QChar(8)), false, false},   // Backspace
        {QString(QChar(9)), false, false},   // Tab
        {QString(QChar(27)), false, false},  // Escape
        {QString(QChar(127)), true, true},   // forward delete
        {"", false, false},                  // arrow keys carry no text
    };
    PrefsWindow& w = PrefsWindow::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(w.filterfield_KeyDown(c.key), c.filterSwallows);
        EXPECT_EQ(w.defaultttlfield_KeyDown(c.key), c.ttlSwallows);
        EXPECT_EQ(w.warntimefield_KeyDown(c.key), c.ttlSwallows);
    }
}

TEST_F(PrefsWindowTest, TypingAndPastingOnlyReachTheFieldsWithTheirCharacters) {
    PrefsWindow& w = PrefsWindow::instance();
    w.filterfield->clear();
    QTest::keyClicks(w.filterfield, "1a0.0 .x0.1");
    EXPECT_EQ(w.filterfield->text(), "10.0.0.1");
    w.defaultttlfield->clear();
    QTest::keyClicks(w.defaultttlfield, "1.5");
    EXPECT_EQ(w.defaultttlfield->text(), "15");

    struct Paste {
        QLineEdit* field;
        QString clip, before, after;
    };
    const Paste pastes[] = {
        {w.filterfield, "10.0.0.2", "", "10.0.0.2"},
        {w.filterfield, "10.0.0.3\n10.0.0.4", "", ""},
        {w.filterfield, "evil.example", "", ""},
        {w.defaultttlfield, "12", "", "12"},
        {w.defaultttlfield, "1\n2", "", ""},
        {w.defaultttlfield, "-5", "", ""},
        {w.warntimefield, "3 ", "", ""},
    };
    for (const Paste& p : pastes) {
        SCOPED_TRACE(p.clip.toStdString());
        p.field->setText(p.before);
        QApplication::clipboard()->setText(p.clip);
        p.field->paste();
        EXPECT_EQ(p.field->text(), p.after);
    }
}

TEST_F(PrefsWindowTest, LeavingTheFilterFieldShowsErrorForABadAddress) {
    PrefsWindow& w = PrefsWindow::instance();
    for (const auto& [typed, shown] : {std::pair{"1.2.3", "Error"}, std::pair{"0.0.0.0", "0.0.0.0"},
                                       std::pair{"255.255.255.255", "255.255.255.255"}}) {
        w.filterfield->setText(typed);
        w.filterfield_LostFocus();
        EXPECT_EQ(w.filterfield->text(), shown);
    }
    EXPECT_EQ(app.filterhost, "10.1.1.1");
    // The word can be taken back character by character.
    w.filterfield->setText("Error");
    w.filterfield->setFocus();
    w.filterfield->end(false);
    QTest::keyClick(w.filterfield, Qt::Key_Backspace);
    EXPECT_EQ(w.filterfield->text(), "Erro");
}

TEST_F(PrefsWindowTest, ThePrefEventShowsTheDialog) {
    EXPECT_EQ(PrefsWindow::existing(), nullptr);
    app.Event_HandleAppleEvent("aevt", "pref");
    ASSERT_NE(PrefsWindow::existing(), nullptr);
    EXPECT_TRUE(PrefsWindow::existing()->isVisible());
}

TEST_F(PrefsWindowTest, SetcolorTakesThePaletteIndexesOnly) {
    PrefsWindow& w = PrefsWindow::instance();
    w.setcolor(2);
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(29, 135, 242));
    w.setcolor(11);
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(29, 135, 242));
    w.setcolor(0);
    EXPECT_NE(w.palette().color(QPalette::Window), QColor(29, 135, 242));
}

}  // namespace
