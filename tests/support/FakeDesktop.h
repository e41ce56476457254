#pragma once
// A desktop that records what the program told the user instead of showing it.

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/Desktop.h"

class FakeDesktop : public platform::Desktop {
public:
    QStringList messages;
    int beeps = 0;
    QList<QUrl> opened;
    QString savePath;  // what the save dialog answers ("" = cancelled)
    bool command = false;

    void message(const QString& text) override { messages << text; }
    void beep() override { ++beeps; }
    bool openUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    QString saveFile(const QString&, const QString&) override { return savePath; }
    bool commandKeyDown() override { return command; }
    bool keyDown(int) override { return false; }
    // The desktop's theme as the test sets it; unset, the real palette tells.
    std::optional<bool> dark;
    bool darkTheme() override { return dark.has_value() ? *dark : platform::Desktop::darkTheme(); }

    // Acts on a modal dialog the program runs, as a person would (presses a button, types,
    // closes it). A dialog left open afterwards is rejected, so no test ever hangs on one.
    std::function<void(QDialog&)> answerModal;
    // Sees a modal dialog as it is handed over, before any event (a timer's, say) is served.
    std::function<void(QDialog&)> openModal;
    int modalRuns = 0;
    int runModal(QDialog& dialog) override {
        ++modalRuns;
        if (openModal) openModal(dialog);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QCoreApplication::processEvents();
        // A window may delete itself while answered, as it may during a real modal run.
        const QPointer<QDialog> alive(&dialog);
        if (answerModal) answerModal(dialog);
        if (!alive) return QDialog::Rejected;
        if (dialog.isVisible()) dialog.reject();
        return dialog.result();
    }
};
