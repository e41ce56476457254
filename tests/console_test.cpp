// The main window: its list view over a fixture store, its layout, its hourly timer and the
// correction of its bounds.

#include <gtest/gtest.h>

#include <QTest>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "core/Appearance.h"
#include "core/prefs/HostEntry.h"
#include "support/FakeDesktop.h"
#include "support/TestFiles.h"
#include "support/TestProfile.h"

namespace {

// One displayed row as the tests compare it. Equality covers all three fields, so EXPECT_EQ on a
// vector checks both the content and the order of the rows.
struct Shown {
    QString host, ttl;
    bool on;
    bool operator==(const Shown& o) const { return host == o.host && ttl == o.ttl && on == o.on; }
};

// Lets gtest print a row as host|ttl|on or off, so a failed comparison shows readable rows.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.host.toStdString() << "|" << s.ttl.toStdString() << "|" << (s.on ? "on" : "off");
}

// Reads the rows top to bottom in displayed order. With withTtl false the second field stays
// empty, so expectations for filterbox and adbox use "" there.
std::vector<Shown> shown(const HostListBox* list, bool withTtl) {
    std::vector<Shown> out;
    for (int r = 0; r < list->RowCount(); ++r)
        out.push_back({list->Cell(r, 0), withTtl ? list->Cell(r, 1) : QString(), list->CellCheck(r)});
    return out;
}

class ConsoleTest : public ::testing::Test {
protected:
    // The fake desktop is installed before anything builds a window. The store file is written
    // with its opening lines before firstrun, which must succeed.
    void SetUp() override {
        platform::setDesktop(ui);
        writeFile(platform::preferencesFile(QStringLiteral("Zolvar.dat")), "inited\ntrue\nVersion\n1700\n");
        ASSERT_TRUE(app.firstrun());
        // Taken after firstrun; the tests store expiry values as offsets in whole days from it.
        today = App::rightnow();
    }
    // Clears the fake so a later test does not inherit this fixture's desktop.
    void TearDown() override { platform::setDesktop(nullptr); }

    // Entries live under the key "Host:" plus the host name.
    void set(const QString& host, const QString& value) { app.pref->SetPrefString("Host:" + host, value); }
    // Writes the in-memory store to its file before the window is built. The rows follow the key
    // lines on disk, as the "gone" entry in the first test shows.
    Console& open() {
        app.pref->WritePrefFile();
        return Console::instance();
    }

    // Members are built in declaration order, so profile and ui exist before app is constructed.
    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
    qint64 today = 0;
};

// never.example, Empty4.example and missing4.example end in 0, an empty field or no field, and all
// show "Never". today.example shows "Expired" with its box off though its stored flag is 1.
// tomorrow.example shows "1" and tendays.example shows "10". Blocked entries with code 1 go to
// filterbox and code 2 to adbox; codes 3, "01" or none appear in no list.
TEST_F(ConsoleTest, ListsShowEachEntryInItsListWithItsTtlAndBox) {
    const QString d = QString::number(today);
    set("never.example", "10.0.0.1:1:0:0");
    set("Empty4.example", "10.0.0.2:1:0:");
    set("missing4.example", "10.0.0.3:1:0");
    set("today.example", "10.0.0.4:1:0:" + d);  // expires today
    set("tomorrow.example", QString("10.0.0.5:1:0:%1").arg(today + 1));
    set("tendays.example", QString("10.0.0.6:0:0:%1").arg(today + 10));
    set("past-off.example", QString("10.0.0.7:0:0:%1").arg(today - 5));
    set("blocked.example", "Blocked:1:1");
    set("blank-flag.example", "Blocked: 1:1");  // a flag with a blank is not "1"
    set("ad.example", "Blocked:0:2");
    set("code3.example", "Blocked:1:3");
    set("nocode.example", "Blocked:1");
    set("zero-code.example", "Blocked:1:01");
    set("gone.example", "Blocked:1:2");
    set("a.example:extra", "Blocked:1:2");  // host name ends at the second colon
    // The file is written while gone.example is still present, so its key line stays on disk after
    // the deletion below.
    app.pref->WritePrefFile();
    // A key line on disk whose entry is no longer in memory shows the lookup default.
    app.pref->DeletePref("Host:gone.example");
    Console& c = Console::instance();

    // Rows are ordered with letter case aside: "Empty4" sorts before "missing4".
    EXPECT_EQ(shown(c.hostbox, true), (std::vector<Shown>{
                                          {"Empty4.example", "Never", true},
                                          {"missing4.example", "Never", true},
                                          {"never.example", "Never", true},
                                          {"past-off.example", "Expired", false},
                                          {"tendays.example", "10", false},
                                          {"today.example", "Expired", false},
                                          {"tomorrow.example", "1", true},
                                      }));
    // gone.example shows here with its box off, not in adbox where its stored value "Blocked:1:2"
    // would have put it. blank-flag.example's flag " 1" leaves its box off.
    EXPECT_EQ(shown(c.filterbox, false), (std::vector<Shown>{
                                             {"blank-flag.example", "", false},
                                             {"blocked.example", "", true},
                                             {"gone.example", "", false},
                                         }));
    // "a.example:extra" is shown as "a.example".
    EXPECT_EQ(shown(c.adbox, false), (std::vector<Shown>{{"a.example", "", true}, {"ad.example", "", false}}));
    // All three lists are sorted on column 0 once they are loaded.
    for (const HostListBox* list : {c.hostbox, c.filterbox, c.adbox}) EXPECT_EQ(list->SortedColumn(), 0);
    // Showing an entry as expired changes nothing stored.
    EXPECT_EQ(app.pref->GetPrefString("Host:today.example", ""), "10.0.0.4:1:0:" + d);
}

