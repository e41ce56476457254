// The HTTP client's texts without a socket: request bytes, header blocks, chunked bodies,
// the MIME table, the Authorization encoding and the owner's formatting helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "windows/http/HttpText.h"

using namespace http;

namespace {

// Turns bytes into a std::string so EXPECT_EQ compares and prints them as text; each byte maps to
// one char, so a CR or LF in a request or block stays where it was.
std::string show(const QByteArray& b) { return b.toStdString(); }

// ---------------------------------------------------------------------------------------
// Requests

struct RequestCase {
    // The row's label, streamed after each failed expectation so a failure names its row.
    const char* name;
    QString url;
    // Changes the settings that defaults() gave before the build; an empty lambda keeps them as
    // they are.
    std::function<void(RequestSettings&)> set;
    // The exact bytes expected, request line, header lines, breaks and body included.
    QByteArray bytes;
    // The host the client would connect to: the origin's host, or the proxy when one is set.
    QString address;
    // The port to connect to; the scheme's default of 80 when the URL names none, the proxy's own
    // when one is set.
    qint64 port;
};

// Every row starts from these settings. Only the client string is set, so the User-Agent line is
// fixed; the expected bytes show the rest of RequestSettings starting as a GET with CR LF breaks
// and no proxy, range or credentials.
RequestSettings defaults() {
    RequestSettings s;
    s.clientString = QStringLiteral("httpSocket/2.0");
    return s;
}

// Each row builds one request and checks its bytes, address and port. The expected bytes fix the
// header order: the request line, User-Agent, then Range or Authorization when set, Host,
// Connection: close, and content-type with content-length only for a POST that has content.
TEST(HttpRequest, BytesAddressAndPortOfEachKindOfRequest) {
    const RequestCase cases[] = {
        {"plain get", QStringLiteral("http://example.org/a/b.html"), [](RequestSettings&) {},
         "GET /a/b.html HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org\r\nConnection: "
         "close\r\n\r\n",
         QStringLiteral("example.org"), 80},
        {"no scheme, no path", QStringLiteral("example.org"), [](RequestSettings&) {},
         "GET / HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org\r\nConnection: close\r\n\r\n",
         QStringLiteral("example.org"), 80},
        {"upper-case scheme is not stripped", QStringLiteral("HTTP://example.org/"), [](RequestSettings&) {},
         "GET //example.org/ HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: HTTP:0\r\nConnection: "
         "close\r\n\r\n",
         QStringLiteral("HTTP"), 0},
        {"port", QStringLiteral("http://example.org:8080"), [](RequestSettings&) {},
         "GET / HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org:8080\r\nConnection: "
         "close\r\n\r\n",
         QStringLiteral("example.org"), 8080},
        {"get with content goes into the query, a second ? all the same", QStringLiteral("http://example.org/s?x=1"),
         [](RequestSettings& s) { s.content = QStringLiteral("q=a+b"); },
         "GET /s?x=1?q=a+b HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org\r\nConnection: "
         "close\r\n\r\n",
         QStringLiteral("example.org"), 80},
        {"post with a body in UTF-8 bytes", QStringLiteral("http://example.org/f"),
         [](RequestSettings& s) {
             // For a POST the content becomes the body, and content-length counts its UTF-8 bytes,
             // not its characters: "n=caf" is 5 bytes and the accented e takes 2, so 7.
             s.method = s.POST;
             s.content = QStringLiteral("n=caf\u00e9");
             s.contentType = QStringLiteral("text/plain");
         },
         "POST /f HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org\r\nConnection: close\r\n"
         "content-type: text/plain\r\ncontent-length: 7\r\n\r\nn=caf\xc3\xa9",
         QStringLiteral("example.org"), 80},
        {"post without content has no content lines", QStringLiteral("http://example.org/f"),
         [](RequestSettings& s) { s.method = s.POST; },
         "POST /f HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org\r\nConnection: close\r\n\r\n",
         QStringLiteral("example.org"), 80},
        {"options without a path asks for *", QStringLiteral("http://example.org"),
         [](RequestSettings& s) { s.method = s.OPTIONS; },
         "OPTIONS * HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org\r\nConnection: close\r\n\r\n",
         QStringLiteral("example.org"), 80},
        {"head", QStringLiteral("http://h/x"), [](RequestSettings& s) { s.method = s.HEAD; },
         "HEAD /x HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: h\r\nConnection: close\r\n\r\n", QStringLiteral("h"),
         80},
        {"another method word", QStringLiteral("http://h/x"),
         [](RequestSettings& s) {
             // With method 9 the request line takes its word from mthdString, as the expected
             // PATCH line shows.
             s.method = 9;
             s.mthdString = QStringLiteral("PATCH");
         },
         "PATCH /x HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: h\r\nConnection: close\r\n\r\n", QStringLiteral("h"),
         80},
        {"proxy on port 0 means 80; request line carries the origin and its port",
         QStringLiteral("http://example.org:8080/p"),
         [](RequestSettings& s) { s.proxyServer = QStringLiteral("proxy.lan"); },
         "GET http://example.org:8080/p HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: example.org:8080\r\n"
         "Connection: close\r\n\r\n",
         QStringLiteral("proxy.lan"), 80},
        {"proxy with its own port", QStringLiteral("http://example.org/p"),
         [](RequestSettings& s) {
             // Through a proxy the address and port are the proxy's, while the request line
             // carries the origin's full URL and Host stays the origin's.
             s.proxyServer = QStringLiteral("proxy.lan");
             s.proxyPort = 3128;
         },
         "GET http://example.org/p HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: "
         "example.org\r\nConnection: close\r\n\r\n",
         QStringLiteral("proxy.lan"), 3128},
        {"open range", QStringLiteral("http://h/f"), [](RequestSettings& s) { s.partialStart = 100; },
         "GET /f HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nRange: bytes=100-\r\nHost: h\r\nConnection: "
         "close\r\n\r\n",
         QStringLiteral("h"), 80},
        {"closed range", QStringLiteral("http://h/f"),
         [](RequestSettings& s) {
             // The range's end is start plus length, 100 + 50 giving 150; with a start alone the
             // range is left open as bytes=100-.
             s.partialStart = 100;
             s.partialLength = 50;
         },
         "GET /f HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nRange: bytes=100-150\r\nHost: h\r\nConnection: "
         "close\r\n\r\n",
         QStringLiteral("h"), 80},
        {"credentials: padded Base64 of UTF-8", QStringLiteral("http://h/"),
         [](RequestSettings& s) { s.LoginAndPass = QStringLiteral("j\u00f6:pw"); },
         "GET / HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nAuthorization: Basic asO2OnB3\r\nHost: h\r\n"
         "Connection: close\r\n\r\n",
         QStringLiteral("h"), 80},
        {"credentials needing padding", QStringLiteral("http://h/"),
         [](RequestSettings& s) { s.LoginAndPass = QStringLiteral("a:b"); },
         "GET / HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nAuthorization: Basic YTpi\r\nHost: "
         "h\r\nConnection: close\r\n\r\n",
         QStringLiteral("h"), 80},
        {"before the set-up there are no line breaks", QStringLiteral("http://h/"),
         [](RequestSettings& s) { s.crlf.clear(); }, "GET / HTTP/1.1User-Agent: httpSocket/2.0Host: hConnection: close",
         QStringLiteral("h"), 80},
    };
    // The settings are rebuilt for each row, so one row's changes never carry into the next.
    for (const RequestCase& c : cases) {
        RequestSettings s = defaults();
        c.set(s);
        const Request r = buildRequest(c.url, s);
        EXPECT_EQ(show(r.bytes), show(c.bytes)) << c.name;
        EXPECT_EQ(r.address, c.address) << c.name;
        EXPECT_EQ(r.port, c.port) << c.name;
    }
}

// Encoded form content goes after ? on a GET and becomes the body on a POST; the same settings
// serve both builds, only the method changing between them.
TEST(HttpRequest, FormDataGoesIntoTheQueryOfAGetAndTheBodyOfAPost) {
    RequestSettings s = defaults();
    // Index 0 of both lists is a placeholder that encodeForm skips, as the FormEncoding test shows
    // too.
    s.content = encodeForm({QString(), QStringLiteral("q"), QStringLiteral("n")},
                           {QString(), QStringLiteral("a b"), QStringLiteral("x&y")});
    s.contentType = QStringLiteral("application/x-www-form-urlencoded");
    EXPECT_EQ(show(buildRequest(QStringLiteral("h/s"), s).bytes),
              "GET /s?q=a+b&n=x%26y HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: h\r\nConnection: close\r\n\r\n");
    // The body's content-length of 13 counts "q=a+b" (5), "&" (1) and "n=x%26y" (7).
    s.method = s.POST;
    EXPECT_EQ(show(buildRequest(QStringLiteral("h/s"), s).bytes),
              "POST /s HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: h\r\nConnection: close\r\n"
              "content-type: application/x-www-form-urlencoded\r\ncontent-length: 13\r\n\r\nq=a+b&n=x%26y");
}

// A build is refused when it returns a non-empty refusal; each row turns on one piece of text that
// ends up in the request line or a header line.
TEST(HttpRequest, ControlCharactersAndUnreachablePortsAreRefused) {
    struct Case {
        const char* name;
        QString url;
        std::function<void(RequestSettings&)> set;
        // Whether a non-empty refusal is expected.
        bool refused;
    };
    const Case cases[] = {
        {"clean", QStringLiteral("http://h/p q"), [](RequestSettings&) {}, false},
        {"LF in the URL", QStringLiteral("http://h/a\nX-Evil: 1"), [](RequestSettings&) {}, true},
        {"CR in the host", QStringLiteral("h\r/a"), [](RequestSettings&) {}, true},
        {"NUL in the URL", QStringLiteral("h/a") + QChar(0), [](RequestSettings&) {}, true},
        {"DEL in the URL", QStringLiteral("h/a\x7f"), [](RequestSettings&) {}, true},
        {"tab in the client name", QStringLiteral("h/"),
         [](RequestSettings& s) { s.clientString = QStringLiteral("a\tb"); }, true},
        {"LF in the method word", QStringLiteral("h/"),
         [](RequestSettings& s) {
             // A method word with an LF in it is refused like any other header text that holds
             // one.
             s.method = 9;
             s.mthdString = QStringLiteral("GET / HTTP/1.0\n");
         },
         true},
        {"CR in the content type of a body", QStringLiteral("h/"),
         [](RequestSettings& s) {
             // The content type of a body is header text, so a CR in it is refused, while the next
             // row shows the body itself may hold CR LF.
             s.method = s.POST;
             s.content = QStringLiteral("x");
             s.contentType = QStringLiteral("a\r\nX: y");
         },
         true},
        {"CR in a body is fine", QStringLiteral("h/"),
         [](RequestSettings& s) {
             s.method = s.POST;
             s.content = QStringLiteral("line\r\nline");
         },
         false},
        {"LF in a query", QStringLiteral("h/"), [](RequestSettings& s) { s.content = QStringLiteral("a\nb"); }, true},
        {"port 0", QStringLiteral("h:x/"), [](RequestSettings&) {}, true},
        {"port beyond 65535", QStringLiteral("h:65616/"), [](RequestSettings&) {}, true},
        {"proxy port beyond 65535", QStringLiteral("h/"),
         [](RequestSettings& s) {
             // 70000 is past 65535, the largest port, so the proxy's port is refused just as an
             // origin port of 65616 is.
             s.proxyServer = QStringLiteral("p");
             s.proxyPort = 70000;
         },
         true},
    };
    // The port in "h:x/" is no number, which the row names as port 0 and expects refused.
    for (const Case& c : cases) {
        RequestSettings s = defaults();
        c.set(s);
        EXPECT_EQ(!buildRequest(c.url, s).refusal.isEmpty(), c.refused) << c.name;
    }
}

// Base64 writes no padding and takes one byte per character, the low byte of each; the
// Authorization rows above expect padded Base64 of the UTF-8 bytes instead.
TEST(HttpRequest, Base64KeepsItsOwnUnpaddedLowByteForm) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("abc"), QStringLiteral("YWJj")},
        {QStringLiteral("ab"), QStringLiteral("YWI")},
        {QStringLiteral("a"), QStringLiteral("YQ")},
        {QString(), QString()},
        {QStringLiteral("user:pass"), QStringLiteral("dXNlcjpwYXNz")},
        {QStringLiteral("\u00e9"), QStringLiteral("6Q")},  // one byte, not its UTF-8 form
        {QStringLiteral("\u0141"), QStringLiteral("QQ")},  // only the low byte, 0x41
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Base64(in), out) << in.toStdString();
}

