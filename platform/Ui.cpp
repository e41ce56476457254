#include "platform/Ui.h"

#include <QApplication>
#include <QDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

namespace platform {
namespace {
std::shared_ptr<Ui>& current() {
    static std::shared_ptr<Ui> u = std::make_shared<Ui>();
    return u;
}
}  // namespace

void Ui::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok);
    box.exec();
}

void Ui::beep() { QApplication::beep(); }

bool Ui::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

QString Ui::saveFile(const QString& defaultName, const QString& filter) {
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString(), defaultName, filter);
}

bool Ui::commandKeyDown() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); }

bool Ui::keyDown(int) { return false; }

int Ui::runModal(QDialog& dialog) { return dialog.exec(); }

Ui& ui() { return *current(); }

void setUi(std::shared_ptr<Ui> u) { current() = u ? std::move(u) : std::make_shared<Ui>(); }

}  // namespace platform
