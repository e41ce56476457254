#pragma once
// Checks on the texts the secondary windows take from the user or from `host`.

#include <QByteArray>
#include <QString>

namespace AddressText {

// A dotted IPv4 address: four parts, each 0 to 255 in plain decimal (no sign, blank or
// leading zero).
bool isDottedIPv4(const QString& text);

// A name that may go to `host` as it stands: letters, digits, "-" and "_" in dot-separated
// labels of 1 to 63 characters, none beginning with "-", at most 253 characters, an
// optional final dot.
bool isPlainHostName(const QString& text);

// The address in `host`'s answer: the single token after the last "address" of the first
// "has address" line, when it is a dotted IPv4 address; empty when there is none.
QString answerFromHostOutput(const QByteArray& output);

}  // namespace AddressText