// The file holds dup.example twice. Both rows take the first value "Blocked:1:1", so nothing
// reaches adbox even though the second line reads "Blocked:0:2".
TEST_F(ConsoleTest, DuplicateKeyLinesGiveOneRowEachWithTheFirstValue) {
    QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "inited\ntrue\nVersion\n1700\n"
        "Host:dup.example\nBlocked:1:1\nHost:other.example\nBlocked:1:1\nHost:dup.example\nBlocked:0:2\n");
    f.close();
    // Rereads the hand-written file; its result is not checked here.
    app.firstrun();
    Console& c = Console::instance();
    EXPECT_EQ(shown(c.filterbox, false),
              (std::vector<Shown>{{"dup.example", "", true}, {"dup.example", "", true}, {"other.example", "", true}}));
    EXPECT_EQ(c.adbox->RowCount(), 0);
}

TEST_F(ConsoleTest, ExpiryMovesOnAtNoon) {
    set("soon.example", QString("10.0.0.5:1:0:%1").arg(today + 1));
    Console& c = open();
    EXPECT_EQ(c.hostbox->Cell(0, 1), "1");
    // One day in seconds. The stored value today + 1 now equals the day the list is computed for,
    // so it shows "Expired" and its box is cleared.
    profile.clock->current = profile.clock->current.addSecs(qint64{24} * 3600);
    c.refreshlists();
    EXPECT_EQ(c.hostbox->Cell(0, 1), "Expired");
    EXPECT_FALSE(c.hostbox->CellCheck(0));
}

// A fresh HostListBox has no sort column (-1). The console's lists report column 0 even with no
// rows, so sorting happens whether or not there are entries.
TEST_F(ConsoleTest, AStoreWithoutHostEntriesLeavesTheListsEmptyButSorted) {
    Console& c = open();
    for (const HostListBox* list : {c.hostbox, c.filterbox, c.adbox}) {
        EXPECT_EQ(list->RowCount(), 0);
        EXPECT_EQ(list->SortedColumn(), 0);
    }
    HostListBox fresh(true);
    EXPECT_EQ(fresh.SortedColumn(), -1);
}

TEST_F(ConsoleTest, AnUnreadableStoreFileEmptiesTheListsAndFails) {
    set("blocked.example", "Blocked:1:1");
    Console& c = open();
    ASSERT_EQ(c.filterbox->RowCount(), 1);
    // With the file gone, refreshlists throws, and the filterbox is already empty when it does.
    QFile::remove(app.pref->prefFile);
    EXPECT_THROW(c.refreshlists(), std::exception);
    EXPECT_EQ(c.filterbox->RowCount(), 0);
}

