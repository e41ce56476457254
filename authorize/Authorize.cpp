#include "authorize/Authorize.h"

Authorize& Authorize::instance() {
    static Authorize* a = new Authorize();
    return *a;
}

Authorize::Authorize(QWidget* parent) : QDialog(parent) {}

bool Authorize::DoLogin(const QString&, const QString&, bool) { return Ready; }
void Authorize::SetTimeOut(qint64) {}
bool Authorize::SetSudo() { return Ready; }
bool Authorize::DoSudo(const QString&, qint64) { return false; }
