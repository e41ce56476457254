#pragma once
// The address lookup window: a small progress window that asks `host` for the address of
// a name, first of one DNS resolver and, without an answer, of the second, then writes the
// address (or "Error") into the main window's IP Address field and closes. Escape gives up
// with "Error"; the close box gives up writing nothing. Each resolver gets a bounded time.

#include <QDialog>
#include <QString>

class LookupSocketControl;
class QLabel;
class QProcess;
class QProgressBar;
class QTimer;

class lookupwindow : public QDialog {
    Q_OBJECT
public:
    // Looks up the main window's Host field and fills its IP Address field (Get IP Address
    // and the IP button).
    static void Show();
    // Looks up name; the answer goes out through lookupFinished (and into the main window's
    // IP Address field when the lookup was started by Show). A lookup still running is
    // given up first.
    static lookupwindow& lookup(const QString& name);
    // The window, or null while none is open.
    static lookupwindow* existing();

    QLabel* StaticText1 = nullptr;
    QProgressBar* ChasingArrows1 = nullptr;
    // The socket control: `dnssocketControl->dnssocket`, an HTTP client that nothing drives,
    // with its two handlers.
    LookupSocketControl* dnssocketControl = nullptr;

    // Starts the lookup (the window opening).
    void Event_Open();
    // Escape writes "Error" and closes. Never reports the key as handled.
    bool Event_KeyDown(const QString& key);
    // Runs however the window closes: hides the main window's busy indicator.
    void Event_Close();
    void Event_Activate();
    void setcolor(qint64 color);

    // The arguments `host` gets for one resolver: TCP, the port where it is not the usual
    // one, then the name as its own argument after "--".
    static QStringList hostArguments(const QString& name, const QString& resolver, int port);

signals:
    // The result: an address, or "Error". Not sent when the window was closed by its close
    // box before an answer came.
    void lookupFinished(const QString& result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    explicit lookupwindow(QString name, bool fillMainWindow);
    static lookupwindow& start(const QString& name, bool fillMainWindow);
    void ask(int resolver);
    void answered(int resolver);
    void finish(const QString& result);
    void stopProcess();

    QString name_;
    bool fillMainWindow_;
    bool done_ = false;
    int resolver_ = 0;
    QProcess* process_ = nullptr;
    QTimer* timeout_ = nullptr;
};
