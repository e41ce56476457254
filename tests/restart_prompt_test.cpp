// The restart prompt: the countdown and its end, Restart and Shut Down at any time, Cancel,
// and the keys. Requests are recorded by the test profile, never sent.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/FakeDesktop.h"
#include "support/TestProfile.h"
#include "windows/WindowRestart.h"

namespace {

class RestartPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        // The prompt as it opens, before any event is served: the real one-second timer may
        // tick as soon as they are, however soon that is on a loaded machine. From then on the
        // countdown goes by the tests' own ticks, unless a test starts the real timer again.
        ui->openModal = [this](QDialog& shown) {
            if (auto* w = qobject_cast<WindowRestart*>(&shown)) {
                opening = {w->StaticTextSeconds->text(), w->Timer1->isActive(), w->Timer1->isSingleShot(),
                           w->Timer1->interval()};
                w->Timer1->stop();
            }
        };
        ui->answerModal = [this](QDialog& shown) { prompt = qobject_cast<WindowRestart*>(&shown); };
        WindowRestart::init();
        ASSERT_NE(prompt, nullptr);
    }
    void TearDown() override {
        if (WindowRestart* w = WindowRestart::existing()) w->PushButtonCancel->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setDesktop(nullptr);
    }
    // The single-shot timer firing: it is off while its action runs.
    void tick(int times) {
        for (int i = 0; i < times; ++i) {
            prompt->Timer1->stop();
            prompt->Timer1_Action();
        }
    }
    QString seconds() const { return prompt->StaticTextSeconds->text(); }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    WindowRestart* prompt = nullptr;
    struct Opening {
        QString seconds;
        bool armed = false, singleShot = false;
        int interval = 0;
    } opening;
};

TEST_F(RestartPromptTest, OpensCountingFrom120) {
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->StaticText1->text(), "The selected tasks require that you restart your computer now.");
    EXPECT_EQ(prompt->StaticText2->text(), "The system will restart automatically in ");
    EXPECT_EQ(opening.seconds, "120 seconds.");
    EXPECT_TRUE(opening.armed);
    EXPECT_TRUE(opening.singleShot);
    EXPECT_EQ(opening.interval, 1000);
    EXPECT_TRUE(prompt->PushButtonRestart->isDefault());
}

TEST_F(RestartPromptTest, CountdownRestartsOnceAtTheStepAfterZero) {
    struct Step {
        int ticks;  // total so far
        const char* label;
        bool armed;
        QStringList requests;
    };
    const Step steps[] = {
        {1, "119 seconds.", true, {}},
        {119, "1 seconds.", true, {}},
        {120, "0 seconds.", true, {}},
        {121, "0 seconds.", false, {"restart"}},
    };
    int done = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ticks);
        tick(s.ticks - done);
        done = s.ticks;
        EXPECT_EQ(seconds(), s.label);
        EXPECT_EQ(prompt->Timer1->isActive(), s.armed);
        EXPECT_EQ(profile.power->requests, s.requests);
    }
    EXPECT_TRUE(prompt->isVisible());
}

TEST_F(RestartPromptTest, ButtonsAskAtOnceAndTheCountdownGoesOn) {
    tick(70);
    prompt->PushButtonRestart->click();
    prompt->PushButtonShutdown->click();
    EXPECT_EQ(profile.power->requests, (QStringList{"restart", "shutdown"}));
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(seconds(), "50 seconds.");
    tick(51);
    EXPECT_EQ(profile.power->requests, (QStringList{"restart", "shutdown", "restart"}));
}

TEST_F(RestartPromptTest, CancelClosesAndNothingFollows) {
    tick(10);
    QPointer<WindowRestart> alive(prompt);
    prompt->PushButtonCancel->click();
    EXPECT_FALSE(prompt->Timer1->isActive());
    EXPECT_FALSE(prompt->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_TRUE(profile.power->requests.isEmpty());
}

TEST_F(RestartPromptTest, ReturnRestartsEscapeAndTheWindowCloseDoNot) {
    QTest::keyClick(prompt, Qt::Key_Escape);
    prompt->close();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(profile.power->requests.isEmpty());
    QTest::keyClick(prompt, Qt::Key_Return);
    EXPECT_EQ(profile.power->requests, QStringList{"restart"});
}

TEST_F(RestartPromptTest, TheRealTimerDrivesTheCountdown) {
    prompt->Timer1->start();
    QTRY_COMPARE_WITH_TIMEOUT(seconds(), QStringLiteral("119 seconds."), 30000);  // one tick, however late
}

}  // namespace