// numericValue skips leading spaces and tabs, takes an optional sign and the digits up to the
// first other character, gives 0 when there are none, and stops at qint64's maximum when the
// digits overflow; "12.9" reads 12.
TEST(HttpRequest, NumericValueReadsTheLeadingNumber) {
    const std::pair<const char*, qint64> cases[] = {
        {"42", 42}, {" 42", 42}, {"\t7x", 7},
        {"-5", -5}, {"+3", 3},   {"12.9", 12},
        {"abc", 0}, {"", 0},     {"99999999999999999999999", std::numeric_limits<qint64>::max()},
    };
    // Each input is read as Latin-1, so the C strings reach numericValue byte for byte.
    for (const auto& [in, out] : cases) EXPECT_EQ(numericValue(QString::fromLatin1(in)), out) << in;
}

// ---------------------------------------------------------------------------------------
// Responses

TEST(HttpResponse, LineBreakAndEndOfTheHeaderBlock) {
    struct Case {
        QByteArray data;
        // The break chooseLineBreak should pick; empty while the bytes do not yet tell.
        QByteArray crMode;
        // Where the block's text ends, before the break of its last line: 15 bytes of status line,
        // 2 of CR LF and 4 of "A: b" give 21 in the first row.
        qsizetype pos;  // -1: no end yet
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", "\r\n", 21},
        {"HTTP/1.1 200 OK\nA: b\n\nbody", "\n", 20},
        {"HTTP/1.1 200 OK\rA: b\r\rbody", "\r", 20},
        {"HTTP/1.1 200 OK\r", "", -1},     // a CR at the end may be half of a CR LF
        {"HTTP/1.1 200 OK\rA", "\r", -1},  // a CR with a byte after it is a break of its own
        {"HTTP/1.1 200 OK", "", -1},
        {"HTTP/1.1 200 OK\r\nA: b\n\nbody", "\r\n", 21},  // mixed: the first empty line
        {"HTTP/1.1 200 OK\nA: b\r", "\n", -1},
        // The status line's own break decides, whatever a later line holds.
        {"HTTP/1.1 200 OK\nX: a\rb\nContent-Length: 5\n\nhelloEXTRA", "\n", 40},
        {"HTTP/1.1 200 OK\nA: b\r\n\nbody", "\n", 20},  // the CR belongs to the line's break
        {"HTTP/1.1 200 OK\rA: b\nc\r\rbody", "\r", 22},
    };
    for (const Case& c : cases) {
        // The mode comes from the status line's own break, so a later line in another break does
        // not change it.
        const QByteArray mode = chooseLineBreak(c.data);
        EXPECT_EQ(show(mode), show(c.crMode)) << show(c.data);
        // The end is looked for with the mode just chosen; with an empty mode no row expects an
        // end.
        const auto end = findHeaderEnd(c.data, mode);
        // An empty optional means the block has not ended yet.
        EXPECT_EQ(end ? end->pos : -1, c.pos) << show(c.data);
    }
}

