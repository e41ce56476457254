#include "core/AskDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "core/Appearance.h"
#include "core/BundlePictures.h"
#include "core/Guard.h"
#include "platform/Desktop.h"

namespace {

// The icon square: the program icon, with the alert kind's system icon over it.
class IconCanvas : public QWidget {
public:
    IconCanvas(const QString* icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPixmap backdrop = zolvariconpict();
        if (!backdrop.isNull()) p.drawPixmap(rect(), backdrop);
        QStyle::StandardPixmap kind;
        if (*icon_ == QLatin1String("Note"))
            kind = QStyle::SP_MessageBoxInformation;
        else if (*icon_ == QLatin1String("Stop"))
            kind = QStyle::SP_MessageBoxCritical;
        else if (*icon_ == QLatin1String("Caution"))
            kind = QStyle::SP_MessageBoxWarning;
        else
            return;
        p.drawPixmap(0, 0, style()->standardIcon(kind).pixmap(width(), height()));
    }

private:
    const QString* icon_;
};

QFont sized(const QFont& base, double scale, bool bold) {
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * scale);
    f.setBold(bold);
    return f;
}

}  // namespace

AskDialog::AskDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(454, 136);
    setModal(true);
    // The dialog has no title text. Qt gives a window with an empty title the program's
    // name on the X11 title bar, so the title is a lone blank instead.
    setWindowTitle(QStringLiteral(" "));

    const QFont base = QApplication::font();
    TitleText = new QLabel(QStringLiteral("Important!"), this);
    TitleText->setGeometry(95, 14, 339, 20);
    TitleText->setFont(sized(base, 14.0 / 12.0, true));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setGeometry(344, 96, 90, 24);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setGeometry(242, 96, 90, 24);
    OtherButton = new QPushButton(QStringLiteral("Other"), this);
    OtherButton->setGeometry(95, 96, 90, 24);
    OtherButton->hide();

    QueryText = new QLabel(QStringLiteral("Are you sure you wish to do this?"), this);
    QueryText->setGeometry(95, 46, 339, 38);
    QueryText->setWordWrap(true);
    QueryText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Canvas1 = new IconCanvas(&MyIcon, this);
    Canvas1->setGeometry(20, 14, 32, 32);

    setTabOrder(OKButton, CancelButton);
    setTabOrder(CancelButton, OtherButton);
    setKeys(true);

    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Action(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Action(); });
    connect(OtherButton, &QPushButton::clicked, this, [this] { OtherButton_Action(); });
}

void AskDialog::setKeys(bool keys) {
    keys_ = keys;
    for (QPushButton* b : {OKButton, CancelButton, OtherButton}) b->setAutoDefault(false);
    OKButton->setDefault(keys);
}

void AskDialog::OKButton_Action() {
    ButtonPushed = QStringLiteral("OK");
    hide();
}

void AskDialog::CancelButton_Action() {
    ButtonPushed = QStringLiteral("Cancel");
    hide();
}

void AskDialog::OtherButton_Action() {
    ButtonPushed = QStringLiteral("Other");
    hide();
}

void AskDialog::Event_Activate() { Appearance::setDarkMode(this); }

void AskDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (keys_) OKButton->click();
        event->accept();
        return;
    case Qt::Key_Escape:
        if (keys_) CancelButton->click();
        event->accept();
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void AskDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guard::guarded([this] { Event_Activate(); });
}

QString AskDialog::Ask(const Question& q) {
    return Ask(q.icon, q.title, q.message, q.okCaption, q.cancelCaption, q.otherCaption, q.keys, q.beep);
}

QString AskDialog::Ask(const QString& icon, const QString& title, const QString& message, const QString& okCaption,
                       const QString& cancelCaption, const QString& otherCaption, bool keys, bool beep) {
    // Each question gets a fresh dialog, so nothing of the last one carries over.
    AskDialog dialog(QApplication::activeWindow());
    dialog.MyIcon = icon;
    if (!title.isEmpty()) dialog.TitleText->setText(title);
    if (!message.isEmpty()) dialog.QueryText->setText(message);
    if (!okCaption.isEmpty()) dialog.OKButton->setText(okCaption);
    if (!cancelCaption.isEmpty()) dialog.CancelButton->setText(cancelCaption);
    if (!otherCaption.isEmpty()) {
        dialog.OtherButton->setText(otherCaption);
        dialog.OtherButton->show();
    }
    dialog.setKeys(keys);
    if (beep) platform::desktop().beep();
    platform::desktop().runModal(dialog);
    // Closed by its close box (or the window manager) without a button: nothing confirmed.
    return dialog.ButtonPushed.isEmpty() ? QStringLiteral("Cancel") : dialog.ButtonPushed;
}
