#include "core/ModuleCarbonBridge.h"

#include <QGuiApplication>

namespace ModuleCarbonBridge {
bool GetIsAppFrontmost() {
    return QGuiApplication::instance() && QGuiApplication::applicationState() == Qt::ApplicationActive;
}
}  // namespace ModuleCarbonBridge
