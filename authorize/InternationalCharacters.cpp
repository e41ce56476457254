// Folding of accented Latin letters to plain ASCII letters. The login window only asks
// whether a real name changes under it, so the table needs each key to differ from its
// replacement, not a linguistically perfect transliteration.

#include <QList>

#include "authorize/AdminSession.h"

namespace {

struct Fold {
    const char* replacement;
    const char* keys;  // UTF-8, one letter after another
};

// In the order the rows are applied (no replacement holds a key, so the order does
// not change the result).
const Fold kFolds[] = {
    {"A", "ÀÁÂÃÄÅĀĄĂ"}, {"AE", "Æ"},        {"C", "ÇĆČĈĊ"},      {"D", "ĎĐ"},        {"E", "ÈÉÊËĒĘĚĔĖ"},
    {"G", "ĜĞĠĢ"},      {"H", "ĤĦ"},        {"I", "ÌÍÎÏĪĨĬĮİ"},  {"IJ", "Ĳ"},        {"J", "Ĵ"},
    {"K", "Ķ"},         {"L", "ŁĽĹĻĿ"},     {"N", "ÑŃŇŅ"},       {"NJ", "Ŋ"},        {"O", "ÒÓÔÕÖØŌŐŎ"},
    {"OE", "Œ"},        {"R", "ŔŘŖ"},       {"S", "ŚŠŞŜȘ"},      {"T", "ŤŢŦȚ"},      {"U", "ÙÚÛÜŪŮŰŬŨŲ"},
    {"W", "Ŵ"},         {"Y", "ÝŶŸ"},       {"Z", "ŹŽŻ"},        {"a", "àáâãäåāąă"}, {"ae", "æ"},
    {"c", "çćčĉċ"},     {"d", "ďđ"},        {"e", "èéêëēęěĕė"},  {"f", "ƒ"},         {"g", "ĝğġģ"},
    {"h", "ĥħ"},        {"i", "ìíîïīĩĭįı"}, {"ij", "ĳ"},         {"j", "ĵ"},         {"k", "ķĸ"},
    {"l", "łľĺļŀ"},     {"n", "ñńňņŉŋ"},    {"o", "òóôõöøōőŏ"},  {"oe", "œ"},        {"r", "ŕřŗ"},
    {"s", "śšşŝș"},     {"t", "ťţŧț"},      {"u", "ùúûüūůűŭũų"}, {"w", "ŵ"},         {"y", "ýÿŷ"},
    {"z", "žżź"},
};

}  // namespace

QString AdminSession::RemoveInternationalCharacters(const QString& text) {
    QString r = text;
    for (const Fold& f : kFolds) {
        const QString replacement = QString::fromLatin1(f.replacement);
        for (const QChar key : QString::fromUtf8(f.keys)) r.replace(key, replacement);
    }
    return r;
}
