// The desktop's own message box, as the program shows it outside the tests' stand-in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/Desktop.h"

namespace {

// The desktop's message box, however short its message, is wide enough for its title beside
// the title bar's buttons: "Login incorrect." once showed a letter or two of it.
TEST(MessageBox, AShortMessageLeavesRoomForTheTitle) {
    platform::setDesktop(nullptr);  // the real desktop's box
    int width = 0, least = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                width = box->width();
                least = platform::messageBoxMinimumWidth(*box);
                box->accept();
            }
    });
    poll.start(10);
    platform::desktop().message(QStringLiteral("Login incorrect."));
    EXPECT_GT(least, QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("Zolvar")));
    EXPECT_GE(width, least);
}

}  // namespace
