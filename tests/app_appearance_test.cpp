// The dark appearance, the bundle pictures, the file move, the menu bar's dispatch and the
// guard that keeps failures out of Qt's event delivery.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QTextEdit>
#include <QWidget>

#include "core/Appearance.h"
#include "core/BundlePictures.h"
#include "platform/Failure.h"
#include "core/FinderMove.h"
#include "core/Guard.h"
#include "core/MenuBar.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"

namespace {

class AppearanceTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setDesktop(ui); }
    void TearDown() override { platform::setDesktop(nullptr); }
    void setSystem(qint64 minor, bool dark) {
        profile.version->minorAnswer = minor;
        profile.apply();
        ui->dark = dark;
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
};

TEST_F(AppearanceTest, WindowsAreDarkGreyOnlyInTheDarkOnNewSystems) {
    struct Case {
        qint64 minor;
        bool dark;
        bool expectDark;
    };
    for (const Case& c : {Case{14, true, true}, Case{14, false, false}, Case{13, true, false}}) {
        setSystem(c.minor, c.dark);
        QWidget w;
        Appearance::setOwnBackground(&w, 0x878787);
        Appearance::setDarkMode(&w);
        EXPECT_EQ(LibraryModule::systemIsDarkMode(), c.expectDark ? 1 : 0);
        EXPECT_EQ(Appearance::hasOwnBackground(&w), c.expectDark) << c.minor << c.dark;
        if (c.expectDark) {
            EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0x44, 0x44, 0x44));
        }
    }
}

TEST_F(AppearanceTest, RectanglesAndTextAreasFollowTheAppearance) {
    setSystem(14, false);
    QWidget parent;
    auto* rect = new QFrame(&parent);
    auto* text = new QTextEdit(&parent);
    Appearance::setDarkRect(rect, false);
    EXPECT_FALSE(rect->isVisibleTo(&parent));
    EXPECT_EQ(rect->palette().color(QPalette::Window), QColor(0xFF, 0xFE, 0xFE));
    Appearance::setDarkText(text);
    EXPECT_EQ(text->palette().color(QPalette::Base), QColor(Qt::white));
    setSystem(14, true);
    Appearance::setDarkRect(rect, false);
    EXPECT_TRUE(rect->isVisibleTo(&parent));
    Appearance::setDarkText(text);
    EXPECT_EQ(text->palette().color(QPalette::Base), QColor(0x22, 0x22, 0x22));
    EXPECT_EQ(text->palette().color(QPalette::Text), QColor(Qt::white));
}

TEST_F(AppearanceTest, TimerRecoloursVisibleWindowsAndSkipsHiddenOnes) {
    setSystem(14, true);
    QWidget shown, hidden;
    shown.show();
    DarkTimer timer;
    timer.Event_Action();
    EXPECT_TRUE(Appearance::hasOwnBackground(&shown));
    EXPECT_FALSE(Appearance::hasOwnBackground(&hidden));
    EXPECT_EQ(timer.interval(), 2000);
}

TEST_F(AppearanceTest, PicturesLoadOnceAndStay) {
    const QPixmap icon = zolvariconpict();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(zolvariconpict().cacheKey(), icon.cacheKey());
    EXPECT_FALSE(vqzlogo().isNull());
}

TEST_F(AppearanceTest, FinderMoveMovesAFileIntoAFolderAndNeverOverwrites) {
    const QDir root(profile.folder());
    root.mkpath("from");
    root.mkpath("to");
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(root.filePath("from/prefs.plist"), "new");
    FinderMove({root.filePath("from/prefs.plist"), root.filePath("to")});
    EXPECT_FALSE(QFile::exists(root.filePath("from/prefs.plist")));
    QFile moved(root.filePath("to/prefs.plist"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "new");

    write(root.filePath("from/prefs.plist"), "second");
    EXPECT_THROW(FinderMove({root.filePath("from/prefs.plist"), root.filePath("to")}), Failure);
    EXPECT_TRUE(QFile::exists(root.filePath("from/prefs.plist")));
    EXPECT_THROW(FinderMove({root.filePath("from/none.plist"), root.filePath("to")}), Failure);
    EXPECT_THROW(FinderMove({root.filePath("from/prefs.plist"), root.filePath("nowhere")}), Failure);
}

TEST_F(AppearanceTest, GuardTellsTheUserAndKeepsGoing) {
    EXPECT_FALSE(Guard::guarded([] { throw Failure("Could not write the preference file /x: disk full"); }));
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].contains("disk full"));
    bool ran = false;
    EXPECT_TRUE(Guard::guarded([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(ui->messages.size(), 1);
}

TEST_F(AppearanceTest, MenuEntriesRunTheirHandlerThroughTheGuard) {
    Menu menu;
    QAction* lookup = menu.item("SpecialRestartLookupDaemon");
    ASSERT_NE(lookup, nullptr);
    EXPECT_FALSE(lookup->isEnabled());  // enables itself only while a handler is bound
    QWidget window;
    int runs = 0;
    menu.bindWindow(&window, "SpecialRestartLookupDaemon", [&] {
        ++runs;
        throw Failure("lookup failed");
        return false;
    });
    EXPECT_TRUE(lookup->isEnabled());
    menu.bindApp("FileQuit", [&] { return ++runs, false; });
    menu.item("FileQuit")->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(menu.item("FileQuit")->isEnabled());
    EXPECT_EQ(menu.item("FileQuit")->shortcut(), QKeySequence("Ctrl+Q"));
    // No window active here, so the window's handler does not run.
    lookup->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ui->messages.isEmpty());
    // With the window active its handler runs, and its failure is reported, not thrown.
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    lookup->trigger();
    EXPECT_EQ(runs, 2);
    ASSERT_EQ(ui->messages.size(), 1);
    EXPECT_TRUE(ui->messages[0].contains("lookup failed"));
}

}  // namespace
