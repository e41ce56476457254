#pragma once
// The administrator session: checks an administrator's name and password and runs shell
// commands as root through su and sudo for the rest of the run.

#include <QDialog>
#include <QString>

class Authorize : public QDialog {
    Q_OBJECT
public:
    // The one login window of the run, made on first use.
    static Authorize& instance();

    // Ends any session, checks the name and password, and when they fail and showLogin
    // is true asks the user in the "Authenticate" window. Returns whether an
    // administrator is logged in.
    bool DoLogin(const QString& user, const QString& password, bool showLogin);
    // Sets the automatic log-out to that many seconds; 0 switches it off.
    void SetTimeOut(qint64 seconds);
    // Shows the login window when no session exists; returns whether one exists after.
    bool SetSudo();
    // Runs a shell command line as root. Returns true when the wait ended without a
    // time-out or abort; SudoResult holds the output.
    bool DoSudo(const QString& command, qint64 timeoutSeconds);

    QString SudoResult;
    bool Ready = false;

private:
    explicit Authorize(QWidget* parent = nullptr);
};
