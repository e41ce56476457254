#include "platform/Desktop.h"

#include <QApplication>
#include <QDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPalette>

namespace platform {
namespace {
std::shared_ptr<Desktop>& current() {
    static std::shared_ptr<Desktop> u = std::make_shared<Desktop>();
    return u;
}
}  // namespace

void Desktop::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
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