// One block holds a repeated, mixed-case and padded header name, a line without a colon, an empty
// line inside the block and two lengths that disagree.
TEST(HttpResponse, HeaderBlockGivesStatusTableAndTheFourHeadersActedOn) {
    const ParsedHeaders h = parseHeaderBlock(
        "HTTP/1.1 404 Not Found\r\n"
        "Content-Length: 42\r\n"
        "CONTENT-type:   text/html; charset=utf-8  \r\n"
        "X-Plain\r\n"
        "\r\n"
        " Location : /first\r\n"
        "location: http://h/second\r\n"
        "content-length: 7",
        "\r\n");
    EXPECT_EQ(h.status, 404);
    // Names are lower-cased and trimmed; index 0 stands for the status line and the empty line
    // inside the block also gets an empty name, while repeated names are all kept in order.
    EXPECT_EQ(h.names, (QStringList{QString(), QStringLiteral("content-length"), QStringLiteral("content-type"),
                                    QStringLiteral("x-plain"), QString(), QStringLiteral("location"),
                                    QStringLiteral("location"), QStringLiteral("content-length")}));
    // Values keep the text after the colon as it came, the leading space included.
    EXPECT_EQ(h.values[1], QStringLiteral(" 42"));
    EXPECT_EQ(h.values[3], QStringLiteral("X-Plain"));  // no colon: the whole line
    EXPECT_EQ(h.contentLength, std::nullopt);           // two lengths that differ: neither
    EXPECT_TRUE(h.badLength);
    // contentType is trimmed of the blanks around it, unlike the stored value.
    EXPECT_EQ(h.contentType, QStringLiteral("text/html; charset=utf-8"));
    // Every Location is kept, trimmed, in the order it came.
    EXPECT_EQ(h.locations, (QStringList{QStringLiteral("/first"), QStringLiteral("http://h/second")}));
    EXPECT_TRUE(h.hasLocation);
    EXPECT_FALSE(h.chunked);
    // getHeaderVal gives the first value under the name, " 42" and not the later "7", and an empty
    // string when the name is absent.
    EXPECT_EQ(getHeaderVal(h.names, h.values, QStringLiteral("content-length")), QStringLiteral(" 42"));
    EXPECT_EQ(getHeaderVal(h.names, h.values, QStringLiteral("absent")), QString());
}

// The status is read only from a version, one space and a number; a double space, a missing code
// or another first word all give 0.
TEST(HttpResponse, StatusLineFieldsAndLocationsThatDoNotRedirect) {
    const std::pair<QByteArray, qint64> statuses[] = {
        {"HTTP/1.1 200 OK", 200}, {"HTTP/1.1  200 OK", 0}, {"HTTP/1.1", 0}, {"garbage", 0}, {"HTTP/1.0 301", 301},
    };
    for (const auto& [line, status] : statuses) EXPECT_EQ(parseHeaderBlock(line, "\n").status, status) << show(line);
    // A Location holding only blanks sets no hasLocation.
    EXPECT_FALSE(parseHeaderBlock("HTTP/1.1 302 Found\nLocation:   ", "\n").hasLocation);
    // An empty Location after "/a" leaves hasLocation false, though a usable one came first.
    EXPECT_FALSE(parseHeaderBlock("HTTP/1.1 302 Found\nLocation: /a\nLocation:", "\n").hasLocation);
}

