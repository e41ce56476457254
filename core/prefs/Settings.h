#pragma once
// Every setting the program keeps in "Zolvar.dat", each with its name and default written
// once. Readers and writers take the setting, never the bare name, so a name cannot drift
// between the application object, the main window and the dialogs.

#include <QString>

#include "core/prefs/PreferencesItem.h"

namespace settings {

struct Text {
    const char16_t* name;
    const char16_t* fallback;
    QString key() const { return QString::fromUtf16(name); }
};
struct Number {
    const char16_t* name;
    qint64 fallback;
    QString key() const { return QString::fromUtf16(name); }
};
struct Flag {
    const char16_t* name;
    bool fallback;
    QString key() const { return QString::fromUtf16(name); }
};

// The address blocked hosts are written with. A store the program has never set up reads
// the loopback address; from the first run on the default is the unroutable address, which
// fails at once instead of reaching a local web server. Both read the same name.
inline constexpr Text FilterHostBeforeSetUp{u"filterhost", u"127.0.0.1"};
inline constexpr Text FilterHost{u"filterhost", u"0.0.0.0"};
inline constexpr Number DefaultTtl{u"defaultttl", 10};
inline constexpr Number WarnTime{u"warntime", 2};
inline constexpr Number ConsoleTop{u"consoletop", 48};
inline constexpr Number ConsoleLeft{u"consoleleft", 8};
inline constexpr Number ConsoleWidth{u"consolewidth", 640};
inline constexpr Number ConsoleHeight{u"consoleheight", 480};
inline constexpr Number ConsoleColor{u"consolecolor", 0};
inline constexpr Flag LookupdRestart{u"lookupdrestart", false};
inline constexpr Flag Inited{u"inited", false};
inline constexpr Flag Active{u"Active", true};
// The key and suffix that make the stored administrator login unreadable at a glance; the
// protection is the secret store's.
inline constexpr Text KeychainKey{u"keychainkey", u"Zv4mQ8tR2xLp6wNc"};
inline constexpr Text KeychainSuffix{u"keychainsuffix", u"qvmzhtkw"};
// The version that last wrote the store; a store without one predates the setting.
inline constexpr Number Version{u"Version", 1501};
// What this version writes under "Version".
inline constexpr qint64 kCurrentVersion = 1700;

inline QString get(const PreferencesItem& p, const Text& s) {
    return p.GetPrefString(s.key(), QString::fromUtf16(s.fallback));
}
inline qint64 get(const PreferencesItem& p, const Number& s) { return p.GetPrefNumber(s.key(), s.fallback); }
inline bool get(const PreferencesItem& p, const Flag& s) { return p.GetPrefBoolean(s.key(), s.fallback); }
inline void set(PreferencesItem& p, const Text& s, const QString& value) { p.SetPrefString(s.key(), value); }
inline void set(PreferencesItem& p, const Number& s, qint64 value) { p.SetPrefNumber(s.key(), value); }
inline void set(PreferencesItem& p, const Flag& s, bool value) { p.SetPrefBoolean(s.key(), value); }

}  // namespace settings
