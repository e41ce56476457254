// The main window as a keyboard user and the rest of the program meet it: the Tab order,
// its colour palette, the About window closing when the main window is activated, and the
// removal of the ad filters without a store.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "app/ZolvarApp.h"
#include "core/Appearance.h"
#include "platform/Failure.h"
#include "core/LibraryModule.h"
#include "lists/HostLists.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"
#include "windows/AboutWindow.h"

namespace {

// Writes one entry for each list, then runs firstrun and makes the console the active window.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One row in each list, so every list can take the focus with a current cell.
        f.write(
            "inited\ntrue\nVersion\n1700\nHost:m.example\n10.0.0.1:1:0:0\nHost:b.example\nBlocked:1:1\n"
            "Host:a.example\nBlocked:1:2\n");
        f.close();
        ASSERT_TRUE(app.firstrun());
        console = &Console::instance();
        // Activation lets the key presses below move the focus inside the console, and
        // QApplication::focusWidget report it.
        QApplication::setActiveWindow(console);
    }
    void TearDown() override { platform::setDesktop(nullptr); }

    // The control that has the focus after each of `presses` presses of Tab (or Shift-Tab).
    std::string walk(int presses, bool back = false) {
        // Names are joined with ", " into one string, so a mismatch shows the whole chain.
        QStringList out;
        for (int i = 0; i < presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                            back ? Qt::ShiftModifier : Qt::NoModifier);
            out << name(QApplication::focusWidget());
        }
        return out.join(QStringLiteral(", ")).toStdString();
    }
    // Known controls map to their field names; others map to their class name, and no focus maps
    // to "nothing".
    QString name(const QWidget* w) const {
        const Console& c = *console;
        const std::pair<const QWidget*, const char*> known[] = {{c.TabPanel1->tabBar(), "tab bar"},
                                                                {c.hostbox, "hostbox"},
                                                                {c.filterbox, "filterbox"},
                                                                {c.adbox, "adbox"},
                                                                {c.hostfield, "hostfield"},
                                                                {c.addressfield, "addressfield"},
                                                                {c.Enablebutton, "Enablebutton"},
                                                                {c.Disablebutton, "Disablebutton"},
                                                                {c.Removebutton, "Removebutton"},
                                                                {c.mapbutton, "mapbutton"},
                                                                {c.blockbutton, "blockbutton"},
                                                                {c.ttlfield, "ttlfield"},
                                                                {c.ipbutton, "ipbutton"}};
        for (const auto& [widget, text] : known)
            if (widget == w) return QString::fromLatin1(text);
        return w ? QString::fromLatin1(w->metaObject()->className()) : QStringLiteral("nothing");
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
    Console* console = nullptr;
};

// For each tab the chain runs from the tab bar to that tab's list, through the ten fields, and
// back to the tab bar. Lists on other tabs are never reached.
TEST_F(MainWindowTest, TabWalksThePanelTheFieldsAndTheButtonsAndLeavesTheList) {
    Console& c = *console;

    const QStringList fields{QStringLiteral("hostfield"),    QStringLiteral("addressfield"),
                             QStringLiteral("Enablebutton"), QStringLiteral("Disablebutton"),
                             QStringLiteral("Removebutton"), QStringLiteral("mapbutton"),
                             QStringLiteral("blockbutton"),  QStringLiteral("ttlfield"),
                             QStringLiteral("ipbutton"),     QStringLiteral("tab bar")};
    const char* lists[] = {"hostbox", "filterbox", "adbox"};
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(lists[tab]);
        c.TabPanel1->setCurrentIndex(tab);
        // Buttons that start disabled take no focus; enable them to see their place.
        for (QPushButton* b : {c.Removebutton, c.mapbutton, c.blockbutton}) b->setEnabled(true);
        c.TabPanel1->tabBar()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(name(QApplication::focusWidget()), "tab bar");
        // The list plus the ten fields: eleven presses, ending back on the tab bar.
        const QStringList forwards = QStringList{QString::fromLatin1(lists[tab])} + fields;
        EXPECT_EQ(walk(forwards.size()), forwards.join(QStringLiteral(", ")).toStdString());
        // Shift-Tab retraces the same chain.
        QStringList backwards(forwards.rbegin() + 1, forwards.rend());
        backwards << QStringLiteral("tab bar");
        EXPECT_EQ(walk(backwards.size(), true), backwards.join(QStringLiteral(", ")).toStdString());
    }
}

// From ttlfield, Shift-Tab passes the disabled blockbutton, mapbutton and Removebutton and lands
// on Disablebutton.
TEST_F(MainWindowTest, DisabledButtonsAreSkipped) {
    Console& c = *console;
    c.ttlfield->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(walk(1, true), "Disablebutton");
}

// Numbers 1 to 10 select the listed colours in order.
TEST_F(MainWindowTest, PaletteColours) {
    ui->dark = false;
    const QColor palette[] = {{255, 145, 23},  {29, 135, 242}, {107, 23, 176}, {92, 200, 31}, {239, 31, 28},
                              {135, 135, 135}, {180, 0, 0},    {24, 33, 206},  {0, 66, 0},    {255, 255, 255}};
    for (int n = 1; n <= 10; ++n) {
        // setcolor(0) comes before each number, so each check starts without the previous colour.
        console->setcolor(0);
        console->setcolor(n);
        EXPECT_TRUE(Appearance::hasOwnBackground(console)) << n;
        EXPECT_EQ(console->palette().color(QPalette::Window), palette[n - 1]) << n;
    }
    // Any other number changes nothing.
    for (qint64 other : {11, -1, 100}) {
        console->setcolor(other);
        EXPECT_EQ(console->palette().color(QPalette::Window), palette[9]) << other;
    }
}

TEST_F(MainWindowTest, ActivationClosesTheAboutWindow) {
    // The console is deactivated first so the next activation is a fresh one.
    QApplication::setActiveWindow(nullptr);
    AboutWindow::Show();
    ASSERT_NE(AboutWindow::existing(), nullptr);
    QApplication::setActiveWindow(console);
    ASSERT_TRUE(console->isActiveWindow());
    EXPECT_EQ(AboutWindow::existing(), nullptr);
    // With none open, activation leaves none open.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(console);
    EXPECT_EQ(AboutWindow::existing(), nullptr);
}

TEST_F(MainWindowTest, RemovingTheAdFiltersWithoutAStoreFails) {
    // Fills the store with the ad filter entries.
    HostLists::initadfilters(*app.pref);
    const int count = app.pref->Count();
    PreferencesItem* store = app.pref;
    // With no store, RemoveAdHosts throws Failure, and the store's count is unchanged once it is
    // put back.
    app.pref = nullptr;
    EXPECT_THROW(console->RemoveAdHosts(), Failure);
    app.pref = store;
    EXPECT_EQ(app.pref->Count(), count);
    // The key for the first ad entry is built from its data and size.
    const QString firstAd = QString::fromLatin1(HostLists::ads()[0].data(), HostLists::ads()[0].size());
    ASSERT_TRUE(app.pref->Contains(firstAd));
    console->RemoveAdHosts();
    EXPECT_FALSE(app.pref->Contains(firstAd));
    // Removing the ad filters leaves the user's own entry for a.example.
    EXPECT_TRUE(app.pref->Contains(QStringLiteral("Host:a.example")));
}

}  // namespace
