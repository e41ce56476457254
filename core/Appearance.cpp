#include "core/Appearance.h"

#include <QApplication>
#include <QFrame>
#include <QPalette>
#include <QTextEdit>
#include <QWidget>

#include "core/Guard.h"
#include "core/LibraryModule.h"
#include "platform/Desktop.h"

namespace {

const char* const kOwnBackground = "zolvarOwnBackground";

void paintWindow(QWidget* window, const QColor& color) {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, color);
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

}  // namespace

namespace LibraryModule {

qint64 systemIsDarkMode() {
    if (GetSystemVersion() < 101400) return 0;
    return platform::desktop().darkTheme() ? 1 : 0;
}

}  // namespace LibraryModule

namespace Appearance {

void setOwnBackground(QWidget* window, unsigned rgb) {
    paintWindow(window, QColor::fromRgb(rgb));
    window->setProperty(kOwnBackground, true);
}

void clearOwnBackground(QWidget* window) {
    // A top-level window always paints its palette's window colour, so "off" means the
    // desktop's colour again.
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    window->setPalette(p);
    window->setAutoFillBackground(false);
    window->setProperty(kOwnBackground, false);
}

bool hasOwnBackground(const QWidget* window) { return window->property(kOwnBackground).toBool(); }

void setDarkMode(QWidget* window) {
    if (!window) return;
    if (LibraryModule::systemIsDarkMode() == 1)
        setOwnBackground(window, kDarkBackground);
    else
        clearOwnBackground(window);
    window->update();
}

void setDarkRect(QFrame* rect, bool lightVisible) {
    const bool dark = LibraryModule::systemIsDarkMode() == 1;
    QPalette p = rect->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(dark ? kDarkBackground : kLightRect));
    rect->setPalette(p);
    rect->setAutoFillBackground(true);
    rect->setVisible(dark || lightVisible);
    rect->update();
}

void setDarkText(QTextEdit* text) {
    const bool dark = LibraryModule::systemIsDarkMode() == 1;
    QPalette p = text->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(dark ? kDarkTextBackground : 0xFFFFFF));
    p.setColor(QPalette::Text, QColor::fromRgb(dark ? 0xFFFFFF : 0x000000));
    text->setPalette(p);
}

}  // namespace Appearance

DarkTimer::DarkTimer(QObject* parent) : QTimer(parent) {
    setInterval(2000);
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, [this] { Guard::guarded([this] { Event_Action(); }); });
}

void DarkTimer::Event_Action() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (qsizetype i = windows.size() - 1; i >= 0; --i)
        if (windows[i]->isVisible()) Appearance::setDarkMode(windows[i]);
}
