// The About window: its texts, the hover state of its two links and what a press opens.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTest>

#include "core/App.h"
#include "support/FakeDesktop.h"
#include "windows/AboutWindow.h"

namespace {

class AboutTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        AboutWindow::Show();
        w = AboutWindow::existing();
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override {
        AboutWindow::CloseIfOpen();
        platform::setDesktop(nullptr);
    }
    void hover(QLabel* label, QEvent::Type type) {
        QEvent e(type);
        QApplication::sendEvent(label, &e);
    }

    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    AboutWindow* w = nullptr;
};

TEST_F(AboutTest, ShowsNameVersionAndLinks) {
    EXPECT_EQ(w->windowTitle(), "About Zolvar");
    EXPECT_EQ(w->size(), QSize(250, 325));
    EXPECT_EQ(w->StaticText1->text(), "Zolvar");
    EXPECT_EQ(w->StaticText8->text(), "Hosts File Management Software");
    EXPECT_EQ(w->StaticText9->text(), "1.7");
    EXPECT_EQ(AboutWindow::linkOf(w->webtext), App::kHomePage);
    EXPECT_EQ(AboutWindow::linkOf(w->mailtext), "mailto:" + App::kMailAddress);
    EXPECT_FALSE(w->LogoCanvas->pixmap().isNull());
    // The name and the description in the plain system font, the rest three quarters of it.
    const qreal system = QApplication::font().pointSizeF();
    for (const QLabel* l : {w->StaticText1, w->StaticText8}) {
        EXPECT_EQ(l->font().pointSizeF(), system) << l->text().toStdString();
        EXPECT_FALSE(l->font().bold()) << l->text().toStdString();
    }
    for (const QLabel* l : {w->StaticText2, w->webtext, w->StaticText5, w->mailtext, w->StaticText9})
        EXPECT_EQ(l->font().pointSizeF(), system * 9 / 12) << l->text().toStdString();
}

TEST_F(AboutTest, APressOpensTheLinksUnderThePointer) {
    struct Case {
        bool overWeb, overMail;
        QList<QUrl> opened;
    };
    const QUrl web(App::kHomePage), mail("mailto:" + App::kMailAddress);
    const Case cases[] = {
        {false, false, {}},
        {true, false, {web}},
        {false, true, {mail}},
        {true, true, {web, mail}},  // a missed leave: the home page first
    };
    for (const Case& c : cases) {
        ui->opened.clear();
        hover(w->webtext, c.overWeb ? QEvent::Enter : QEvent::Leave);
        hover(w->mailtext, c.overMail ? QEvent::Enter : QEvent::Leave);
        EXPECT_EQ(w->webtext->font().underline(), c.overWeb);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(ui->opened, c.opened);
    }
}

TEST_F(AboutTest, DeactivationForgetsTheHover) {
    hover(w->webtext, QEvent::Enter);
    w->Event_Deactivate();
    EXPECT_FALSE(w->webtext->font().underline());
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(ui->opened.isEmpty());
}

TEST_F(AboutTest, CloseLeavesNoWindowWhetherOrNotOneWasOpen) {
    AboutWindow::CloseIfOpen();
    EXPECT_EQ(AboutWindow::existing(), nullptr);
    AboutWindow::CloseIfOpen();
    EXPECT_EQ(AboutWindow::existing(), nullptr);
}

}  // namespace
