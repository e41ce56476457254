#pragma once
// Special > Install Safari Adblocking Stylesheet: makes the browser use the bundle's
// "ad_blocking.css" as its user style sheet. The browser is quit first (by its exact
// process name) and its preferences are then written with the system's `defaults` tool, as
// the user, never as root. Where the browser keeps its preferences in its container (10.14
// and later) the file is moved out, written and moved back, and the restart prompt follows.
// Where the system has no such browser the user is told and nothing changes.

#include <QString>
#include <QStringList>
#include <functional>

namespace SafariStyleSheet {

// Runs one command as the user and waits for it; its output and exit code are not used.
using CommandRunner = std::function<void(const QString& program, const QStringList& args)>;
// Tests record the commands; an empty function restores the real runner.
void setCommandRunner(CommandRunner runner);

inline const QString kNotPresent =
    QStringLiteral("Safari is not present on this system, so its ad-blocking style sheet cannot be installed.");

// The menu handler; always returns false.
bool SpecialInstallSafariAdblockingStylesheet_Action();
// The container branch: moves the preference file out, writes it, moves it back and shows
// the restart prompt. Any failure ends it quietly, without the prompt.
void doMojaveSafariPref(const QString& styleSheet);

}  // namespace SafariStyleSheet
