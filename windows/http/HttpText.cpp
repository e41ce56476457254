#include "windows/http/HttpText.h"

#include <QLocale>
#include <algorithm>
#include <limits>

namespace http {
namespace {

const QString kScheme = QStringLiteral("http://");

bool startsWithSchemeAnyCase(const QString& url) { return url.left(7).compare(kScheme, Qt::CaseInsensitive) == 0; }

// The port part of an authority, or nothing at all for port 80.
QString portSuffix(qint64 port) { return port == 80 ? QString() : QStringLiteral(":") + QString::number(port); }

bool validPort(qint64 port) { return port >= 1 && port <= 65535; }

}  // namespace

QString stripScheme(const QString& url) { return url.left(7) == kScheme ? url.mid(7) : url; }

void splitHost(const QString& curSite, QString& hostName, qint64& port) {
    const qsizetype slash = curSite.indexOf(u'/');
    const QString hostPart = slash < 0 ? curSite : curSite.left(slash);
    const qsizetype colon = hostPart.indexOf(u':');
    if (colon >= 0) {
        hostName = hostPart.left(colon);
        port = numericValue(hostPart.mid(colon + 1));
    } else {
        hostName = hostPart;
        port = 80;
    }
}

bool hasControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127) return true;
    return false;
}

qint64 numericValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    qint64 v = 0;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        const int d = text[i].unicode() - '0';
        v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
    }
    return negative ? -v : v;
}

Request buildRequest(const QString& url, const RequestSettings& s) {
    Request r;
    r.curSite = stripScheme(url);
    splitHost(r.curSite, r.hostName, r.hostPort);

    const qsizetype slash = r.curSite.indexOf(u'/');
    QString path = slash < 0 ? QString() : r.curSite.mid(slash);
    if (path.isEmpty()) path = s.method == s.OPTIONS ? QStringLiteral("*") : QStringLiteral("/");

    if (!s.proxyServer.isEmpty()) {
        r.address = s.proxyServer;
        r.port = s.proxyPort == 0 ? 80 : s.proxyPort;
    } else {
        r.address = r.hostName;
        r.port = r.hostPort;
    }

    QString word;
    bool bodyContent = false;
    if (s.method == s.GET) {
        if (!s.content.isEmpty()) {
            path += u'?' + s.content;
            r.contentUsed = true;
        }
        word = QStringLiteral("GET ");
    } else {
        if (s.method == s.POST)
            word = QStringLiteral("POST ");
        else if (s.method == s.DELETE)
            word = QStringLiteral("DELETE ");
        else if (s.method == s.PUT)
            word = QStringLiteral("PUT ");
        else if (s.method == s.HEAD)
            word = QStringLiteral("HEAD ");
        else if (s.method == s.OPTIONS)
            word = QStringLiteral("OPTIONS ");
        else
            word = s.mthdString + u' ';
        bodyContent = !s.content.isEmpty();
        r.contentUsed = bodyContent;
    }

    // Everything that goes into a request line or a header line: a line break in any of
    // them would let the text add lines of its own to the request.
    if (hasControlCharacter(url) || hasControlCharacter(word) || hasControlCharacter(s.clientString) ||
        (s.method == s.GET && hasControlCharacter(s.content)) || (bodyContent && hasControlCharacter(s.contentType)) ||
        hasControlCharacter(s.proxyServer))
        r.refusal = QStringLiteral("control character");
    else if (!validPort(r.port) || !validPort(r.hostPort))
        r.refusal = QStringLiteral("port");

    const QString crlf = QString::fromLatin1(s.crlf);
    QString head = word;
    if (!s.proxyServer.isEmpty()) head += kScheme + r.hostName + portSuffix(r.hostPort);
    head += path + QStringLiteral(" HTTP/1.1") + crlf;
    head += QStringLiteral("User-Agent: ") + s.clientString + crlf;
    if (!s.LoginAndPass.isEmpty())
        head +=
            QStringLiteral("Authorization: Basic ") + QString::fromLatin1(s.LoginAndPass.toUtf8().toBase64()) + crlf;
    if (s.partialStart != 0) {
        head += QStringLiteral("Range: bytes=") + QString::number(s.partialStart) + u'-';
        if (s.partialLength != 0) head += QString::number(s.partialStart + s.partialLength);
        head += crlf;
    }
    head += QStringLiteral("Host: ") + r.hostName + portSuffix(r.hostPort) + crlf;
    head += QStringLiteral("Connection: close") + crlf;
    const QByteArray body = bodyContent ? s.content.toUtf8() : QByteArray();
    if (bodyContent) {
        head += QStringLiteral("content-type: ") + s.contentType + crlf;
        head += QStringLiteral("content-length: ") + QString::number(body.size()) + crlf;
    }
    head += crlf;
    r.bytes = head.toUtf8() + body;
    return r;
}

