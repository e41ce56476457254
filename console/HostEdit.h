#pragma once
// The rules of the main window's editor that need no widget: what a typed or pasted host
// name and address become, which names may be stored, the values that Map, Block, the
// check boxes and Enable All / Disable All write, what the TTL and address fields accept,
// and the search through the three lists.

#include <QString>
#include <functional>
#include <optional>

namespace HostEdit {

inline const QString kError = QStringLiteral("Error");
inline const QString kLocalhost = QStringLiteral("localhost");
// The longest time to live, in days.
constexpr qint64 kMaxTtl = 90;

// The host name of a host name or web address, blanks and line ends around it left out. Of a
// web address (a scheme followed by "//", or "http:" or "https:" without it) the scheme, a
// user part (with or without a password), the port, the path, the query and the fragment
// go; of any other text a user
// part, a port of digits and a path. Letter case and anything else stay as typed, so that a
// text such as "x#y" or "a:b" comes back as itself and is refused; a text that starts with a
// single "/" gives the empty text.
QString parsehost(const QString& text);
// A dotted IPv4 address (four fields 0 to 255, no sign, blank or leading zero) or one of the
// words "Error" and "Blocked" comes back unchanged; every other text gives "Error".
QString validateIP(const QString& text);

// Whether a normalised name may be stored: not empty, not "Error", and made only of ASCII
// letters, digits, "-", "." and "_", so that it stands as one name in a hosts file line; or
// a name with letters beyond ASCII that has an ASCII form (IDNA) that does.
bool isStorableHostName(const QString& name);
// "localhost" in any letter case: the built-in entry, which Map and Block leave alone.
bool isLocalhost(const QString& name);

// The TTL field's text after Map's limit: a number above 90 becomes "90"; else unchanged.
QString clampedTtl(const QString& ttlText);
// The expiry day Map stores: 0 for a TTL that reads 0 (or no number), else today + TTL.
qint64 expiryDayFor(const QString& ttlText, qint64 today);

// The values the writers store.
QString mappedValue(const QString& address, qint64 expiryDay);
QString blockedValue();
// A row's On box: field 1, the new flag, field 3, and, where keepExpiry and the old value
// has one, its field 4.
QString checkBoxValue(const QString& oldValue, bool on, bool keepExpiry);
// Enable All / Disable All: in Mapped Hosts (list 0) field 4 is kept, and written empty when
// the old value had none; in the other lists the value has three fields.
QString enableAllValue(const QString& oldValue, bool on, int list);

// Key filters of the address and TTL fields: a key whose text starts with a control
// character (below 32) passes, as does one whose text is in the allowed set.
inline const QString kAddressChars = QStringLiteral("1234567890.");
inline const QString kTtlChars = QStringLiteral("1234567890");
bool keyPasses(const QString& keyText, const QString& allowed);
// The text an edit puts in, found by comparing the field's text before and after it.
QString insertedText(const QString& before, const QString& after);
// Whether a field may go from before to after, by typing or by a paste: everything put in
// is from the allowed set. A TTL of any size is taken; Map limits it (clampedTtl).
bool editAccepted(const QString& before, const QString& after, const QString& allowed);

// The three lists as the search sees them: a row count and a row's host name per list.
struct Lists {
    std::function<int(int list)> rowCount;
    std::function<QString(int list, int row)> host;
};
struct Found {
    int list;
    int row;
};
// The first row, from (list, start) on and then through the lists after it, whose host
// name contains text (letter case aside). An empty text and a list other than 0, 1 and 2
// find nothing.
std::optional<Found> findHost(const Lists& lists, const QString& text, qint64 list, qint64 start);
// The first row of a list, from row start on, whose host name is name (letter case aside,
// as store names compare).
std::optional<int> findExact(const Lists& lists, const QString& name, int list, int start = 0);

}  // namespace HostEdit
