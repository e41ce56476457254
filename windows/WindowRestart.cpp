#include "windows/WindowRestart.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/App.h"
#include "core/BundlePictures.h"
#include "core/Guard.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/Profile.h"
#include "platform/Desktop.h"

namespace {

QPointer<WindowRestart>& current() {
    static QPointer<WindowRestart> w;
    return w;
}

const QString kSeconds = QStringLiteral(" seconds.");

}  // namespace

WindowRestart::WindowRestart() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    // No close box: only Cancel closes the prompt.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(427, 138);

    Canvas1 = new QLabel(this);
    Canvas1->setGeometry(20, 14, 32, 32);
    Canvas1->setScaledContents(true);
    StaticText1 = new QLabel(QStringLiteral("The selected tasks require that you restart your computer now."), this);
    StaticText1->setGeometry(68, 14, 345, 36);
    StaticText1->setWordWrap(true);
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);
    StaticText2 = new QLabel(QStringLiteral("The system will restart automatically in "), this);
    StaticText2->adjustSize();
    StaticText2->move(68, 58);
    StaticTextSeconds = new QLabel(QStringLiteral("120") + kSeconds, this);
    StaticTextSeconds->setGeometry(68 + StaticText2->width(), 58, 100, StaticText2->height());

    PushButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    PushButtonCancel->setGeometry(20, 98, 90, 26);
    PushButtonCancel->setAutoDefault(false);
    PushButtonShutdown = new QPushButton(QStringLiteral("Shut Down"), this);
    PushButtonShutdown->setGeometry(219, 98, 90, 26);
    PushButtonShutdown->setAutoDefault(false);
    PushButtonRestart = new QPushButton(QStringLiteral("Restart"), this);
    PushButtonRestart->setGeometry(317, 98, 90, 26);
    PushButtonRestart->setDefault(true);

    connect(PushButtonRestart, &QPushButton::clicked, this,
            [this] { Guard::guarded([this] { PushButtonRestart_Action(); }); });
    connect(PushButtonShutdown, &QPushButton::clicked, this,
            [this] { Guard::guarded([this] { PushButtonShutdown_Action(); }); });
    connect(PushButtonCancel, &QPushButton::clicked, this,
            [this] { Guard::guarded([this] { PushButtonCancel_Action(); }); });

    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Guard::guarded([this] { Timer1_Action(); }); });
    Timer1->start();
    Canvas1_Open();
}

void WindowRestart::init() {
    if (!current()) current() = new WindowRestart;
    platform::desktop().runModal(*current());
}

WindowRestart* WindowRestart::existing() { return current(); }

void WindowRestart::Canvas1_Open() {
    const App* app = App::instance();
    Canvas1->setPixmap(app ? app->GetIconImage32() : zolvariconpict());
}

void WindowRestart::PushButtonRestart_Action() { platform::power().restart(); }

void WindowRestart::PushButtonShutdown_Action() { platform::power().shutDown(); }

void WindowRestart::PushButtonCancel_Action() {
    closing_ = true;
    Timer1->stop();
    close();
}

void WindowRestart::Timer1_Action() {
    const qint64 n = PreferencesItem::LeadingInteger(StaticTextSeconds->text());
    if (n <= 0) {
        PushButtonRestart->click();
        return;
    }
    StaticTextSeconds->setText(QString::number(n - 1) + kSeconds);
    Timer1->start();
}

void WindowRestart::reject() {
    if (closing_) QDialog::reject();
}

void WindowRestart::Event_Activate() { App::setDarkMode(this); }

void WindowRestart::keyPressEvent(QKeyEvent* event) {
    // Escape is no key of this prompt: Cancel has to be pressed.
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
}

void WindowRestart::closeEvent(QCloseEvent* event) {
    // Only Cancel closes the prompt (the desktop may still offer a way to close a window).
    if (!closing_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void WindowRestart::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guard::guarded([this] { Event_Activate(); });
}