QString Base64(const QString& text) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString out;
    quint32 bits = 0;
    int count = 0;
    for (const char32_t c : text.toUcs4()) {
        bits = (bits << 8) | (c & 0xFF);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += QLatin1Char(kAlphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0) out += QLatin1Char(kAlphabet[(bits << (6 - count)) & 0x3F]);
    return out;
}

QByteArray chooseLineBreak(QByteArrayView data) {
    // Only the status line is looked at: a CR further on says nothing of its break.
    const qsizetype lf = data.indexOf('\n');
    const qsizetype cr = data.first(lf < 0 ? data.size() : lf).indexOf('\r');
    if (cr < 0) return lf < 0 ? QByteArray() : QByteArrayLiteral("\n");
    if (cr == data.size() - 1) return {};
    return data[cr + 1] == '\n' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
}

std::optional<Marker> findHeaderEnd(QByteArrayView data, const QByteArray& crMode, bool whole) {
    if (crMode == "\r") {
        // The earlier of the two, so that a later read can never bring an end before the one
        // already found.
        for (qsizetype i = 0; i + 1 < data.size(); ++i) {
            if ((data[i] != '\r' && data[i] != '\n') || data[i + 1] != data[i]) continue;
            // Whether an LF follows a CR CR decides whether the block can be read at all.
            if (data[i] == '\r' && i + 2 == data.size() && !whole) return std::nullopt;
            const bool unreadable = data.first(qMin(i + 3, data.size())).contains('\n');
            return Marker{i, 2, unreadable};
        }
        return std::nullopt;
    }
    // A server may end its own lines in CR LF and pass on a script's lines in LF alone (or the
    // other way round): the empty line ends the block in whichever form it comes.
    for (qsizetype lf = data.indexOf('\n'); lf >= 0; lf = data.indexOf('\n', lf + 1)) {
        const qsizetype next = lf + 1 < data.size() && data[lf + 1] == '\r' ? lf + 2 : lf + 1;
        if (next < data.size() && data[next] == '\n') {
            const qsizetype pos = lf > 0 && data[lf - 1] == '\r' ? lf - 1 : lf;
            return Marker{pos, next + 1 - pos};
        }
    }
    return std::nullopt;
}

qsizetype strayLineFeed(QByteArrayView data, const QByteArray& crMode) {
    if (crMode != "\r") return -1;
    const qsizetype lf = data.indexOf('\n');
    if (lf < 0) return -1;
    // The bytes up to the LF read as the whole answer: no end before it, or one it spoils.
    const std::optional<Marker> end = findHeaderEnd(data.first(lf + 1), crMode, true);
    return !end || end->unreadable ? lf : -1;
}

QString realmOf(const QString& value) {
    const qsizetype p = value.indexOf(QStringLiteral("realm="), 0, Qt::CaseInsensitive);
    return value.mid(p < 0 ? 6 : p + 7);
}

