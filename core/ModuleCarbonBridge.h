#pragma once

namespace ModuleCarbonBridge {
// Whether this program is the active (frontmost) application.
bool GetIsAppFrontmost();
}  // namespace ModuleCarbonBridge
