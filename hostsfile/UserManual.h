#pragma once
// Help > Zolvar Users Manual: opens the bundle's manual in the desktop's application for
// it, or says that it is not available.

#include <QString>

namespace UserManual {

inline const QString kFileName = QStringLiteral("Zolvar Users Manual.pdf");
inline const QString kNotAvailable = QStringLiteral("Zolvar Users Manual is not available.");

// The menu handler; always returns false.
bool HelpZolvarUsersManual_Action();

}  // namespace UserManual
