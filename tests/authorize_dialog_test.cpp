// The "Authenticate" window: its layout, the details, the prefill, and the start-up
// login through it (wrong password, right password, Cancel, missing tools), and
// Ctrl+period cancelling a root command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "authorize/Authorize.h"
#include "authorize_fakes.h"
#include "support/FakeDesktop.h"

namespace {

class LoginWindow : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        qputenv("WHOAMI", "alice");
        qputenv("ID_GROUPS", "alice users sudo");
        w.DeAuthorize();
        w.SetTimeOut(300);
    }
    void TearDown() override {
        w.hide();
        w.DeAuthorize();
        platform::setDesktop(nullptr);
        qunsetenv("WHOAMI");
        qunsetenv("ID_GROUPS");
    }
    // Runs steps once the modal window is up. With active, the window is first activated
    // as the desktop does when it comes to the front (the offscreen platform does it only
    // for a window's first showing).
    void whenShown(const std::function<void()>& steps, bool active = false) {
        ui->answerModal = [this, steps, active](QDialog&) {
            if (active) {
                QEvent activate(QEvent::WindowActivate);
                QApplication::sendEvent(&w, &activate);
            }
            steps();
            if (w.isVisible()) {
                ADD_FAILURE() << "the window is still up";
                w.CancelButton_Action();
            }
        };
    }
    void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }

    SessionProfile env;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    Authorize& w = Authorize::instance();
};

TEST_F(LoginWindow, LayoutAndDetails) {
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Authenticate"));
    EXPECT_EQ(w.size(), QSize(420, 176));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(w.StaticText1->text(), QStringLiteral("An Administrator's name and password are required."));
    EXPECT_EQ(w.StaticText2->text(), QStringLiteral("Name:"));
    EXPECT_EQ(w.StaticText3->text(), QStringLiteral("Password:"));
    EXPECT_EQ(w.OkayButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(w.OkayButton->isDefault());
    EXPECT_EQ(w.CancelButton->text(), QStringLiteral("Cancel"));
    EXPECT_LT(w.CancelButton->x(), w.OkayButton->x());
    EXPECT_EQ(w.PasswordField->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.Namefield->width(), 301);
    EXPECT_EQ(w.StaticText4->text(), QStringLiteral("Details"));
    EXPECT_FALSE(w.Canvas1->pixmap().isNull());
    EXPECT_EQ(w.Namefield->nextInFocusChain(), w.PasswordField);

    w.DetailsCommand = QStringLiteral("/bin/sh");
    w.DisclosureTriangle1->click();
    EXPECT_EQ(w.height(), 225);
    EXPECT_TRUE(
        w.DetailsField->text().startsWith(QString::number(QCoreApplication::applicationPid()) + QStringLiteral("  ")));
    EXPECT_TRUE(
        w.DetailsField->text().endsWith(QStringLiteral("  ") + env.profile().tools.sudo + QStringLiteral(" /bin/sh")));
    QTest::mouseClick(w.StaticText4, Qt::LeftButton);  // the label works like the triangle
    EXPECT_EQ(w.height(), 176);
    QTest::mouseClick(w.StaticText4, Qt::LeftButton);
    EXPECT_EQ(w.height(), 225);
    w.DeAuthorize();  // closes the details
    EXPECT_EQ(w.height(), 176);
}

TEST_F(LoginWindow, StartUpLoginWithAWrongThenTheRightPassword) {
    bool prefilled = false;
    whenShown(
        [&] {
            prefilled = w.Namefield->text() == QStringLiteral("Alice Admin") && w.focusWidget() == w.PasswordField;
            type(w.PasswordField, QStringLiteral("nope"));
            QTest::mouseClick(w.OkayButton, Qt::LeftButton);
            EXPECT_TRUE(w.isVisible());  // a wrong password leaves the window up
            EXPECT_EQ(ui->messages, QStringList{QStringLiteral("Login incorrect.")});
            type(w.PasswordField, QStringLiteral("pw"));
            QTest::mouseClick(w.OkayButton, Qt::LeftButton);
        },
        true);
    EXPECT_TRUE(w.DoLogin(QString(), QString(), true));
    EXPECT_TRUE(prefilled);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.Ready);
    EXPECT_EQ(w.LoginName, QStringLiteral("alice"));  // the real name typed, the account used
    EXPECT_TRUE(w.PasswordField->text().isEmpty());
    EXPECT_EQ(w.Namefield->text(), QStringLiteral("Alice Admin"));
    EXPECT_TRUE(w.ResetTimer.isActive());
    w.SetTimeOut(0);
    EXPECT_FALSE(w.ResetTimer.isActive());
}

TEST_F(LoginWindow, NoPrefillForANonAdministrator) {
    qputenv("ID_GROUPS", "alice users");
    w.Namefield->setText(QStringLiteral("kept"));
    whenShown(
        [&] {
            EXPECT_EQ(w.Namefield->text(), QStringLiteral("kept"));
            EXPECT_TRUE(w.PasswordField->text().isEmpty());
            QTest::keyClick(&w, Qt::Key_Escape);  // Escape is Cancel
        },
        true);
    EXPECT_FALSE(w.SetSudo());
    EXPECT_FALSE(w.isVisible());
}