// The timer is a single shot of 3600000 ms, one hour. After a throwing TimerTTL_Action it is
// active again, so it is re-armed whether or not the refresh succeeds.
TEST_F(ConsoleTest, HourlyTimerIsArmedAgainEvenWhenTheRefreshFails) {
    Console& c = open();
    EXPECT_TRUE(c.TimerTTL->isActive());
    EXPECT_TRUE(c.TimerTTL->isSingleShot());
    EXPECT_EQ(c.TimerTTL->interval(), 3600000);
    c.TimerTTL->stop();
    QFile::remove(app.pref->prefFile);
    // A new day: the lists must be read again, and the file is gone.
    profile.clock->current = profile.clock->current.addDays(1);
    EXPECT_THROW(c.TimerTTL_Action(), std::exception);
    EXPECT_TRUE(c.TimerTTL->isActive());
}

TEST_F(ConsoleTest, TimerRefreshShowsNewExpiry) {
    set("soon.example", QString("10.0.0.5:1:0:%1").arg(today + 1));
    Console& c = open();
    profile.clock->current = profile.clock->current.addDays(1);
    // The refresh runs in the background: the test waits up to 120000 ms for refreshPending to
    // clear before reading the cell.
    c.TimerTTL_Action();
    // The lists are worked out on another thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.refreshPending(); }, 120000));
    EXPECT_EQ(c.hostbox->Cell(0, 1), "Expired");
}

// A width under 600 becomes 600 with left moved to 8. A height under 480 becomes 480 with top
// moved to 48. Bounds of exactly 600 x 480 are kept. For example, 599 x 479 at (100, 200) becomes
// 600 x 480 at (8, 48).
TEST_F(ConsoleTest, BoundsCorrectionAfterAResize) {
    struct Case {
        QRect in, out;  // left, top, width, height
    };
    const Case cases[] = {
        {{100, 200, 599, 600}, {8, 200, 600, 600}},
        {{100, 200, 700, 479}, {100, 48, 700, 480}},
        {{100, 200, 599, 479}, {8, 48, 600, 480}},
        {{100, 200, 600, 480}, {100, 200, 600, 480}},
    };
    for (const Case& c : cases) EXPECT_EQ(Console::clampedBounds(c.in), c.out) << c.in.width() << "x" << c.in.height();
}

TEST_F(ConsoleTest, OpensAtTheStoredBoundsWithItsControlsReady) {
    // The console opens at the four bounds stored on app.
    app.consoleleft = 30;
    app.consoletop = 60;
    app.consolewidth = 800;
    app.consoleheight = 600;
    Console& c = open();
    EXPECT_EQ(c.bounds(), QRect(30, 60, 800, 600));
    EXPECT_EQ(c.windowTitle(), "Zolvar");
    EXPECT_EQ(c.TabPanel1->currentIndex(), 0);
    EXPECT_EQ(c.TabPanel1->tabText(2), "Ad Filters");
    EXPECT_FALSE(c.Removebutton->isEnabled());
    EXPECT_FALSE(c.mapbutton->isEnabled());
    EXPECT_FALSE(c.blockbutton->isEnabled());
    EXPECT_TRUE(c.hostfield->text().isEmpty());
    // The restart notice is hidden and also has zero size.
    EXPECT_FALSE(c.dirtytext->isVisibleTo(&c));
    EXPECT_EQ(c.dirtytext->size(), QSize(0, 0));
    EXPECT_FALSE(c.ChasingArrows1->isVisibleTo(&c));
    EXPECT_TRUE(c.adbox->toolTip().isEmpty());
    EXPECT_EQ(c.hostfield->toolTip(), "Enter a host name or web url in this field.");
    // Column 1 is headed "TTL" in hostbox and "On" in adbox.
    EXPECT_EQ(c.hostbox->rows()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "TTL");
    EXPECT_EQ(c.adbox->rows()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "On");
}

