#include "windows/AboutWindow.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

#include "core/App.h"
#include "core/Appearance.h"
#include "core/BundlePictures.h"
#include "core/Guard.h"
#include "platform/Desktop.h"

namespace {

QPointer<AboutWindow>& current() {
    static QPointer<AboutWindow> w;
    return w;
}

QLabel* label(QWidget* parent, const QString& text, double scale, QRect geometry,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(text, parent);
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    l->setGeometry(geometry);
    l->setAlignment(align);
    return l;
}

constexpr double kSmall = 9.0 / 12.0;

}  // namespace

AboutWindow::AboutWindow() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Zolvar"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(250, 325);

    LogoCanvas = new QLabel(this);
    LogoCanvas->setGeometry(51, 16, 148, 144);
    LogoCanvas->setPixmap(vqzlogo());
    LogoCanvas->setAlignment(Qt::AlignCenter);

    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    StaticText1 = label(this, QStringLiteral("Zolvar"), 1.0, QRect(10, 172, 230, 22), centred);
    StaticText8 = label(this, QStringLiteral("Hosts File Management Software"), 1.0, QRect(10, 198, 230, 20), centred);

    StaticText2 = label(this, QStringLiteral("HomePage:"), kSmall, QRect(8, 234, 60, 16));
    webtext = label(this, QLatin1Char('<') + App::kHomePage + QLatin1Char('>'), kSmall, QRect(68, 234, 178, 16));
    StaticText5 = label(this, QStringLiteral("Email:"), kSmall, QRect(8, 254, 60, 16));
    mailtext =
        label(this, QStringLiteral("<mailto:") + App::kMailAddress + QLatin1Char('>'), kSmall, QRect(68, 254, 178, 16));
    StaticText9 =
        label(this, QStringLiteral("1.7"), kSmall, QRect(190, 300, 50, 16), Qt::AlignRight | Qt::AlignVCenter);

    for (QLabel* link : {webtext, mailtext}) {
        QPalette p = link->palette();
        p.setColor(QPalette::WindowText, QColor(24, 34, 205));
        link->setPalette(p);
        link->setAttribute(Qt::WA_Hover);
        link->installEventFilter(this);
        link->setCursor(Qt::PointingHandCursor);
    }
}

AboutWindow& AboutWindow::instance() {
    if (!current()) {
        current() = new AboutWindow;
        current()->show();
    }
    return *current();
}

AboutWindow* AboutWindow::existing() { return current(); }

void AboutWindow::Show() {
    AboutWindow& w = instance();
    w.show();
    w.raise();
}

void AboutWindow::ShowModal() {
    if (!current()) current() = new AboutWindow;
    AboutWindow& w = *current();
    // A window already on screen takes its modality only when shown anew.
    if (w.isVisible()) w.hide();
    platform::desktop().runModal(w);
}

void AboutWindow::CloseIfOpen() {
    if (AboutWindow* w = current()) {
        w->close();
        // Gone now, not at the next turn of the event loop.
        current() = nullptr;
        delete w;
    }
}

QString AboutWindow::linkOf(const QLabel* l) {
    QString t = l->text();
    if (t.startsWith(QLatin1Char('<')) && t.endsWith(QLatin1Char('>'))) t = t.mid(1, t.size() - 2);
    return t;
}

void AboutWindow::underline(QLabel* l, bool on) {
    QFont f = l->font();
    f.setUnderline(on);
    l->setFont(f);
}

void AboutWindow::webtext_MouseEnter() {
    underline(webtext, true);
    webflag = true;
}

void AboutWindow::webtext_MouseExit() {
    underline(webtext, false);
    webflag = false;
}

void AboutWindow::mailtext_MouseEnter() {
    underline(mailtext, true);
    mailflag = true;
}

void AboutWindow::mailtext_MouseExit() {
    underline(mailtext, false);
    mailflag = false;
}

bool AboutWindow::Event_MouseDown(qint64, qint64) {
    if (webflag) platform::desktop().openUrl(QUrl(linkOf(webtext)));
    if (mailflag) platform::desktop().openUrl(QUrl(linkOf(mailtext)));
    return false;
}

void AboutWindow::Event_Deactivate() {
    underline(webtext, false);
    underline(mailtext, false);
    webflag = false;
    mailflag = false;
}

void AboutWindow::Event_Activate() { Appearance::setDarkMode(this); }

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool enter = event->type() == QEvent::Enter;
    const bool leave = event->type() == QEvent::Leave;
    if (enter || leave) {
        Guard::guarded([&] {
            if (watched == webtext) enter ? webtext_MouseEnter() : webtext_MouseExit();
            if (watched == mailtext) enter ? mailtext_MouseEnter() : mailtext_MouseExit();
        });
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    Guard::guarded([&] { Event_MouseDown(at.x(), at.y()); });
    QDialog::mousePressEvent(event);
}

void AboutWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    Guard::guarded([&] { isActiveWindow() ? Event_Activate() : Event_Deactivate(); });
}