namespace {

// The elements of a comma-separated header value, without the blanks around them (spaces and
// tabs only: any other character, a stray CR among them, stays and spoils the element).
QStringList listElements(const QString& value) {
    QStringList out;
    for (const QString& element : value.split(u',')) {
        qsizetype from = 0, to = element.size();
        while (from < to && (element[from] == u' ' || element[from] == u'\t')) ++from;
        while (to > from && (element[to - 1] == u' ' || element[to - 1] == u'\t')) --to;
        out << element.mid(from, to - from);
    }
    return out;
}

// The spaces and tabs a text begins with.
qsizetype leadingBlanks(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    return i;
}

// A length as HTTP writes it: decimal digits only, and small enough to count with.
std::optional<qint64> decimalLength(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    qint64 v = 0;
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const int d = c.unicode() - '0';
        if (v > (kMax - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

}  // namespace

ParsedHeaders parseHeaderBlock(const QByteArray& headers, const QByteArray& crMode) {
    ParsedHeaders h;
    QStringList lengths, codings;
    bool codingNamed = false;
    const bool crAlone = crMode == "\r";
    QStringList lines;
    for (QString& line : QString::fromUtf8(headers).split(crAlone ? u'\r' : u'\n')) {
        if (!crAlone && line.endsWith(u'\r')) line.chop(1);
        // A line that starts with a blank continues the header line before it: the break and
        // the blanks read as one space. (The status line, or an empty line, is no header line
        // to continue: there the line stays one of its own.)
        const qsizetype blanks = leadingBlanks(line);
        if (blanks > 0 && lines.size() > 1 && !lines.last().isEmpty()) {
            lines.last() += u' ' + QStringView(line).mid(blanks);
            continue;
        }
        lines << line;
    }
    h.status = numericValue(lines.value(0).section(u' ', 1, 1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype colon = line.indexOf(u':');
        const QString name = (colon < 0 ? line : line.left(colon)).trimmed().toLower();
        const QString value = colon < 0 ? line : line.mid(colon + 1);
        h.names << name;
        h.values << value;
        if (line.isEmpty()) continue;
        if (name == QLatin1String("content-length"))
            lengths << listElements(value);
        else if (name == QLatin1String("location"))
            h.locations << value.trimmed();
        else if (name == QLatin1String("content-type"))
            h.contentType = value.trimmed();
        else if (name == QLatin1String("www-authenticate"))
            h.realm = realmOf(value);
        else if (name == QLatin1String("transfer-encoding")) {
            codingNamed = true;
            for (const QString& coding : listElements(value))
                if (!coding.isEmpty()) codings << coding;  // a list may hold empty elements
        }
    }
    h.hasLocation = !h.locations.isEmpty() && !h.locations.last().isEmpty();

    // The same length may come on several lines or as a list; lengths that differ, or one that
    // is no number, leave the body's end unknown.
    for (const QString& element : lengths) {
        const std::optional<qint64> length = decimalLength(element);
        if (!length || (h.contentLength && *h.contentLength != *length)) {
            h.badLength = true;
            break;
        }
        h.contentLength = length;
    }
    if (h.badLength) h.contentLength.reset();
    // The request names no other transfer coding it could take (it sends no TE), so chunked,
    // applied once, is the only one this client can undo.
    h.chunked = codings.size() == 1 && codings[0].compare(QLatin1String("chunked"), Qt::CaseInsensitive) == 0;
    h.badCoding = codingNamed && !h.chunked;
    return h;
}

bool isInterim(qint64 status) { return status >= 100 && status <= 199 && status != 101; }

BodyEnd bodyEnd(const ParsedHeaders& h, bool headRequest) {
    if (h.status == 101) return BodyEnd::Unreadable;
    // These never carry a body, whatever length or coding they announce.
    if (headRequest || isInterim(h.status) || h.status == 204 || h.status == 304) return BodyEnd::AtHeaders;
    if (h.badCoding) return BodyEnd::Unreadable;
    // The chunks say where the body ends: a length beside them is not read at all.
    if (h.chunked) return BodyEnd::AtLastChunk;
    if (h.badLength) return BodyEnd::Unreadable;
    if (!h.contentLength) return BodyEnd::AtClose;
    return *h.contentLength == 0 ? BodyEnd::AtHeaders : BodyEnd::AtLength;
}

bool ChunkedDecoder::feed(const QByteArray& data, QByteArray& out) {
    constexpr qsizetype kMaxLine = 4096;
    qsizetype i = 0;
    while (i < data.size() && state_ != State::Done) {
        if (state_ == State::Data) {
            const qsizetype n = static_cast<qsizetype>(qMin<qint64>(remaining_, data.size() - i));
            out.append(data.constData() + i, n);
            i += n;
            remaining_ -= n;
            if (remaining_ == 0) state_ = State::DataEnd;
            continue;
        }
        const qsizetype lf = data.indexOf('\n', i);
        line_.append(data.constData() + i, (lf < 0 ? data.size() : lf) - i);
        if (line_.size() > kMaxLine) return false;
        if (lf < 0) return true;
        i = lf + 1;
        if (line_.endsWith('\r')) line_.chop(1);
        const QByteArray line = std::exchange(line_, QByteArray());
        if (state_ == State::DataEnd) {
            if (!line.isEmpty()) return false;
            state_ = State::Size;
            continue;
        }
        const QByteArray digits = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
        // Hex digits and nothing else: a sign or a "0x", which a number reader would take, is
        // no size a server writes.
        const auto hex = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        };
        if (digits.isEmpty() || digits.size() > 15 || !std::all_of(digits.cbegin(), digits.cend(), hex)) return false;
        const qint64 size = digits.toLongLong(nullptr, 16);
        remaining_ = size;
        // The last chunk: what follows it (trailer lines) carries nothing for the body.
        state_ = size == 0 ? State::Done : State::Data;
    }
    return true;
}

const MimeRow kDefaultMimeRows[8] = {
    {"text/*", "TEXT", "ttxt"},
    {"image/jpeg", "JPEG", "GKON"},
    {"image/gif", "GIFf", "GKON"},
    {"image/png", "PNGf", "GKON"},
    {"video/x-quicktimeplayer", "MooV", "TVOD"},
    {"video/avi", "VfW ", "TVOD"},
    {"video/mpeg", "M1V ", "TVOD"},
    {"video/quicktime", "MooV", "TVOD"},
};

std::optional<QString> lookupMime(const QStringList& mime, const QStringList& mimeType, const QString& type) {
    const QString lowered = type.toLower();
    for (qsizetype i = 1; i < mime.size(); ++i) {
        const qsizetype star = mime[i].indexOf(u'*');
        if (mime[i] == lowered || (star >= 0 && mime[i].left(star).compare(type.left(star), Qt::CaseInsensitive) == 0))
            return mimeType.value(i);
    }
    return std::nullopt;
}

QString errorMessage(qint64 code) {
    switch (code) {
    case kNoDriver: return QStringLiteral("Open Transport not installed.");
    case kOpenFailed: return QStringLiteral("Error opening connection.");
    case kNameNotFound: return QStringLiteral("The domain of the address was not found.");
    case kConnectionDropped: return QStringLiteral("Connection Dropped.");
    case kRequestRefused: return QStringLiteral("The request holds text that cannot be sent.");
    case kTimedOut: return QStringLiteral("The server did not answer in time.");
    case kTooLarge: return QStringLiteral("The response is too large.");
    case kMalformed: return QStringLiteral("The response could not be read.");
    case kFileFailed: return QStringLiteral("The file could not be written.");
    default: return QStringLiteral("Unknown Error.");
    }
}

namespace {

QString percent(uint byte) { return QStringLiteral("%%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper(); }

// Escapes what would change the form's structure or its decoding: "%", "&", "=", "+" and
// every character outside ASCII (as the percent-encoded bytes of its UTF-8 form).
QString escapeFormField(const QString& field) {
    QString out;
    for (const char32_t c : field.toUcs4()) {
        if (c == U'%' || c == U'&' || c == U'=' || c == U'+') {
            out += percent(c);
        } else if (c > 127) {
            for (const char b : QString::fromUcs4(&c, 1).toUtf8()) out += percent(static_cast<uchar>(b));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

}  // namespace

QString encodeForm(const QStringList& names, const QStringList& values) {
    QString form;
    for (qsizetype i = 1; i < names.size(); ++i) {
        if (i > 1) form += u'&';
        form += escapeFormField(names[i]) + u'=' + escapeFormField(values.value(i));
    }
    static const char kEscaped[] = ",/\\][{}`~-_()*^$#!\r\n";
    QString out;
    out.reserve(form.size());
    for (const QChar c : form) {
        if (c.unicode() < 128 && c.unicode() != 0 &&
            std::char_traits<char>::find(kEscaped, sizeof kEscaped - 1, static_cast<char>(c.unicode())))
            out += percent(c.unicode());
        else if (c == u' ')
            out += u'+';
        else
            out += c;
    }
    return out;
}

QString decimalText(double x) { return QString::number(x, 'f', QLocale::FloatingPointShortest); }

QString clientName(const QString& name, double version) {
    QString n = name;
    n.remove(u' ').remove(u'/');
    return n + u'/' + decimalText(version);
}

QString getHeaderVal(const QStringList& names, const QStringList& values, const QString& name) {
    for (qsizetype i = 1; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0) return values.value(i);
    return {};
}

QString FormatSize(double x) {
    if (x < 1024) return decimalText(x) + u'B';
    const bool kilo = x < 1048576;
    QString t = decimalText(kilo ? x / 1024 : x / 1048576);
    const qsizetype dot = t.indexOf(u'.');
    if (dot < 0)
        t += QStringLiteral(".0");
    else
        t.truncate(dot + 2);
    return t + (kilo ? u'K' : u'M');
}

QString FormatURL(const QString& url) {
    const QString rest = startsWithSchemeAnyCase(url) ? url.mid(7) : url;
    return kScheme + rest + (rest.contains(u'/') ? QString() : QStringLiteral("/"));
}

QString GetRelURL(const QString& base, const QString& relative) {
    QString b = startsWithSchemeAnyCase(base) ? base.mid(7) : base;
    if (b.endsWith(u'/')) b.chop(1);
    const QStringList baseFields = b.split(u'/');
    const QStringList refFields = relative.split(u'/');
    qsizetype up = 0;
    QString dir;
    for (qsizetype i = 0; i + 1 < refFields.size(); ++i) {
        if (refFields[i] == QLatin1String(".."))
            ++up;
        else
            dir += refFields[i] + u'/';
    }
    QString out = kScheme;
    for (qsizetype i = 0; i < baseFields.size() - up; ++i) out += baseFields[i] + u'/';
    return out + dir + refFields.last();
}

std::optional<QString> lookupAddressFrom(const QString& body) {
    if (body.isEmpty()) return std::nullopt;
    QString t = body;
    t.replace(u'\n', u'\r');
    const QStringList parts = t.split(QStringLiteral(" is "));
    QString address = parts.value(1).section(u'\r', 0, 0);
    address.remove(u' ').remove(u',');
    return address.isEmpty() ? QStringLiteral("Error") : address;
}

}  // namespace http