// The end of a header block as reads bring it: every prefix of the bytes finds either no end
// yet or the end the whole finds, so however the bytes are split the block is the same. Lines
// end at LF (a CR before it part of the break), or at CR in a block of CR alone. A block of CR
// alone with an LF up to the byte after its end is unreadable, and is so in every prefix that
// finds the end.
TEST(HttpResponse, HeaderBlockEndsAtItsFirstEmptyLineHoweverTheBytesAreSplit) {
    // Each row gives a whole answer, the mode it should pick, and how the bytes part into block,
    // break and rest.
    const struct {
        const char* name;
        QByteArray data;  // the whole answer, then the server's close
        QByteArray crMode;
        QByteArray headers;  // the block before its end
        QByteArray rest;     // what follows the block
        // True where the block ends but its lines cannot be read as headers.
        bool unreadable = false;
    } cases[] = {
        {"CR LF CR LF", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", "\r\n", "HTTP/1.1 200 OK\r\nA: b", "body"},
        {"LF LF", "HTTP/1.1 200 OK\nA: b\n\nbody", "\n", "HTTP/1.1 200 OK\nA: b", "body"},
        {"a line in LF among CR LF lines", "HTTP/1.1 200 OK\r\nX: a\nContent-Length: 5\r\n\r\nhelloEXTRA", "\r\n",
         "HTTP/1.1 200 OK\r\nX: a\nContent-Length: 5", "helloEXTRA"},
        {"CR LF LF before a CR LF CR LF", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\nab\r\n\r\nEXTRA", "\r\n",
         "HTTP/1.1 200 OK\r\nContent-Length: 5", "ab\r\n\r\nEXTRA"},
        {"LF LF before a CR LF CR LF", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\n\nline1\r\n\r\nline3\r\n", "\r\n",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain", "line1\r\n\r\nline3\r\n"},
        {"status line in LF, header lines in CR LF", "HTTP/1.1 200 OK\nA: b\r\n\r\nbody", "\n", "HTTP/1.1 200 OK\nA: b",
         "body"},
        {"LF CR LF", "HTTP/1.1 200 OK\r\nA: b\n\r\nbody\n\n", "\r\n", "HTTP/1.1 200 OK\r\nA: b", "body\n\n"},
        {"a CR inside a line is no break", "HTTP/1.1 200 OK\nX: a\rb\r\rc\n\nbody", "\n",
         "HTTP/1.1 200 OK\nX: a\rb\r\rc", "body"},
        {"a line of CR CR is not empty", "HTTP/1.1 200 OK\r\nA: b\n\r\r\n\r\nbody", "\r\n",
         "HTTP/1.1 200 OK\r\nA: b\n\r", "body"},
        {"no header lines", "HTTP/1.1 204 No Content\r\n\r\n", "\r\n", "HTTP/1.1 204 No Content", ""},
        {"CR alone", "HTTP/1.1 200 OK\rA: b\r\rbody\n\n", "\r", "HTTP/1.1 200 OK\rA: b", "body\n\n"},
        {"CR alone, an LF LF first", "HTTP/1.1 200 OK\rA: b\n\nbody\r\r", "\r", "HTTP/1.1 200 OK\rA: b", "body\r\r",
         true},
        // The close tells that nothing follows a CR CR that ends the answer.
        {"CR alone, the block ending the answer", "HTTP/1.1 204 No Content\rX: y\r\r", "\r",
         "HTTP/1.1 204 No Content\rX: y", ""},
        {"CR alone, then lines in LF", "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5\n\nhelloEXTRA", "\r",
         "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5", "helloEXTRA", true},
        {"CR alone, a line in LF, then CR CR", "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5\r\rhelloEXTRA", "\r",
         "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5", "helloEXTRA", true},
        {"CR CR LF", "HTTP/1.1 200 OK\r\r\nContent-Length: 5\r\r\n\r\r\nhelloEXTRA", "\r", "HTTP/1.1 200 OK",
         "\nContent-Length: 5\r\r\n\r\r\nhelloEXTRA", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(chooseLineBreak(c.data)), show(c.crMode)) << c.name;
        // The third argument says the data is the whole answer; the row whose answer ends in CR CR
        // relies on it, as its comment says.
        const auto end = findHeaderEnd(c.data, c.crMode, true);
        ASSERT_TRUE(end) << c.name;
        EXPECT_EQ(show(c.data.left(end->pos)), show(c.headers)) << c.name;
        // pos plus length steps over the break that ends the block: in the first row 21 + 4 = 25
        // leaves "body".
        EXPECT_EQ(show(c.data.mid(end->pos + end->length)), show(c.rest)) << c.name;
        EXPECT_EQ(end->unreadable, c.unreadable) << c.name;
        // As the client reads: the break is chosen once, from the first prefix that tells it,
        // and the end is looked for in every longer one.
        QByteArray mode;
        // Every prefix from 0 bytes up to the whole answer, as reads could bring them.
        for (qsizetype n = 0; n <= c.data.size(); ++n) {
            const QByteArrayView prefix = QByteArrayView(c.data).first(n);
            const QByteArray chosen = chooseLineBreak(prefix);
            // A prefix may leave the break undecided but must never pick another one.
            ASSERT_TRUE(chosen.isEmpty() || chosen == c.crMode) << c.name << " at " << n;
            // The first decided mode is kept and later prefixes do not change it, as the client
            // chooses once.
            if (mode.isEmpty()) mode = chosen;
            // Without a mode the end is not looked for; no third argument here, since a prefix is
            // never known to be the whole answer.
            const auto early = mode.isEmpty() ? std::nullopt : findHeaderEnd(prefix, mode);
            // An end found early must be the end of the whole, so reads split anywhere yield the
            // same block.
            ASSERT_TRUE(!early || (early->pos == end->pos && early->length == end->length))
                << c.name << ": the first " << n << " bytes end the block at " << early->pos << ", the whole at "
                << end->pos;
            ASSERT_TRUE(!early || early->unreadable == end->unreadable)
                << c.name << ": the first " << n << " bytes read the block as "
                << (early->unreadable ? "unreadable" : "readable") << ", the whole answer as "
                << (end->unreadable ? "unreadable" : "readable");
        }
    }
}

// A block in CR alone is unreadable from its first LF on, unless an end with a byte after it
// other than that LF comes first: the verdict comes with the LF, in every prefix that holds it,
// whether an end ever comes or not, and once the end has come it is the end's own. Lines in CR LF
// or LF, a CR among them, are never taken for CR alone, however the bytes are split.
TEST(HttpResponse, BlockInCarriageReturnAloneIsUnreadableFromTheLineFeedThatSpoilsIt) {
    const struct {
        const char* name;
        QByteArray data;
        // The index of the LF: in the first row 16 bytes of status line and CR plus 9 of "Server:
        // x" put it at 25.
        qsizetype stray;  // the LF that spoils the block, or -1
    } cases[] = {
        {"CR alone, then lines in CR LF: no end ever", "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5\r\n\r\nhello",
         25},
        {"CR alone, then lines in LF", "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5\n\nhello", 25},
        {"an LF inside a header line, then CR CR", "HTTP/1.1 200 OK\rA: b\nc\r\rbody", 20},
        {"CR CR LF", "HTTP/1.1 200 OK\r\r\nContent-Length: 5\r\r\n\r\r\nhello", 17},
        {"an LF right after the block's end", "HTTP/1.1 200 OK\rA: b\r\r\nbody", 22},
        {"an LF a byte later: the body's", "HTTP/1.1 200 OK\rA: b\r\rb\nody\n\n", -1},
        {"CR alone without an LF", "HTTP/1.1 200 OK\rA: b\r\rbody", -1},
        {"CR LF", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", -1},
        {"LF with a CR inside a value", "HTTP/1.1 200 OK\nX: a\rb\nContent-Length: 5\n\nhello", -1},
        {"status line in LF, header lines in CR LF", "HTTP/1.1 200 OK\nA: b\r\n\r\nbody", -1},
    };
    for (const auto& c : cases) {
        // As the client reads: the break is chosen once, from the first prefix that tells it.
        QByteArray mode;
        // Every prefix of the row's bytes, shortest first, as reads could bring them.
        for (qsizetype n = 0; n <= c.data.size(); ++n) {
            const QByteArrayView prefix = QByteArrayView(c.data).first(n);
            if (mode.isEmpty()) mode = chooseLineBreak(prefix);
            // strayLineFeed gives -1 until the prefix holds the spoiling LF and its index in every
            // longer prefix, whether an end has come or not.
            EXPECT_EQ(strayLineFeed(prefix, mode), n > c.stray ? c.stray : -1)
                << c.name << ": the first " << n << " bytes";
            const auto end = mode.isEmpty() ? std::nullopt : findHeaderEnd(prefix, mode);
            if (end) {
                // Any end found is unreadable exactly when the row has a spoiling LF.
                EXPECT_EQ(end->unreadable, c.stray >= 0) << c.name << ": the end in the first " << n << " bytes";
            }
        }
    }
}

// Each line of a block ends at LF, with a CR before it dropped, whatever break the status line
// and the other lines have; with CR alone, at CR.
TEST(HttpResponse, HeaderLinesEndAtLineFeedWithTheCarriageReturnBeforeItDropped) {
    // Each row parses one block and checks its names, values, length and type.
    const struct {
        const char* name;
        QByteArray block;
        QByteArray crMode;
        QStringList names;
        QStringList values;
        // The Content-Length expected; empty where the block has none or its value does not read
        // as one.
        std::optional<qint64> length;
        // The Content-Type expected; empty where the block has none.
        std::optional<QString> type;
    } cases[] = {
        {"status and first line in CR LF, then LF",
         "HTTP/1.1 200 OK\r\nX: a\nContent-Length: 5\r\nContent-Type: text/plain",
         "\r\n",
         {QStringLiteral("x"), QStringLiteral("content-length"), QStringLiteral("content-type")},
         {QStringLiteral(" a"), QStringLiteral(" 5"), QStringLiteral(" text/plain")},
         5,
         QStringLiteral("text/plain")},
        {"status line in LF, then CR LF",
         "HTTP/1.1 200 OK\nContent-Type: text/plain\r\nContent-Length: 5",
         "\n",
         {QStringLiteral("content-type"), QStringLiteral("content-length")},
         {QStringLiteral(" text/plain"), QStringLiteral(" 5")},
         5,
         QStringLiteral("text/plain")},
        {"a CR not before LF stays in its line",
         "HTTP/1.1 200 OK\nX: a\rb\r\r\nContent-Length: 5\r",
         "\n",
         {QStringLiteral("x"), QStringLiteral("content-length")},
         {QStringLiteral(" a\rb\r"), QStringLiteral(" 5")},
         5,
         std::nullopt},
        {"CR alone: an LF is part of the line",
         "HTTP/1.1 200 OK\rContent-Type: text/plain\rX: a\nb",
         "\r",
         {QStringLiteral("content-type"), QStringLiteral("x")},
         {QStringLiteral(" text/plain"), QStringLiteral(" a\nb")},
         std::nullopt,
         QStringLiteral("text/plain")},
    };
    for (const auto& c : cases) {
        const ParsedHeaders h = parseHeaderBlock(c.block, c.crMode);
        EXPECT_EQ(h.status, 200) << c.name;
        // The expected lists leave out the status line's entry at index 0, so an empty string is
        // put in front.
        EXPECT_EQ(h.names, QStringList{QString()} + c.names) << c.name;
        EXPECT_EQ(h.values, QStringList{QString()} + c.values) << c.name;
        EXPECT_EQ(h.contentLength, c.length) << c.name;
        EXPECT_EQ(h.contentType, c.type) << c.name;
    }
}

// A line that starts with a space or a tab continues the header line before it, the break and
// the blanks read as one space.
TEST(HttpResponse, AFoldedLineContinuesTheHeaderBeforeIt) {
    // Each row has a continuation line and checks that it is joined onto the line above.
    const struct {
        const char* name;
        QByteArray block;
        QByteArray crMode;
        QStringList names;
        QStringList values;
        // A length folded over two lines reads as " 5 6", which is no single number, so the length
        // is bad.
        bool badLength;
        std::optional<QString> type;
    } cases[] = {
        {"a length folded onto a second line: no length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n 6",
         "\r\n",
         {QStringLiteral("content-length")},
         {QStringLiteral(" 5 6")},
         true,
         std::nullopt},
        {"a type over three lines, with tabs, in LF",
         "HTTP/1.1 200 OK\nContent-Type: text/plain;\n\tcharset=utf-8\n  \t; q=1\nX: y",
         "\n",
         {QStringLiteral("content-type"), QStringLiteral("x")},
         {QStringLiteral(" text/plain; charset=utf-8 ; q=1"), QStringLiteral(" y")},
         false,
         QStringLiteral("text/plain; charset=utf-8 ; q=1")},
        {"CR alone",
         "HTTP/1.1 200 OK\rContent-Length: 5\r 6",
         "\r",
         {QStringLiteral("content-length")},
         {QStringLiteral(" 5 6")},
         true,
         std::nullopt},
        {"right after the status line there is no header to continue",
         "HTTP/1.1 200 OK\r\n Content-Length: 5\r\n 6",
         "\r\n",
         {QStringLiteral("content-length")},
         {QStringLiteral(" 5 6")},
         true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const ParsedHeaders h = parseHeaderBlock(c.block, c.crMode);
        EXPECT_EQ(h.names, QStringList{QString()} + c.names) << c.name;
        EXPECT_EQ(h.values, QStringList{QString()} + c.values) << c.name;
        // The type in the second row keeps both joins as single spaces, " ; q=1" included.
        EXPECT_EQ(h.badLength, c.badLength) << c.name;
        EXPECT_EQ(h.contentType, c.type) << c.name;
    }
}

// A stray CR inside a value does not cost the block the lines after it.
TEST(HttpResponse, BareLineFeedBlockWithACarriageReturnInAValueKeepsItsLength) {
    const QByteArray data = "HTTP/1.1 200 OK\nX: a\rb\nContent-Length: 5\n\nhelloEXTRA";
    const QByteArray mode = chooseLineBreak(data);
    // The block is parsed up to its end; the CR inside the X value is neither the mode nor a
    // break, so Content-Length on the next line is still read.
    const ParsedHeaders h = parseHeaderBlock(data.left(findHeaderEnd(data, mode)->pos), mode);
    EXPECT_EQ(h.contentLength, 5);
    EXPECT_EQ(h.values.value(1), QStringLiteral(" a\rb"));
}

// 101, a switch of protocols, counts as final, every other status from 100 to 199 as interim; 99
// and 200 fall outside that range.
TEST(HttpResponse, EveryInformationalAnswerButASwitchIsInterim) {
    const std::pair<qint64, bool> cases[] = {
        {99, false}, {100, true}, {101, false}, {102, true}, {103, true}, {199, true}, {200, false}, {204, false},
    };
    for (const auto& [status, interim] : cases) EXPECT_EQ(isInterim(status), interim) << status;
}

// Where a final answer's body ends, from its status, its lengths and its transfer codings.
TEST(HttpResponse, LengthAndCodingSayWhereTheBodyEnds) {
    const struct {
        const char* name;
        QByteArray block;  // after a status line of 200 unless it brings its own
        bool head;
        BodyEnd end;
        // The length parseHeaderBlock reports, which the rows show is kept beside a coding that
        // makes the body unreadable and on a 304.
        std::optional<qint64> length;
    } cases[] = {
        {"a length", "Content-Length: 5", false, BodyEnd::AtLength, 5},
        {"a length with blanks around it", "Content-Length: \t5 ", false, BodyEnd::AtLength, 5},
        {"leading zeros", "Content-Length: 007", false, BodyEnd::AtLength, 7},
        {"the same length twice", "Content-Length: 5\ncontent-length: 5", false, BodyEnd::AtLength, 5},
        {"the same length as a list", "Content-Length: 5, 05,5", false, BodyEnd::AtLength, 5},
        {"no length", "X: y", false, BodyEnd::AtClose, std::nullopt},
        {"a length of 0", "Content-Length: 0", false, BodyEnd::AtHeaders, 0},
        {"a length that is no number", "Content-Length: abc", false, BodyEnd::Unreadable, std::nullopt},
        {"an empty length", "Content-Length:", false, BodyEnd::Unreadable, std::nullopt},
        {"a number and more", "Content-Length: 5abc", false, BodyEnd::Unreadable, std::nullopt},
        {"a negative length", "Content-Length: -5", false, BodyEnd::Unreadable, std::nullopt},
        {"a signed length", "Content-Length: +5", false, BodyEnd::Unreadable, std::nullopt},
        {"a fraction", "Content-Length: 5.0", false, BodyEnd::Unreadable, std::nullopt},
        {"two numbers in one value", "Content-Length: 5 5", false, BodyEnd::Unreadable, std::nullopt},
        {"a length beyond any count", "Content-Length: 99999999999999999999", false, BodyEnd::Unreadable, std::nullopt},
        {"two lengths that differ", "Content-Length: 3\nContent-Length: 5", false, BodyEnd::Unreadable, std::nullopt},
        {"a list of lengths that differ", "Content-Length: 5, 6", false, BodyEnd::Unreadable, std::nullopt},
        {"a valid length, then one that is not", "Content-Length: 5\nContent-Length: x", false, BodyEnd::Unreadable,
         std::nullopt},
        {"chunked", "Transfer-Encoding: chunked", false, BodyEnd::AtLastChunk, std::nullopt},
        {"chunked in any case, in a list with empty elements", "Transfer-Encoding: , CHUNKED ,", false,
         BodyEnd::AtLastChunk, std::nullopt},
        {"chunked beside a length that is no number", "Content-Length: abc\nTransfer-Encoding: chunked", false,
         BodyEnd::AtLastChunk, std::nullopt},
        {"chunked beside a length of 0", "Transfer-Encoding: chunked\nContent-Length: 0", false, BodyEnd::AtLastChunk,
         0},
        {"a coding whose name ends in chunked", "Transfer-Encoding: notchunked", false, BodyEnd::Unreadable,
         std::nullopt},
        {"another coding before chunked", "Transfer-Encoding: gzip, Chunked", false, BodyEnd::Unreadable, std::nullopt},
        {"another coding on a line of its own", "Transfer-Encoding: gzip\nTransfer-Encoding: chunked", false,
         BodyEnd::Unreadable, std::nullopt},
        {"chunked twice", "Transfer-Encoding: chunked, chunked", false, BodyEnd::Unreadable, std::nullopt},
        {"chunked with a parameter", "Transfer-Encoding: chunked;x=1", false, BodyEnd::Unreadable, std::nullopt},
        {"another coding beside a length", "Transfer-Encoding: gzip\nContent-Length: 5", false, BodyEnd::Unreadable, 5},
        {"a coding named by nothing", "Transfer-Encoding: ", false, BodyEnd::Unreadable, std::nullopt},
        {"HEAD: no body whatever the length", "Content-Length: abc", true, BodyEnd::AtHeaders, std::nullopt},
        {"204 with a coding", "HTTP/1.1 204 No Content\nTransfer-Encoding: gzip", false, BodyEnd::AtHeaders,
         std::nullopt},
        {"304 with a length", "HTTP/1.1 304 Not Modified\nContent-Length: 100", false, BodyEnd::AtHeaders, 100},
        {"an interim answer with a length", "HTTP/1.1 103 Early Hints\nContent-Length: 5", false, BodyEnd::AtHeaders,
         5},
        {"a switch of protocols", "HTTP/1.1 101 Switching Protocols\nUpgrade: x", false, BodyEnd::Unreadable,
         std::nullopt},
        {"a switch of protocols to HEAD", "HTTP/1.1 101 Switching Protocols", true, BodyEnd::Unreadable, std::nullopt},
    };
    for (const auto& c : cases) {
        // Rows without their own status line get a 200 one ending in LF, matching the "\n" mode
        // used below.
        const QByteArray block = c.block.startsWith("HTTP/") ? c.block : "HTTP/1.1 200 OK\n" + c.block;
        const ParsedHeaders h = parseHeaderBlock(block, "\n");
        // The rows show HEAD, 204, 304 and interim answers ending at the headers whatever their
        // lengths or codings say, and 101 unreadable even for HEAD; otherwise chunked as the sole
        // coding ends at the last chunk, any other coding is unreadable, one agreed length ends
        // there (0 at the headers), and no length at all runs until close.
        EXPECT_EQ(bodyEnd(h, c.head), c.end) << c.name;
        EXPECT_EQ(h.contentLength, c.length) << c.name;
    }
}

// The realm is cut seven characters after the start of "realm=", in any case, which keeps the
// closing quote and whatever follows it.
TEST(HttpResponse, RealmIsCutSevenCharactersAfterRealmEquals) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(" Basic realm=\"Secret\""), QStringLiteral("Secret\"")},
        {QStringLiteral(" Basic Realm=\"Zone\", charset=\"UTF-8\""), QStringLiteral("Zone\", charset=\"UTF-8\"")},
        {QStringLiteral(" Basic xyz"), QStringLiteral(" xyz")},
        {QStringLiteral(" Basic"), QString()},
    };
    // Without "realm=" the rows expect the value from index 6 on: " Basic xyz" gives " xyz" and "
    // Basic" gives nothing.
    for (const auto& [value, realm] : cases) EXPECT_EQ(realmOf(value), realm) << value.toStdString();
    // parseHeaderBlock fills realm from the WWW-Authenticate value the same way.
    EXPECT_EQ(parseHeaderBlock("HTTP/1.1 401 X\nWWW-Authenticate: Basic realm=\"r\"", "\n").realm,
              QStringLiteral("r\""));
}

