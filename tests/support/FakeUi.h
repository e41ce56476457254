#pragma once
// A desktop that records what the program told the user instead of showing it.

#include <QStringList>

#include "platform/Ui.h"

class FakeUi : public platform::Ui {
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
};
