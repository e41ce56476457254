#pragma once
// The administrator session and its "Authenticate" window: the window asks for an
// administrator's name and password; the session (AdminSession) checks them and runs
// shell commands as root through su and sudo for the rest of the run.

#include <QDialog>
#include <QString>

#include "authorize/AdminSession.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class Authorize : public QDialog, public AdminSession {
    Q_OBJECT
public:
    // The one login window of the run, made (hidden) on first use.
    static Authorize& instance();

    // The session's operations (DoLogin, SetTimeOut, SetSudo, DoSudo, ...), its state
    // (Ready, SudoResult, ...) and the name helpers come from AdminSession.
    using AdminSession::lGetShortname;
    // The account name for the text of the name field.
    QString lGetShortname();

    // Controls.
    QLineEdit* Namefield = nullptr;
    QLineEdit* PasswordField = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* OkayButton = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticText3 = nullptr;
    QPushButton* CancelButton = nullptr;
    QLabel* Canvas1 = nullptr;
    QLabel* StaticText4 = nullptr;
    QToolButton* DisclosureTriangle1 = nullptr;
    QLabel* DetailsField = nullptr;

    static constexpr int kWidth = 420, kHeight = 176, kDetailsHeight = 225;

    // Handlers.
    void OkayButton_Action();
    void CancelButton_Action();
    void ResetTimer_Action() { DeAuthorize(); }
    void DisclosureTriangle1_Action();
    bool StaticText4_MouseDown();
    void Event_Activate();
    void Event_Open();
    bool Event_CancelClose(bool appQuitting);
    void Event_Close();

protected:
    void GetLogin() override;
    void ShowMessage(const QString& text) override;
    void HideLogin() override { hide(); }
    void ClearLoginFields() override;
    bool CommandPeriodDown() override;

    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Escape is Cancel, except while a password check runs (OK and Cancel are off then).
    void reject() override {
        if (!checking_) CancelButton_Action();
    }
    void closeEvent(QCloseEvent* e) override;

private:
    explicit Authorize(QWidget* parent = nullptr);
    void CreateControls();

    bool commandPeriodSeen_ = false;
    bool checking_ = false;  // a password check started by OK is running
    bool quitting_ = false;
};