TEST(HttpResponse, ChunkedBodiesDecodeWhateverTheReadBoundaries) {
    // E is 14 in hex: " in" (3), two CR LF (4) and "chunks." (7). Its size line and the data
    // before the 0 end in LF alone, and the extension ";ext=1" and the trailer line are dropped.
    const QByteArray stream = "4\r\nWiki\r\n5;ext=1\r\npedia\r\nE\n in\r\n\r\nchunks.\n0\r\nTrailer: x\r\n\r\n";
    // Feeding one byte at a time, three at a time and all at once splits size lines, breaks and
    // data runs at every boundary.
    for (qsizetype step : {qsizetype(1), qsizetype(3), stream.size()}) {
        ChunkedDecoder d;
        QByteArray out;
        // Every feed must succeed; decoded bytes are appended to out across the calls.
        for (qsizetype i = 0; i < stream.size(); i += step) ASSERT_TRUE(d.feed(stream.mid(i, step), out));
        EXPECT_EQ(show(out), "Wikipedia in\r\n\r\nchunks.") << step;
        EXPECT_TRUE(d.done());
    }
    // A size is hex digits alone: no sign, no "0x", nothing a number reader would also take.
    // Nor one past what a count can hold: it would wrap to a small size, or to the last chunk.
    for (const QByteArray& bad :
         {QByteArray("zz\r\n"), QByteArray("3\r\nabcX\r\n"), QByteArray("-1\r\n"), QByteArray(5000, '1'),
          QByteArray("0x5\r\nhello\r\n0\r\n\r\n"), QByteArray("+5\r\nhello\r\n0\r\n\r\n"), QByteArray("-0\r\n\r\n"),
          QByteArray("5 5\r\n"), QByteArray(";x\r\n"), QByteArray("\r\n"),
          QByteArray("ffffffffffffffff\r\nhello\r\n0\r\n\r\n"),
          QByteArray("10000000000000005\r\nhello\r\n0\r\n\r\n")}) {
        // A fresh decoder for each bad stream, so no earlier state hides a failure.
        ChunkedDecoder d;
        QByteArray out;
        // On failure the message shows the stream's start, what was decoded and whether the last
        // chunk was taken.
        EXPECT_FALSE(d.feed(bad, out)) << show(bad.left(20)) << ": taken as chunks that decode to \"" << show(out)
                                       << "\"" << (d.done() ? ", the last one read" : "");
    }
    // Leading zeros, a blank before an extension and "00" as the last chunk are all accepted.
    for (const QByteArray& good :
         {QByteArray("0005\r\nhello\r\n0\r\n\r\n"), QByteArray("5 ;x\r\nhello\r\n00\r\n\r\n")}) {
        ChunkedDecoder d;
        QByteArray out;
        EXPECT_TRUE(d.feed(good, out)) << show(good);
        EXPECT_EQ(show(out), "hello") << show(good);
        EXPECT_TRUE(d.done()) << show(good);
    }
    // A stream cut after a chunk is no error: feed succeeds, but done stays false until the last
    // chunk and its empty line come.
    ChunkedDecoder unfinished;
    QByteArray out;
    EXPECT_TRUE(unfinished.feed("3\r\nabc\r\n", out));
    EXPECT_FALSE(unfinished.done());
}

