#include "windows/http/LookupSocketControl.h"
#include "windows/LookupWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QTimer>

#include "console/Console.h"
#include "core/App.h"
#include "core/Guard.h"
#include "platform/Profile.h"
#include "windows/AddressText.h"
#include "windows/WindowColour.h"

namespace {

QPointer<lookupwindow>& current() {
    static QPointer<lookupwindow> w;
    return w;
}

const QString kError = QStringLiteral("Error");

}  // namespace

lookupwindow::lookupwindow(QString name, bool fillMainWindow)
    : name_(std::move(name)), fillMainWindow_(fillMainWindow) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Looking up host"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setWindowModality(Qt::ApplicationModal);
    setMinimumSize(64, 64);
    dnssocketControl = new LookupSocketControl(this);
    resize(292, 64);

    ChasingArrows1 = new QProgressBar(this);
    ChasingArrows1->setGeometry(14, 24, 16, 16);
    ChasingArrows1->setRange(0, 0);
    ChasingArrows1->setTextVisible(false);
    StaticText1 = new QLabel(QStringLiteral("Connecting...  Type <esc> to cancel."), this);
    StaticText1->setGeometry(38, 22, 246, 20);

    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    connect(timeout_, &QTimer::timeout, this, [this] {
        // This resolver took too long: give it up and ask the next one.
        Guard::guarded([this] {
            stopProcess();
            ask(resolver_ + 1);
        });
    });
}

lookupwindow& lookupwindow::start(const QString& name, bool fillMainWindow) {
    if (current()) current()->close();
    lookupwindow* w = new lookupwindow(name, fillMainWindow);
    current() = w;
    w->show();
    // The lookup starts from the event loop, once the window is up and the caller has
    // connected to it.
    QTimer::singleShot(0, w, [w] { Guard::guarded([w] { w->Event_Open(); }); });
    return *w;
}

lookupwindow& lookupwindow::lookup(const QString& name) { return start(name, false); }

void lookupwindow::Show() {
    Console* console = Console::existing();
    start(console ? console->hostfield->text() : QString(), console != nullptr);
}

lookupwindow* lookupwindow::existing() { return current(); }

QStringList lookupwindow::hostArguments(const QString& name, const QString& resolver, int port) {
    QStringList args{QStringLiteral("-T")};
    if (port != 53) args << QStringLiteral("-p") << QString::number(port);
    args << QStringLiteral("--") << name << resolver;
    return args;
}

void lookupwindow::Event_Open() {
    if (done_) return;  // closed before the lookup could start
    // A name that is not a plain host name never reaches `host`.
    if (!AddressText::isPlainHostName(name_)) {
        finish(kError);
        return;
    }
    ask(0);
}

void lookupwindow::ask(int resolver) {
    const platform::Profile& p = platform::profile();
    resolver_ = resolver;
    if (resolver >= p.resolvers.size()) {
        finish(kError);
        return;
    }
    process_ = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process_->setProcessEnvironment(env);
    process_->setProcessChannelMode(QProcess::MergedChannels);
    QProcess* process = process_;
    connect(process, &QProcess::finished, this, [this, process, resolver] {
        if (process != process_ || done_) return;
        Guard::guarded([this, resolver] { answered(resolver); });
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, resolver](QProcess::ProcessError e) {
        // A program that cannot be started counts as no answer.
        if (e != QProcess::FailedToStart || process != process_ || done_) return;
        Guard::guarded([this, resolver] { answered(resolver); });
    });
    timeout_->start(p.lookupTimeoutMs);
    process_->start(p.tools.host, hostArguments(name_, p.resolvers.at(resolver), p.resolverPort));
}

void lookupwindow::answered(int resolver) {
    timeout_->stop();
    const QString answer = AddressText::answerFromHostOutput(process_->readAll());
    stopProcess();
    if (!answer.isEmpty())
        finish(answer);
    else
        ask(resolver + 1);
}

void lookupwindow::stopProcess() {
    timeout_->stop();
    if (!process_) return;
    QProcess* p = process_;
    process_ = nullptr;
    p->disconnect(this);
    if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(1000);
    }
    p->deleteLater();
}

void lookupwindow::finish(const QString& result) {
    if (done_) return;
    done_ = true;
    stopProcess();
    if (fillMainWindow_)
        if (Console* console = Console::existing()) console->addressfield->setText(result);
    emit lookupFinished(result);
    close();
}

bool lookupwindow::Event_KeyDown(const QString& key) {
    if (key == QStringLiteral("\x1b")) finish(kError);
    return false;
}

void lookupwindow::Event_Close() {
    if (Console* console = Console::existing()) console->ChasingArrows1->hide();
}

void lookupwindow::Event_Activate() { App::setDarkMode(this); }

void lookupwindow::setcolor(qint64 color) { applyPaletteColour(this, color); }

void lookupwindow::keyPressEvent(QKeyEvent* event) {
    Guard::guarded([&] { Event_KeyDown(event->text()); });
    // Escape is fully handled above; the dialog's own Escape would close it a second way.
    if (event->key() != Qt::Key_Escape) QDialog::keyPressEvent(event);
}

void lookupwindow::closeEvent(QCloseEvent* event) {
    // Closed before an answer came (the close box): the lookup stops and writes nothing.
    done_ = true;
    stopProcess();
    Guard::guarded([this] { Event_Close(); });
    QDialog::closeEvent(event);
}

void lookupwindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guard::guarded([this] { Event_Activate(); });
}