TEST_F(ConsoleTest, AnchoredControlsFollowTheWindowSize) {
    Console& c = open();
    // Measured first at 640 x 480. Then growing by 100 x 50 enlarges the tab panel by both
    // amounts, moves Enablebutton right 100, moves hostfield down 50 and widens hostbox by 100.
    c.setBounds(QRect(8, 48, 640, 480));
    const QRect panel = c.TabPanel1->geometry(), enable = c.Enablebutton->geometry(), host = c.hostfield->geometry();
    const int listWidth = c.hostbox->width();
    c.setBounds(QRect(8, 48, 740, 530));
    EXPECT_EQ(c.TabPanel1->geometry(), panel.adjusted(0, 0, 100, 50));
    EXPECT_EQ(c.Enablebutton->geometry(), enable.translated(100, 0));
    EXPECT_EQ(c.hostfield->geometry(), host.translated(0, 50));
    EXPECT_EQ(c.hostbox->width(), listWidth + 100);
    // The user cannot make it smaller than 640 x 480.
    c.setBounds(QRect(8, 48, 500, 300));
    EXPECT_GE(c.bounds().width(), 640);
    EXPECT_GE(c.bounds().height(), 480);
}

// Columns 0 and 1 take 77% and 13% of the viewport width, and column 2 gets the rest, so the three
// add up exactly. With a viewport of 800 the widths would be 616, 104 and 80.
TEST_F(ConsoleTest, ColumnWidthsAreSharesOfTheListWidth) {
    Console& c = open();
    c.setBounds(QRect(8, 48, 900, 500));
    const int width = c.hostbox->viewport()->width();
    EXPECT_NEAR(c.hostbox->columnWidth(0), width * 0.77, 1);
    EXPECT_NEAR(c.hostbox->columnWidth(1), width * 0.13, 1);
    EXPECT_EQ(c.hostbox->columnWidth(0) + c.hostbox->columnWidth(1) + c.hostbox->columnWidth(2), width);
}

TEST_F(ConsoleTest, ColourFromTheStoreUntilTheFirstActivation) {
    // Stored colour number 6 gives the window its own grey background, (135, 135, 135).
    app.pref->SetPrefNumber("consolecolor", 6);
    Console& c = open();
    EXPECT_TRUE(Appearance::hasOwnBackground(&c));
    EXPECT_EQ(c.palette().color(QPalette::Window), QColor(135, 135, 135));
    ui->dark = false;
    // With the desktop reporting a light scheme, activation drops the window's own background.
    c.Event_Activate();
    EXPECT_FALSE(Appearance::hasOwnBackground(&c));
    // Leaves the scheme unset for the setcolor calls that follow.
    ui->dark.reset();
    // None of 0, 11 or -1 gives the window a background of its own.
    for (qint64 none : {0, 11, -1}) {
        c.setcolor(none);
        EXPECT_FALSE(Appearance::hasOwnBackground(&c)) << none;
    }
}

// Moving to tab 1 clears the selection in hostbox and adbox, keeps the one in filterbox (the list
// on tab 1) and disables Removebutton. Only unselectlists clears the current list too.
TEST_F(ConsoleTest, ChangingTabClearsTheOtherSelectionsAndDisablesRemove) {
    set("m.example", "10.0.0.1:1:0:0");
    set("b.example", "Blocked:1:1");
    set("a.example", "Blocked:1:2");
    Console& c = open();
    c.hostbox->setListIndex(0);
    c.adbox->setListIndex(0);
    c.filterbox->setListIndex(0);
    c.Removebutton->setEnabled(true);
    c.TabPanel1->setCurrentIndex(1);
    EXPECT_EQ(c.hostbox->ListIndex(), -1);
    EXPECT_EQ(c.adbox->ListIndex(), -1);
    EXPECT_EQ(c.filterbox->ListIndex(), 0);
    EXPECT_FALSE(c.Removebutton->isEnabled());
    c.unselectlists();
    EXPECT_EQ(c.filterbox->ListIndex(), -1);
}

TEST_F(ConsoleTest, RestartNoticeOnlyBeforeMacOSX) {
    Console& c = open();
    c.isdirty();
    EXPECT_FALSE(c.dirtytext->isVisibleTo(&c));
    // The version is applied through profile.apply() before the second isdirty call, which then
    // shows the notice.
    profile.version->packedAnswer = 0x999;  // 999: before Mac OS X
    profile.apply();
    c.isdirty();
    EXPECT_TRUE(c.dirtytext->isVisibleTo(&c));
    EXPECT_EQ(c.dirtytext->text(), "Changes effective after restart.");
}