TEST_F(LoginWindow, CancelAndMissingToolsEndTheLoginWithoutASession) {
    whenShown([&] {
        type(w.PasswordField, QStringLiteral("typed"));
        QTest::mouseClick(w.CancelButton, Qt::LeftButton);
    });
    EXPECT_FALSE(w.DoLogin(QString(), QString(), true));
    EXPECT_FALSE(w.Ready);
    EXPECT_TRUE(w.PasswordField->text().isEmpty());
    EXPECT_EQ(w.Password, QStringLiteral("*"));

    env.removeTool(QStringLiteral("id"));
    whenShown([&] {
        type(w.Namefield, QStringLiteral("alice"));
        type(w.PasswordField, QStringLiteral("pw"));
        QTest::mouseClick(w.OkayButton, Qt::LeftButton);
    });
    EXPECT_FALSE(w.DoSudo(QStringLiteral("/bin/true"), 0));
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ui->messages.last(),
              QStringLiteral("Some Unix commands could not be found.  The BSD subsystem is not properly installed."));
    EXPECT_EQ(w.SudoResult, QStringLiteral("Error:  Authentication Failed."));
    EXPECT_TRUE(env.shells.isEmpty());
}

TEST_F(LoginWindow, EscapeDoesNothingWhileThePasswordIsChecked) {
    // Escape arrives while su is still asking and answering.
    int escapes = 0;
    env.script.refusalCycles = 0;
    env.script.onWait = [&](ScriptedSu&, int cycle) {
        if (cycle != 2 || !w.isVisible()) return;
        ++escapes;
        QTest::keyClick(w.PasswordField, Qt::Key_Escape);
    };
    env.script.echoOnCycles = 4;  // a few waits pass before su takes the password
    whenShown([&] {
        type(w.Namefield, QStringLiteral("alice"));
        type(w.PasswordField, QStringLiteral("pw"));
        QTest::mouseClick(w.OkayButton, Qt::LeftButton);
    });
    EXPECT_TRUE(w.DoLogin(QString(), QString(), true));
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(w.Ready);
    EXPECT_EQ(w.LoginName, QStringLiteral("alice"));
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_FALSE(w.isVisible());

    // Afterwards Escape is Cancel again.
    env.script.onWait = nullptr;
    w.DeAuthorize();
    whenShown([&] { QTest::keyClick(w.PasswordField, Qt::Key_Escape); });
    EXPECT_FALSE(w.SetSudo());
}

TEST_F(LoginWindow, CtrlPeriodCancelsARunningRootCommand) {
    ASSERT_TRUE(w.DoLogin(QStringLiteral("alice"), QStringLiteral("pw"), false));
    env.script.endsAfterOutput = false;
    env.script.onCommandWait = [this](ScriptedSu&, int cycle) {
        if (cycle != 10) return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, QStringLiteral("."));
        QApplication::sendEvent(w.Namefield, &press);
    };
    EXPECT_FALSE(w.DoSudo(QStringLiteral("/bin/sleep 1000"), 0));
    EXPECT_EQ(w.SudoResult, QStringLiteral("Error:  Shell timed out."));

    // Ctrl+period outside a root command is an ordinary key.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Period, Qt::ControlModifier, QStringLiteral("."));
    env.script = {};
    QApplication::sendEvent(w.Namefield, &press);
    EXPECT_TRUE(w.DoSudo(QStringLiteral("/bin/true"), 0));
}

// The window closes with the program: a root command's shell still running is told to end
// through the terminal that started it, never through the process id the session noted, which
// names another process once that shell has gone.
TEST_F(LoginWindow, ClosingEndsARunningRootCommandsShell) {
    ASSERT_TRUE(w.DoLogin(QStringLiteral("alice"), QStringLiteral("pw"), false));
    env.script.endsAfterOutput = false;
    env.script.onCommandWait = [this](ScriptedSu& su, int cycle) {
        if (cycle == 10) w.Event_Close();
        if (cycle == 20) su.close();  // as su would end on the signal
    };
    EXPECT_FALSE(w.DoSudo(QStringLiteral("/bin/sleep 1000"), 0));
    EXPECT_TRUE(env.shells.last()->terminated);
    // With no command running, nothing is told to end.
    env.script = {};
    ASSERT_TRUE(w.DoSudo(QStringLiteral("/bin/true"), 0));
    w.Event_Close();
    EXPECT_FALSE(env.shells.last()->terminated);
}

TEST_F(LoginWindow, ClosingSignalsNoProcessByTheIdTheSessionNoted) {
    char sleepPath[] = "/bin/sleep", seconds[] = "60";
    char* argv[] = {sleepPath, seconds, nullptr};
    pid_t other = -1;
    ASSERT_EQ(posix_spawn(&other, sleepPath, nullptr, nullptr, argv, environ), 0);
    const int ends = static_cast<int>(::syscall(SYS_pidfd_open, other, 0));
    ASSERT_GE(ends, 0);
    w.MyPID = QString::number(other);
    w.Event_Close();
    // A signal sent would have ended it within the second (unreaped, our own child keeps its id).
    pollfd p{ends, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 1000), 0) << "the process the noted id names was signalled";
    ::close(ends);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    w.MyPID.clear();
}

}  // namespace
