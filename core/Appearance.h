#pragma once
// The dark appearance: while the desktop shows a dark theme every window gets a dark grey
// background, otherwise windows keep the desktop's own background.

#include <QTimer>
#include <functional>

class QWidget;
class QFrame;
class QTextEdit;

namespace LibraryModule {
// 1 while the desktop shows the dark appearance, 0 otherwise (always 0 on a system
// before 10.14, which had none).
qint64 systemIsDarkMode();
}  // namespace LibraryModule

namespace Appearance {
inline constexpr unsigned kDarkBackground = 0x444444;
inline constexpr unsigned kLightRect = 0xFFFEFE;
inline constexpr unsigned kDarkTextBackground = 0x222222;

// The window background: 0x444444 in the dark, the desktop's own background otherwise.
void setDarkMode(QWidget* window);
// A filled rectangle: dark grey and shown in the dark; 0xFFFEFE and shown only when
// lightVisible in the light.
void setDarkRect(QFrame* rect, bool lightVisible);
// A text area: white on 0x222222 in the dark, black on white in the light.
void setDarkText(QTextEdit* text);
// Gives a window its own background colour (palette colours of the main window).
void setOwnBackground(QWidget* window, unsigned rgb);
// Switches a window's own background colour off.
void clearOwnBackground(QWidget* window);
// Whether the window currently paints a background colour of its own.
bool hasOwnBackground(const QWidget* window);
}  // namespace Appearance

// Re-applies the appearance to every visible window every 2,000 ms, so open windows
// follow a change of the desktop's theme.
class DarkTimer : public QTimer {
    Q_OBJECT
public:
    explicit DarkTimer(QObject* parent = nullptr);
    void Event_Action();
};
