#pragma once
// How failing comparisons show Qt's strings: as quoted text, with control characters
// escaped so that a stray tab or line end can be seen. Every test program is built
// with this header included first (tests/CMakeLists.txt), so all of them print alike.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"';
    for (const char c : s.toStdString()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            *os << '\\' << c;
        else if (c == '\n')
            *os << "\\n";
        else if (c == '\r')
            *os << "\\r";
        else if (c == '\t')
            *os << "\\t";
        else if (u < 0x20 || u == 0x7f)
            *os << "\\x"
                << "0123456789abcdef"[u >> 4] << "0123456789abcdef"[u & 0xf];
        else
            *os << c;  // UTF-8 as it stands
    }
    *os << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) *os << ", ";
        PrintTo(list[i], os);
    }
    *os << '}';
}

// A text literal compared with a QString is shown as text too, not as an address.
namespace testing::internal {
template <>
class FormatForComparison<const char*, QString> {
public:
    static std::string Format(const char* value) { return PrintToString(QString::fromUtf8(value)); }
};
template <>
class FormatForComparison<char*, QString> {
public:
    static std::string Format(const char* value) { return PrintToString(QString::fromUtf8(value)); }
};
}  // namespace testing::internal