// Row 0 is a.example before sorting. After the descending sort c.example leads, and ListIndex has
// moved to a.example's new row.
TEST_F(ConsoleTest, HeadingClickSortsAndTheSelectionFollowsItsRow) {
    set("b.example", "Blocked:1:1");
    set("a.example", "Blocked:0:1");
    set("c.example", "Blocked:1:1");
    Console& c = open();
    c.filterbox->setListIndex(0);  // a.example
    c.filterbox->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(c.filterbox->Cell(0, 0), "c.example");
    EXPECT_EQ(c.filterbox->Cell(c.filterbox->ListIndex(), 0), "a.example");
}

}  // namespace

namespace {

// Builds a row with only the host and the box set.
HostRow row(const QString& host, bool on) {
    HostRow r;
    r.host = host;
    r.on = on;
    return r;
}

// setData on the box returns false and leaves it unchecked while no CellAction handler is
// connected. Once a handler is connected it returns true, checks the box and reports row 0, column
// 1. setCellCheck reports nothing.
TEST(HostListBoxTest, ABoxClickReachesTheHandlerAndOnlyWhenOneIsConnected) {
    HostListBox list(false);
    list.resize(300, 200);
    list.setRows({row("a.example", false)});
    const QModelIndex box = list.rows()->index(0, 1);
    // Nothing acts on a click yet: the box must not change.
    EXPECT_FALSE(list.rows()->setData(box, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(list.CellCheck(0));
    QList<std::pair<int, int>> clicks;
    QObject::connect(&list, &HostListBox::CellAction, [&](int r, int c) { clicks.append({r, c}); });
    EXPECT_TRUE(list.rows()->setData(box, Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(list.CellCheck(0));
    EXPECT_EQ(clicks, (QList<std::pair<int, int>>{{0, 1}}));
    // Code that sets a box raises no CellAction.
    list.setCellCheck(0, false);
    EXPECT_EQ(clicks.size(), 1);
}

// Host names sort letter case aside ("_" before letters, as lower case has it), and names
// equal but for case keep the order they came in, in both directions.
TEST(HostListBoxTest, HostsSortLetterCaseAsideAndStable) {
    // "Alpha" stays ahead of "alpha" in both directions because it was given first. "b.example"
    // precedes "beta.example" since "." sorts before "e".
    HostListBox list(false);
    list.setRows({row("beta.example", false), row("Alpha.example", false), row("_x.example", false),
                  row("alpha.example", true), row("b.example", false), row("Gamma.example", false)});
    const auto hosts = [&] {
        QStringList out;
        for (int r = 0; r < list.RowCount(); ++r) out << list.Cell(r, 0) + (list.CellCheck(r) ? "+" : "");
        return out;
    };
    EXPECT_EQ(hosts(), (QStringList{"_x.example", "Alpha.example", "alpha.example+", "b.example", "beta.example",
                                    "Gamma.example"}));
    list.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(hosts(), (QStringList{"Gamma.example", "beta.example", "b.example", "Alpha.example", "alpha.example+",
                                    "_x.example"}));

    // Beyond ASCII a name sorts by its case folding, one letter for one: the Kelvin sign as "k",
    // the long s as "s"; the sharp s stays itself. Letters from U+0100 on order among themselves.
    const QString kelvin = QString::fromUtf8("\u212Aa.example"), longS = QString::fromUtf8("\u017Fc.example"),
                  sharpS = QString::fromUtf8("\u00DFa.example"), aMacron = QString::fromUtf8("\u0101z.example"),
                  aBreve = QString::fromUtf8("\u0102a.example");
    // The Kelvin sign gives "ka", sorting before "kb"; the long s gives "sc", sorting after "sb".
    // Sharp s (U+00DF) sorts after "t", and a-macron (U+0101) precedes a-breve (U+0102) although
    // its second letter, "z", is later.
    list.setRows({row("t.example", false), row(aBreve, false), row(sharpS, false), row("sb.example", false),
                  row(aMacron, false), row(longS, false), row("kb.example", false), row(kelvin, false)});
    EXPECT_EQ(hosts(), (QStringList{kelvin, "kb.example", "sb.example", longS, "t.example", sharpS, aMacron, aBreve}));
}

}  // namespace
