#include "platform/Desktop.h"

#include <QApplication>
#include <QDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPalette>

namespace platform {
namespace {
std::shared_ptr<Desktop>& current() {
    static std::shared_ptr<Desktop> u = std::make_shared<Desktop>();
    return u;
}
}  // namespace

int messageBoxMinimumWidth(const QMessageBox& box) {
    // The window manager draws the title in its own, often bold, font beside an icon and
    // three buttons; the box's own width rule leaves too little of that room for a short
    // message, whose title then shows as a letter or two and an ellipsis.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    return QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 200;
}

void Desktop::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    // The box sizes itself from its layout each time it is shown: a spacer of that width
    // holds it at least so wide.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(messageBoxMinimumWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

void Desktop::beep() { QApplication::beep(); }

bool Desktop::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

QString Desktop::saveFile(const QString& defaultName, const QString& filter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), defaultName, filter);
}

bool Desktop::commandKeyDown() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); }

bool Desktop::keyDown(int) { return false; }

int Desktop::runModal(QDialog& dialog) { return dialog.exec(); }

bool Desktop::darkTheme() { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

Desktop& desktop() { return *current(); }

void setDesktop(std::shared_ptr<Desktop> u) { current() = u ? std::move(u) : std::make_shared<Desktop>(); }

}  // namespace platform
