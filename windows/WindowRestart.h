#pragma once
// The restart prompt: the computer must restart for a change to take effect. It counts
// down 120 seconds and then asks the system to restart, unless the user cancels; Restart
// and Shut Down ask at once. Every request goes to the system's session manager, which
// decides whether it is allowed; the prompt itself never forces anything.

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

class WindowRestart : public QDialog {
    Q_OBJECT
public:
    // Shows the prompt modally (through the desktop, which tests answer) and returns once
    // it has closed.
    static void init();
    // The prompt, or null while none is open.
    static WindowRestart* existing();

    QLabel* Canvas1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* StaticTextSeconds = nullptr;
    QPushButton* PushButtonRestart = nullptr;
    QPushButton* PushButtonShutdown = nullptr;
    QPushButton* PushButtonCancel = nullptr;
    QTimer* Timer1 = nullptr;

    void Canvas1_Open();
    void PushButtonRestart_Action();
    void PushButtonShutdown_Action();
    void PushButtonCancel_Action();
    // One step of the countdown.
    void Timer1_Action();
    void Event_Activate();

public slots:
    // Only Cancel closes the prompt: the dialog's own rejection (Escape, a desktop's
    // close) does nothing.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    WindowRestart();
    bool closing_ = false;
};
