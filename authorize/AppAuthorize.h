#pragma once
// Application-level members of the administrator session: they belong on App and are
// forwarded from there.

#include <QString>

namespace AppAuthorize {

// Whether password is the password of the user who runs the program, as sudo sees it
// (read by sudo from standard input, never put on a command line). Always false for
// root, for whom sudo would check nothing.
bool ValidatePassword(const QString& password);
// Called every few thousand wait cycles of a root command; nothing to do.
void AuthorizeRefresh();
// Called when the program quits while an administrator is logged in; nothing to do.
void AuthorizeCleanup();

}  // namespace AppAuthorize
