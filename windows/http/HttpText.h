#pragma once
// The text side of the HTTP client, kept apart from the socket so that it can be checked
// byte for byte: building a request, finding and reading a response's header block,
// decoding a chunked body, the MIME table and the owner's formatting helpers.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

namespace http {

// What a request is made from: the client's settings at the moment it is sent.
struct RequestSettings {
    qint64 method = 1;
    qint64 GET = 1, POST = 2, DELETE = 3, PUT = 4, HEAD = 5, OPTIONS = 6;
    QString mthdString;
    QString clientString;
    QString LoginAndPass;
    QString contentType;
    QString content;
    QString proxyServer;
    qint64 proxyPort = 0;
    qint64 partialStart = 0;
    qint64 partialLength = 0;
    QByteArray crlf = "\r\n";
};

// One request, ready to write, and where it goes.
struct Request {
    QByteArray bytes;
    QString curSite;   // the URL without a leading "http://"
    QString hostName;  // the origin server
    qint64 hostPort = 80;
    QString address;  // where the socket connects: the origin or the proxy
    qint64 port = 80;
    bool contentUsed = false;  // the request consumed the content (query or body)
    // Why the request must not be sent (a control character in a text that goes into
    // it, or a port no socket can reach); empty when it can go.
    QString refusal;
};

Request buildRequest(const QString& url, const RequestSettings& s);

// The text after a leading "http://" (exact, lower case), else the whole URL.
QString stripScheme(const QString& url);
// The host name and port of a URL as the request would address them.
void splitHost(const QString& curSite, QString& hostName, qint64& port);
// True when the text holds a character below 32 or DEL.
bool hasControlCharacter(const QString& text);

// The leading number of a text, as the classic Val() read it: blanks skipped, an optional
// sign, digits (and a fraction, cut off); 0 when there is none.
qint64 numericValue(const QString& text);

// The Authorization encoding as the client specifies it: the low byte of each character,
// unpadded. Kept for owners that call it; requests use standardBase64() of UTF-8.
QString Base64(const QString& text);

// The line break of a header block: the one its status line ends with (CR LF, CR or LF).
// A break inside a later line says nothing: a header value may hold a stray CR. A CR that is
// the last byte read may be the first half of a CR LF, so it does not count yet. Empty when
// the status line has not ended.
QByteArray chooseLineBreak(QByteArrayView data);
// Where the header block ends, the marker being the line break of its last line and the empty
// line after it. With CR alone, the first CR CR, or an LF LF before it. Otherwise a line ends
// at LF, a CR before it being part of the break, and the marker is the first empty line in
// any form: CR LF CR LF, LF LF, CR LF LF or LF CR LF. Either way a longer read of the same
// bytes finds the same end, however the bytes were split. Gives the position of the marker and
// its length, or nothing.
//
// A block in CR alone is unreadable when an LF comes anywhere up to the byte after its end: in
// it, or in its marker, the LF lines would be glued to the line before them; right after a
// CR CR it is what CR CR LF line ends look like (LF converted to CR LF twice), whose first
// CR CR would end the block at the status line and make the header lines the body (a body
// that does start with an LF goes with them: the bytes cannot tell the two apart). So a CR CR
// that is the last byte read does not end the block until the byte after it has come, or the
// data is whole (nothing follows it: the connection has closed).
struct Marker {
    qsizetype pos = -1;
    qsizetype length = 0;
    bool unreadable = false;  // no header of the block, nor where its body ends, can be trusted
};
std::optional<Marker> findHeaderEnd(QByteArrayView data, const QByteArray& crMode, bool whole = false);
// The LF that makes a block in CR alone unreadable: the first one, unless an end comes before it
// with a byte after it that is not this LF (then every LF is the body's). Nothing that follows
// it can make the block readable again, so its verdict needs no more bytes than those up to it,
// and it is the one findHeaderEnd() gives once the end has come. -1 when there is none, and with
// any other line break.
qsizetype strayLineFeed(QByteArrayView data, const QByteArray& crMode);

// A parsed header block.
struct ParsedHeaders {
    qint64 status = 0;
    QStringList names{QString()};   // index 0 free
    QStringList values{QString()};  // index 0 free
    // The length every "content-length" line announces, when they all give the same
    // decimal number (a line may repeat it as a list, "5, 5").
    std::optional<qint64> contentLength;
    bool badLength = false;              // a length that is no decimal number, or lengths that differ
    std::optional<QString> contentType;  // trimmed
    std::optional<QString> realm;
    QStringList locations;     // every non-empty header line named location, trimmed, in order
    bool hasLocation = false;  // a location header with a value that is not empty
    bool chunked = false;      // the transfer codings are chunked alone
    bool badCoding = false;    // a "transfer-encoding" with any other coding, or none
};
// The block's lines end as findHeaderEnd() reads them: at CR with CR alone (an LF stays in its
// line, though the client never takes such a block), else at LF with a CR before it dropped.
// A line that starts with a blank continues the header line before it.
ParsedHeaders parseHeaderBlock(const QByteArray& headers, const QByteArray& crMode);

// An answer in the 1xx range that another answer follows on the same request. A 101 is not
// one: it would switch the connection to another protocol, which this client never asks for.
bool isInterim(qint64 status);

// Where the body of a final answer ends.
enum class BodyEnd {
    AtHeaders,    // there is none: an answer to HEAD, a 204, a 304, or an announced length of 0
    AtLength,     // at the announced length
    AtLastChunk,  // at the last chunk
    AtClose,      // when the server closes the connection (no length, no chunks)
    Unreadable,   // nowhere that can be told: a length or a coding that cannot be read, or a 101
};
BodyEnd bodyEnd(const ParsedHeaders& h, bool headRequest);

// The realm of a "www-authenticate" value: from seven characters after "realm=" on, or from
// the seventh character when there is no "realm=".
QString realmOf(const QString& value);

// Decodes a chunked body as it arrives.
class ChunkedDecoder {
public:
    // Appends the decoded bytes of the data to out. Returns false on a malformed stream.
    bool feed(const QByteArray& data, QByteArray& out);
    bool done() const { return state_ == State::Done; }

private:
    enum class State { Size, Data, DataEnd, Trailer, Done };
    State state_ = State::Size;
    qint64 remaining_ = 0;
    QByteArray line_;
};

// The rows the client's set-up puts in its MIME table: key, Mac type, Mac creator.
struct MimeRow {
    const char* key;
    const char* type;
    const char* creator;
};
extern const MimeRow kDefaultMimeRows[8];

// The MIME table lookup: the type and creator (eight characters) of the first row that
// matches, or nothing. A key with "*" matches by its text before the "*", in any case.
std::optional<QString> lookupMime(const QStringList& mime, const QStringList& mimeType, const QString& type);

// The socket's error codes and the owner's messages for them.
enum ErrorCode : qint64 {
    kNoDriver = 100,
    kOpenFailed = 101,
    kConnectionClosed = 102,
    kNameNotFound = 103,
    kConnectionDropped = 104,
    kRequestRefused = 120,
    kTimedOut = 121,
    kTooLarge = 122,
    kMalformed = 123,
    kFileFailed = 124,
};
QString errorMessage(qint64 code);

// The owner's helpers.
QString encodeForm(const QStringList& names, const QStringList& values);
QString clientName(const QString& name, double version);
QString getHeaderVal(const QStringList& names, const QStringList& values, const QString& name);
QString decimalText(double x);
QString FormatSize(double x);
QString FormatURL(const QString& url);
QString GetRelURL(const QString& base, const QString& relative);

// The address a lookup answer names: the text after " is " up to the line's end, without
// blanks and commas, or "Error". Nothing for an empty answer.
std::optional<QString> lookupAddressFrom(const QString& body);

}  // namespace http
