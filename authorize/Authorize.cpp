#include "authorize/Authorize.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>

#include "authorize/AppAuthorize.h"
#include "core/App.h"
#include "core/ModuleCarbonBridge.h"
#include "platform/Profile.h"
#include "platform/Desktop.h"

Authorize& Authorize::instance() {
    static Authorize* a = new Authorize();
    return *a;
}

Authorize::Authorize(QWidget* parent) : QDialog(parent) {
    CreateControls();
    Event_Open();
    // Ctrl+period (Command-period) cancels a running root command; the key press
    // reaches us through the event loop that the command's waits keep running.
    qApp->installEventFilter(this);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        quitting_ = true;
        Event_CancelClose(true);
        Event_Close();
    });
}

void Authorize::CreateControls() {
    setWindowTitle(QStringLiteral("Authenticate"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    setFixedSize(kWidth, kHeight);

    Namefield = new QLineEdit(this);
    Namefield->setGeometry(99, 56, 301, 22);
    PasswordField = new QLineEdit(this);
    PasswordField->setEchoMode(QLineEdit::Password);
    PasswordField->setGeometry(99, 88, 301, 22);

    StaticText1 = new QLabel(QStringLiteral("An Administrator's name and password are required."), this);
    StaticText1->setGeometry(64, 18, 340, 20);

    OkayButton = new QPushButton(QStringLiteral("OK"), this);
    OkayButton->setGeometry(320, 134, 80, 26);
    OkayButton->setDefault(true);
    OkayButton->setAutoDefault(true);

    StaticText2 = new QLabel(QStringLiteral("Name:"), this);
    StaticText2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText2->setGeometry(10, 56, 82, 22);
    StaticText3 = new QLabel(QStringLiteral("Password:"), this);
    StaticText3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StaticText3->setGeometry(10, 88, 82, 22);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(230, 134, 80, 26);
    CancelButton->setAutoDefault(false);

    Canvas1 = new QLabel(this);
    Canvas1->setGeometry(20, 12, 32, 32);
    QPixmap icon(QDir(platform::profile().resourcesFolder).filePath(QStringLiteral("zolvariconpict.jpg")));
    if (icon.isNull()) icon = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32);
    Canvas1->setPixmap(icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    DisclosureTriangle1 = new QToolButton(this);
    DisclosureTriangle1->setArrowType(Qt::RightArrow);
    DisclosureTriangle1->setCheckable(true);
    DisclosureTriangle1->setAutoRaise(true);
    DisclosureTriangle1->setGeometry(16, 137, 18, 18);
    DisclosureTriangle1->setFocusPolicy(Qt::NoFocus);
    DisclosureTriangle1->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));  // a triangle, not a button
    connect(DisclosureTriangle1, &QToolButton::toggled, this, [this] { DisclosureTriangle1_Action(); });

    StaticText4 = new QLabel(QStringLiteral("Details"), this);
    StaticText4->setGeometry(36, 137, 60, 18);
    StaticText4->installEventFilter(this);

    DetailsField = new QLabel(QStringLiteral("*"), this);
    DetailsField->setGeometry(20, 178, 380, 40);
    DetailsField->setWordWrap(true);
    DetailsField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DetailsField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = DetailsField->font();
    small.setPointSize(9);
    DetailsField->setFont(small);

    setTabOrder(Namefield, PasswordField);
    setTabOrder(PasswordField, OkayButton);
    setTabOrder(OkayButton, CancelButton);

    connect(OkayButton, &QPushButton::clicked, this, [this] { OkayButton_Action(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Action(); });
}

void Authorize::Event_Open() {
    PasswordTimeout = 300000;
    Namefield->setFocus();
}

QString Authorize::lGetShortname() { return AdminSession::lGetShortname(Namefield->text()); }

void Authorize::GetLogin() {
    if (isVisible()) return;
    App::setDarkMode(this);
    show();
    raise();
    activateWindow();
    platform::desktop().runModal(*this);
}

void Authorize::ShowMessage(const QString& text) { platform::desktop().message(text); }

void Authorize::ClearLoginFields() {
    Namefield->clear();
    PasswordField->clear();
    DisclosureTriangle1->setChecked(false);
}

void Authorize::OkayButton_Action() {
    // The check keeps the window responsive; a second click must not start another.
    qint64 code = 0;
    {
        QWidget* focused = focusWidget();
        OkayButton->setEnabled(false);
        CancelButton->setEnabled(false);
        checking_ = true;
        const auto enableAgain = qScopeGuard([this, focused] {
            checking_ = false;
            OkayButton->setEnabled(true);
            CancelButton->setEnabled(true);
            if (focused) focused->setFocus();
        });
        Password.fill(QLatin1Char('\0'));
        Password = PasswordField->text();
        LoginName = lGetShortname();
        code = ValidatePassword(LoginName, Password);
    }
    Ready = code == 0;
    if (!Ready) {
        DoBadPass(code);
        return;
    }
    PasswordField->clear();
    SetResetTimer();
    Namefield->setFocus();
    hide();
}

void Authorize::CancelButton_Action() {
    Namefield->setFocus();
    DeAuthorize();
    hide();
}

void Authorize::DisclosureTriangle1_Action() {
    const bool open = DisclosureTriangle1->isChecked();
    DisclosureTriangle1->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    if (open) {
        DetailsField->setText(QString::number(lGetMyApplicationPID()) + QStringLiteral("  ") + lGetMyApplicationName() +
                              QStringLiteral("  ") + platform::profile().tools.sudo + QLatin1Char(' ') +
                              DetailsCommand);
        setFixedSize(kWidth, kDetailsHeight);
    } else {
        setFixedSize(kWidth, kHeight);
    }
}

bool Authorize::StaticText4_MouseDown() {
    DisclosureTriangle1->toggle();
    return false;
}

void Authorize::Event_Activate() {
    App::setDarkMode(this);
    if (const auto name = PrefillName()) {
        Namefield->setText(*name);
        PasswordField->setFocus();
    }
    PasswordField->clear();
}

bool Authorize::Event_CancelClose(bool appQuitting) {
    if (appQuitting && Ready) AppAuthorize::AuthorizeCleanup();
    return false;
}

void Authorize::Event_Close() {
    // A root command's shell still running ends with the program.
    EndRootCommandShell();
}

bool Authorize::CommandPeriodDown() {
    if (commandPeriodSeen_) {
        commandPeriodSeen_ = false;
        return true;
    }
    return platform::desktop().commandKeyDown() && platform::desktop().keyDown(Qt::Key_Period) &&
           ModuleCarbonBridge::GetIsAppFrontmost();
}

bool Authorize::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) Event_Activate();
    return QDialog::event(e);
}

bool Authorize::eventFilter(QObject* watched, QEvent* e) {
    if (watched == StaticText4 && e->type() == QEvent::MouseButtonPress) return !StaticText4_MouseDown();
    if (Busy() && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Period && k->modifiers().testFlag(Qt::ControlModifier)) {
            commandPeriodSeen_ = true;
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void Authorize::closeEvent(QCloseEvent* e) {
    // The window has no close box: it leaves only by OK or Cancel, or with the program.
    if (quitting_) {
        Event_CancelClose(true);
        e->accept();
        Event_Close();
    } else {
        e->ignore();
    }
}
