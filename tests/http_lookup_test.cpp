// The lookup window's HTTP control: its two handlers fill the main window's IP Address field
// and close the window they are attached to.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "console/Console.h"
#include "app/ZolvarApp.h"
#include "support/FakeDesktop.h"
#include "support/TestFiles.h"
#include "support/TestProfile.h"
#include "windows/http/LookupSocketControl.h"

namespace {

class LookupSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        writeFile(platform::preferencesFile(QStringLiteral("Zolvar.dat")), "inited\ntrue\nVersion\n1700\n");
        ASSERT_TRUE(app.firstrun());
        app.pref->WritePrefFile();
        field = Console::instance().addressfield;
        attach();
    }
    // A fresh window with the control attached, and a field with a known text.
    void attach() {
        delete window.data();
        field->setText(QStringLiteral("before"));
        window = new QWidget;
        window->setAttribute(Qt::WA_DeleteOnClose);
        control = new LookupSocketControl(window);
        window->show();
    }
    void TearDown() override {
        delete window.data();
        platform::setDesktop(nullptr);
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
    QLineEdit* field = nullptr;
    QPointer<QWidget> window;
    LookupSocketControl* control = nullptr;
};

TEST_F(LookupSocketTest, ControlIsBoundButLeftUnset) {
    myhttpSocket& s = *control->dnssocket;
    EXPECT_TRUE(s.DLFinished && s.Error);
    EXPECT_FALSE(s.MoreData || s.ReceivedHeaders || s.NeedLoginPass || s.LoginFailed || s.LocationChanged ||
                 s.Cancelled);
    EXPECT_TRUE(s.crlf.isEmpty());  // the set-up has not run
    EXPECT_FALSE(s.isConnected());
}

TEST_F(LookupSocketTest, FinishedAnswerPutsTheAddressInTheFieldAndCloses) {
    const std::pair<QByteArray, QString> cases[] = {
        {"example.org has address 93.184.216.34\n", QStringLiteral("Error")},
        {"The address is 10.0.0.1, cached\n", QStringLiteral("10.0.0.1cached")},
        {"", QStringLiteral("before")},
    };
    for (const auto& [body, shown] : cases) {
        attach();
        myhttpSocket& s = *control->dnssocket;
        s.DLFinished(s, body, QString(), QImage(), QString());
        EXPECT_EQ(field->text(), shown) << body.toStdString();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull() || !window->isVisible()) << body.toStdString();
    }
}

TEST_F(LookupSocketTest, AnyErrorPutsErrorInTheFieldAndCloses) {
    for (qint64 code : {102, 103, 0}) {
        attach();
        myhttpSocket& s = *control->dnssocket;
        s.Error(s, code, QStringLiteral("whatever"));
        EXPECT_EQ(field->text(), QStringLiteral("Error")) << code;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull() || !window->isVisible()) << code;
    }
}

}  // namespace