TEST(HttpResponse, MimeTableGivesTypeAndCreator) {
    // The table as the client's set-up fills it: lower-case keys, type and creator run
    // together, index 0 free.
    QStringList mime{QString()}, mimeType{QString()};
    // Keys are lower-cased here so lookups can match a type given in any case.
    for (const MimeRow& row : kDefaultMimeRows) {
        mime << QString::fromLatin1(row.key).toLower();
        // Type and creator are four characters each in the rows below, so the pair runs to eight.
        mimeType << QString::fromLatin1(row.type) + QString::fromLatin1(row.creator);
    }
    // A type matches only as a whole: "TEXT/plain" finds its row, but "text" alone or a type with
    // a parameter after ; finds nothing.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("text/html"), QStringLiteral("TEXTttxt")},
        {QStringLiteral("TEXT/plain"), QStringLiteral("TEXTttxt")},
        {QStringLiteral("text"), std::nullopt},
        {QStringLiteral("image/png"), QStringLiteral("PNGfGKON")},
        {QStringLiteral("Image/GIF"), QStringLiteral("GIFfGKON")},
        {QStringLiteral("image/png; q=1"), std::nullopt},
        {QStringLiteral("video/avi"), QStringLiteral("VfW TVOD")},
        {QStringLiteral("video/mpeg"), QStringLiteral("M1V TVOD")},
        {QStringLiteral("application/zip"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [type, code] : cases) EXPECT_EQ(lookupMime(mime, mimeType, type), code) << type.toStdString();
}

// Codes 100 to 104 have their own messages; 105 and -1 both get the fallback.
TEST(HttpResponse, ErrorMessagesByCode) {
    const std::pair<qint64, const char*> cases[] = {
        {100, "Open Transport not installed."},
        {101, "Error opening connection."},
        {103, "The domain of the address was not found."},
        {104, "Connection Dropped."},
        {105, "Unknown Error."},
        {-1, "Unknown Error."},
    };
    for (const auto& [code, message] : cases) EXPECT_EQ(errorMessage(code), QString::fromLatin1(message)) << code;
}

// ---------------------------------------------------------------------------------------
// The owner's helpers

TEST(HttpUtilities, FormEncoding) {
    // Punctuation and CR LF, each of which the expected form escapes, - _ * and ~ included.
    const QString all = QStringLiteral(",/\\][{}`~-_()*^$#!\r\n");
    const struct {
        QStringList names, values;
        QString form;
    } cases[] = {
        {{QString(), QStringLiteral("q")}, {QString(), QStringLiteral("a b")}, QStringLiteral("q=a+b")},
        {{QString(), QStringLiteral("a=b"), QStringLiteral("c")},
         {QString(), QStringLiteral("1&2"), QString()},
         QStringLiteral("a%3Db=1%262&c=")},
        {{QString(), QStringLiteral("t")},
         {QString(), all},
         QStringLiteral("t=%2C%2F%5C%5D%5B%7B%7D%60%7E%2D%5F%28%29%2A%5E%24%23%21%0D%0A")},
        {{QString(), QStringLiteral("p")},
         {QString(), QStringLiteral("50%+1 caf\u00e9")},
         QStringLiteral("p=50%25%2B1+caf%C3%A9")},
        {{QString(), QStringLiteral("k")}, {QString(), QStringLiteral(".:;?@\"<>|")}, QStringLiteral("k=.:;?@\"<>|")},
        {{QString()}, {QString()}, QString()},
    };
    // Pairs are joined with &, names and values escaped alike: a space becomes +, % becomes %25, +
    // becomes %2B and non-ASCII goes as UTF-8 bytes in upper-case hex, while .:;?@"<>| pass
    // unchanged. Index 0 is skipped, so lists holding only it give an empty form.
    for (const auto& c : cases) EXPECT_EQ(encodeForm(c.names, c.values), c.form) << c.form.toStdString();
}

TEST(HttpUtilities, ClientNameAndSizes) {
    const std::tuple<const char*, double, const char*> names[] = {
        {"My Agent", 1.5, "MyAgent/1.5"},
        {"a/b c", 2, "abc/2"},
        {"x", 0.25, "x/0.25"},
    };
    // clientName drops spaces and slashes from the name and adds / with the version, with no
    // decimal point for a whole number.
    for (const auto& [name, version, out] : names)
        EXPECT_EQ(clientName(QString::fromLatin1(name), version), QString::fromLatin1(out));

    const std::pair<double, const char*> sizes[] = {
        {0, "0B"},
        {1023, "1023B"},
        {512.5, "512.5B"},
        {1024, "1.0K"},
        {1536, "1.5K"},
        {1100, "1.0K"},
        {1048575, "1023.9K"},
        {1048576, "1.0M"},
        {3.0 * 1024 * 1048576, "3072.0M"},
        {1572864, "1.5M"},
    };
    // Below 1024 sizes show as bytes with B and only the decimals the value has; from 1024 as K,
    // from 1048576 as M, with no larger unit, so 3 × 1024 × 1048576 reads 3072.0M. The one decimal
    // is cut, not rounded: 1100 / 1024 is about 1.07 and shows 1.0K, and 1048575 shows 1023.9K.
    for (const auto& [x, out] : sizes) EXPECT_EQ(FormatSize(x), QString::fromLatin1(out)) << x;
}

TEST(HttpUtilities, FormatUrlAndRelativeUrls) {
    const std::pair<const char*, const char*> formats[] = {
        {"example.org", "http://example.org/"},
        {"HTTP://Example.ORG", "http://Example.ORG/"},
        {"http://h/p", "http://h/p"},
        {"/path", "http:///path"},
        {"", "http:///"},
    };
    for (const auto& [in, out] : formats) EXPECT_EQ(FormatURL(QString::fromLatin1(in)), QString::fromLatin1(out));

    const std::tuple<const char*, const char*, const char*> relatives[] = {
        {"http://h/a/b/", "../img/a.gif", "http://h/a/img/a.gif"},
        {"http://h/a/b", "c.gif", "http://h/a/b/c.gif"},
        {"http://h/a/page.html", "x.gif", "http://h/a/page.html/x.gif"},
        {"http://h/a/", "/x.gif", "http://h/a//x.gif"},
        {"h/a/", "./x", "http://h/a/./x"},
        {"HTTP://h/a/", "../../../x", "http://x"},
        {"http://h/", "", "http://h/"},
    };
    // In these rows the base is taken as a directory, / added when missing, even after a file
    // name; each ../ removes one segment, ./ and a leading / stay as given, and an empty reference
    // leaves the base as it is.
    for (const auto& [base, ref, out] : relatives)
        EXPECT_EQ(GetRelURL(QString::fromLatin1(base), QString::fromLatin1(ref)), QString::fromLatin1(out))
            << base << " " << ref;
}

TEST(HttpUtilities, AddressCutOfALookupAnswer) {
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QStringLiteral("example.org has address 93.184.216.34\n"), QStringLiteral("Error")},
        {QStringLiteral("The address is 10.0.0.1, cached\n"), QStringLiteral("10.0.0.1cached")},
        {QStringLiteral("a is 1.2.3.4\nb is 5.6.7.8"), QStringLiteral("1.2.3.4")},
        {QStringLiteral("x is 1 is 2"), QStringLiteral("1")},
        {QStringLiteral("x is \n"), QStringLiteral("Error")},
        {QString(), std::nullopt},
    };
    // Only the first line counts, and the text after its " is " becomes the address; a body with
    // no " is ", or with nothing after it, gives the word Error, and an empty body gives no answer
    // at all.
    for (const auto& [body, address] : cases) EXPECT_EQ(lookupAddressFrom(body), address) << body.toStdString();
}

}  // namespace
