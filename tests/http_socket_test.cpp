// The HTTP client against a scripted server of the tests' own on 127.0.0.1: what it sends,
// how it reads responses that arrive in all kinds of pieces, and the events its owner sees.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "http_server.h"
#include "platform/FileAttributes.h"
#include "support/TestProfile.h"
#include "windows/http/myhttpSocket.h"

namespace {

class FakeTicks : public platform::TickClock {
public:
    qint64 now = 0;
    qint64 ticks() const override { return now; }
};

// Writes down every event the client raises, in order.
struct Recorder {
    QStringList log;
    QByteArray body;
    QString file;
    QImage picture;
    bool finished = false, cancelled = false;
    QStringList answers;  // what NeedLoginPass answers, one per question
    QList<bool> retries;  // what LoginFailed answers, one per call

    void attach(myhttpSocket& c, bool loginHandlers = false) {
        c.DLFinished = [this](myhttpSocket&, const QByteArray& b, const QString& f, const QImage& p, const QString& t) {
            log << QStringLiteral("finished %1 [%2]").arg(QString::fromUtf8(b), t);
            body = b;
            file = f;
            picture = p;
            finished = true;
        };
        c.ReceivedHeaders = [this](myhttpSocket&, qint64 status) { log << QStringLiteral("headers %1").arg(status); };
        c.Error = [this](myhttpSocket&, qint64 code, const QString& m) {
            log << QStringLiteral("error %1 %2").arg(code).arg(m);
        };
        c.LocationChanged = [this](myhttpSocket&, const QString& l) { log << QStringLiteral("location ") + l; };
        c.Cancelled = [this](myhttpSocket&) {
            log << QStringLiteral("cancelled");
            cancelled = true;
        };
        if (!loginHandlers) return;
        c.NeedLoginPass = [this](myhttpSocket&, const QString& realm) {
            log << QStringLiteral("ask ") + realm;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        };
        c.LoginFailed = [this](myhttpSocket&) {
            log << QStringLiteral("login failed");
            return !retries.isEmpty() && retries.takeFirst();
        };
    }
    bool done() const { return finished || cancelled; }
};

class HttpSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        profile.profile().ticks = ticks;
        profile.apply();
        client.httpSocket();
        client.storeFolder = folder.path();
        rec.attach(client);
    }
    // Waits for the transfer to end, then a little longer for anything that should not come.
    void settle() {
        EXPECT_TRUE(waitUntil([&] { return rec.done(); }));
        QTest::qWait(80);
    }
    // The events of one GetFile that a fresh server answers with r, in a fresh recorder.
    QStringList eventsFor(const Reply& r) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer server({r});
        client.GetFile(server.url(QStringLiteral("/")));
        settle();
        return rec.log;
    }
    // The events of one GetFile whose answer comes in these pieces, each written once the client
    // has read the one before, so that each reaches it in a read of its own; then the server
    // closes the connection, or keeps it open. Kept open, what the client has not ended by the
    // read of the last piece it never ends but at the silence bound: the log then says so.
    QStringList eventsForPieces(const QList<QByteArray>& pieces, bool close = true) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer server({Reply{{}, false}});
        client.GetFile(server.url(QStringLiteral("/")));
        EXPECT_TRUE(waitOnEvents([&] { return server.requests.size() == 1; }));
        QTcpSocket* peer = server.connection(0);
        // The client's end of the connection, only to see when it has read a piece.
        QTcpSocket* own = nullptr;
        for (QTcpSocket* s : client.findChildren<QTcpSocket*>())
            if (s->state() == QAbstractSocket::ConnectedState) own = s;
        if (!peer || !own) {
            ADD_FAILURE() << "no connection";
            return {};
        }
        int reads = 0;
        QObject::connect(own, &QTcpSocket::readyRead, own, [&reads] { ++reads; });
        for (const QByteArray& piece : pieces) {
            if (rec.done()) break;
            const int before = reads;
            peer->write(piece);
            peer->flush();
            EXPECT_TRUE(waitOnEvents([&] { return reads > before || rec.done(); }));
        }
        if (!close) return rec.done() ? rec.log : rec.log + QStringList{QStringLiteral("still open")};
        peer->disconnectFromHost();
        EXPECT_TRUE(waitOnEvents([&] { return rec.done(); }));
        return rec.log;
    }
    QByteArray fileBytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    TestProfile profile;
    std::shared_ptr<FakeTicks> ticks = std::make_shared<FakeTicks>();
    QTemporaryDir folder;
    myhttpSocket client;
    Recorder rec;
};

TEST_F(HttpSocketTest, LengthInOneReadFinishesWithoutWaitingForTheClose) {
    ScriptedServer server({reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false)});
    client.GetFile(server.url(QStringLiteral("/a/b?c")));
    settle();
    EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers 200"), QStringLiteral("finished hello []")}));
    EXPECT_EQ(rec.file, QDir(folder.path()).filePath(QStringLiteral("KQ http 0")));
    EXPECT_TRUE(rec.picture.isNull());
    EXPECT_FALSE(QFile::exists(rec.file));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].toStdString(),
              QStringLiteral("GET /a/b?c HTTP/1.1\r\nUser-Agent: httpSocket/2.0\r\nHost: 127.0.0.1:%1\r\n"
                             "Connection: close\r\n\r\n")
                  .arg(server.port())
                  .toStdString());
    EXPECT_EQ(client.method, client.GET);
}

TEST_F(HttpSocketTest, HeaderBlocksSplitAcrossReads) {
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        const char* type;
    };
    const Case cases[] = {
        {"LF-only breaks, split inside a line and at the marker",
         {"HTTP/1.1 200 OK\nContent-Ty", "pe: text/plain\n", "\nab", "c"},
         "text/plain"},
        {"CR LF split between the two reads", {"HTTP/1.1 200 OK\r", "\nContent-Type: x/y\r\n\r\nabc"}, "x/y"},
        {"CR-only breaks", {"HTTP/1.1 200 OK\rContent-Type: a/b\r", "\rabc"}, "a/b"},
        {"header and body in one read", {"HTTP/1.1 200 OK\r\nContent-Type:  t/u \r\n\r\nabc"}, "t/u"},
    };
    for (const Case& c : cases) {
        rec = Recorder();
        rec.attach(client);
        Reply r;
        for (const QByteArray& chunk : c.chunks) r.chunks << Chunk{chunk};
        ScriptedServer server({r});
        client.GetFile(server.url(QStringLiteral("/")));
        settle();
        EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers 200"),
                                        QStringLiteral("finished abc [%1]").arg(QString::fromLatin1(c.type))}))
            << c.name;
    }
}

// A line of a header block ends at LF, a CR before it being part of the break, and the block
// ends at its first empty line, whichever of the two breaks each line has: a server writes its
// own lines in CR LF and passes a script's on in LF alone, or the other way round. A block in
// CR alone reads too, but one that mixes CR alone with LF is refused before its headers are
// taken for anything, as soon as the LF that spoils it is read. Each block of an answer has the
// line break of its own status line. The result is the same whole, split in two at any byte,
// and one byte per read, whether the server then closes the connection or keeps it open.
TEST_F(HttpSocketTest, AnswersReadTheSameHoweverTheReadsSplitThem) {
    const QString h200 = QStringLiteral("headers 200");
    const QString error123 = QStringLiteral("error 123 The response could not be read.");
    const QStringList unreadable{h200, error123, QStringLiteral("cancelled")};
    const QStringList refused{error123, QStringLiteral("cancelled")};
    const auto finished = [&](const char* body, const char* type) {
        return QStringList{
            h200, QStringLiteral("finished %1 [%2]").arg(QString::fromLatin1(body), QString::fromLatin1(type))};
    };
    const QStringList continued = QStringList{QStringLiteral("headers 100")} + finished("hello", "");
    const struct {
        const char* name;
        QByteArray answer;  // then the server's close, or nothing more
        QStringList log;
        bool endsAtClose = false;  // only the close ends the answer: kept open, it never ends
    } cases[] = {
        {"status line in CR LF, a header line in LF", "HTTP/1.1 200 OK\r\nX: a\nContent-Length: 5\r\n\r\nhelloEXTRA",
         finished("hello", "")},
        {"lengths that differ after an LF line",
         "HTTP/1.1 200 OK\r\nServer: x\nContent-Length: 5\nContent-Length: 9\n\nhelloEXTRA", unreadable},
        {"chunked after an LF line",
         "HTTP/1.1 200 OK\r\nServer: x\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         finished("hello", "")},
        {"another coding after an LF line", "HTTP/1.1 200 OK\r\nServer: x\nTransfer-Encoding: gzip\r\n\r\nGZIPDATA",
         unreadable},
        {"CR LF LF ends the block before a CR LF CR LF in the body",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\nab\r\n\r\nEXTRA", finished("ab\r\n\r", "")},
        {"a server's lines in CR LF, then a script's in LF",
         "HTTP/1.0 200 Script output follows\r\nServer: x\r\nDate: y\r\nContent-Type: text/plain\n"
         "Content-Length: 5\n\nhelloEXTRA",
         finished("hello", "text/plain")},
        {"LF LF ends the block before a CR LF CR LF in a body without a length",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\n\nline1\r\n\r\nline3\r\n",
         finished("line1\r\n\r\nline3\r\n", "text/plain"), true},
        {"status line in LF, header lines in CR LF",
         "HTTP/1.1 200 OK\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhelloEXTRA",
         finished("hello", "text/plain")},
        {"LF CR LF ends the block", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\n\r\nhelloEXTRA",
         finished("hello", "text/plain")},
        {"CR alone", "HTTP/1.1 200 OK\rContent-Type: text/plain\rContent-Length: 5\r\rhelloEXTRA",
         finished("hello", "text/plain")},
        {"CR alone, the body right after the block", "HTTP/1.1 200 OK\rContent-Length: 5\r\rhello",
         finished("hello", "")},
        // Only the close tells that no LF follows the block's last CR CR.
        {"CR alone, the block ending the answer", "HTTP/1.1 200 OK\rContent-Type: text/plain\r\r",
         finished("", "text/plain"), true},
        // Past the byte after the block's end, an LF is the body's.
        {"CR alone, an LF in the body", "HTTP/1.1 200 OK\rContent-Length: 5\r\rh\nlloEXTRA", finished("h\nllo", "")},
        // Read in CR alone, these would glue the LF lines to the line before them.
        {"status line in CR alone, then a length in LF", "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5\n\nhelloEXTRA",
         refused},
        {"status line in CR alone, then chunked in LF",
         "HTTP/1.1 200 OK\rServer: x\nTransfer-Encoding: chunked\n\n5\r\nhello\r\n0\r\n\r\n", refused},
        {"status line in CR alone, then lengths that differ in LF",
         "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5\nContent-Length: 9\n\nhelloEXTRA", refused},
        // No end would ever come: the LF tells at once what the close, the silence bound or the
        // size bound would tell only later, and as another fault.
        {"status line in CR alone, then lines in CR LF", "HTTP/1.1 200 OK\rServer: x\nContent-Length: 5\r\n\r\nhello",
         refused},
        // A redirect nobody follows: neither it nor the headers are announced.
        {"a redirect in CR alone, then lines in LF",
         "HTTP/1.1 302 Found\rLocation: http://127.0.0.1:1/x\rServer: x\nContent-Length: 0\n\n", refused},
        // CR CR LF, a script's lines converted to CR LF twice: read in CR alone, the block would
        // end at the status line and the header lines would make the body.
        {"a length in CR CR LF", "HTTP/1.1 200 OK\r\r\nContent-Length: 5\r\r\n\r\r\nhelloEXTRA", refused},
        {"chunked in CR CR LF", "HTTP/1.1 200 OK\r\r\nTransfer-Encoding: chunked\r\r\n\r\r\n5\r\nhello\r\n0\r\n\r\n",
         refused},
        {"a redirect in CR alone, its block followed by LF", "HTTP/1.1 302 Found\rLocation: http://127.0.0.1:1/x\r\r\n",
         refused},
        {"a 100 in CR alone, then the final answer in CR LF",
         "HTTP/1.1 100 Continue\r\rHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", continued},
        {"a 100 in CR LF, then the final answer in CR alone",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\rContent-Length: 5\r\rhelloEXTRA", continued},
        // The chunks say where the body ends: a length beside them would cut it short.
        {"a length beside chunks",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n "
         "world\r\n0\r\n\r\n",
         finished("hello world", "")},
    };
    for (const auto& c : cases) {
        QList<std::pair<QString, QList<QByteArray>>> splits{{QStringLiteral("whole"), {c.answer}}};
        for (qsizetype cut = 1; cut < c.answer.size(); ++cut)
            splits.append({QStringLiteral("cut at %1").arg(cut), {c.answer.left(cut), c.answer.mid(cut)}});
        QList<QByteArray> bytes;
        for (const char b : c.answer) bytes << QByteArray(1, b);
        splits.append({QStringLiteral("one byte per read"), bytes});
        qsizetype tried = 0, wrong = 0;
        QStringList shown;  // the first wrong reads with each end of the connection
        for (const bool close : {true, false}) {
            if (!close && c.endsAtClose) continue;
            qsizetype wrongHere = 0;
            for (const auto& [how, pieces] : splits) {
                const QStringList log = eventsForPieces(pieces, close);
                ++tried;
                if (log != c.log && wrongHere++ < 2)
                    shown << (close ? QString() : QStringLiteral("kept open, ")) + how + QStringLiteral(": ") +
                                 log.join(QStringLiteral(" | "));
            }
            wrong += wrongHere;
        }
        EXPECT_EQ(wrong, 0) << c.name << ": " << wrong << " of " << tried << " reads differ from "
                            << c.log.join(QStringLiteral(" | ")).toStdString() << ", the first:\n"
                            << shown.join(u'\n').toStdString();
    }
}

TEST_F(HttpSocketTest, BodyWithoutLengthEndsWithTheConnectionAndProgressSaysInfinite) {
    QList<double> fractions;
    client.MoreDataDelay = 0;
    client.MoreData = [&](myhttpSocket&, qint64, qint64, qint64, double f) { fractions << f; };
    ScriptedServer server({Reply{{Chunk{"HTTP/1.1 200 OK\r\n\r\nfirst "}, Chunk{"second"}}}});
    client.GetFile(server.url(QStringLiteral("/")));
    settle();
    EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers 200"), QStringLiteral("finished first second []")}));
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_TRUE(std::isinf(fractions.last()));
}

// The server keeps the connection open: an interim answer ends nothing, and the final answer
// after it is the one the owner gets, whether it comes in the same read or a later one.
TEST_F(HttpSocketTest, InterimAnswersAreFollowedByTheFinalOne) {
    const QByteArray final = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    const QString h200 = QStringLiteral("headers 200");
    const QString ok = QStringLiteral("finished ok []");
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        QStringList log;
    } cases[] = {
        {"100 in the same read as the final answer",
         {"HTTP/1.1 100 Continue\r\n\r\n" + final},
         {QStringLiteral("headers 100"), h200, ok}},
        {"1xx other than 100",
         {"HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n", final},
         {QStringLiteral("headers 103"), h200, ok}},
        {"102, then a 103 with a type and a length of its own",
         {"HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nContent-Type: image/png\r\n"
          "Content-Length: 7\r\n\r\n" +
          final},
         {QStringLiteral("headers 102"), QStringLiteral("headers 103"), h200, ok}},
        {"each block with the line break of its own status line",
         {"HTTP/1.1 103 Early Hints\nLink: </s.css>\n\n" + final},
         {QStringLiteral("headers 103"), h200, ok}},
        {"101, never asked for, is an error",
         {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n", final},
         {QStringLiteral("headers 101"), QStringLiteral("error 123 The response could not be read."),
          QStringLiteral("cancelled")}},
        // A location on either points to no redirect: none is announced, none followed.
        {"an interim answer's location",
         {"HTTP/1.1 103 Early Hints\r\nLocation: http://127.0.0.1:1/x\r\n\r\n", final},
         {QStringLiteral("headers 103"), h200, ok}},
        {"101 with a location is an error all the same",
         {"HTTP/1.1 101 Switching Protocols\r\nLocation: http://127.0.0.1:1/x\r\nUpgrade: x\r\n\r\n", final},
         {QStringLiteral("headers 101"), QStringLiteral("error 123 The response could not be read."),
          QStringLiteral("cancelled")}},
    };
    for (const auto& c : cases) {
        Reply r{{}, false};
        for (const QByteArray& chunk : c.chunks) r.chunks << Chunk{chunk};
        EXPECT_EQ(eventsFor(r), c.log) << c.name;
    }
}

TEST_F(HttpSocketTest, FiveRedirectsAreFollowedTheSixthCancels) {
    for (int hops : {5, 6}) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer server;
        QList<Reply> replies;
        QStringList expected;
        for (int i = 1; i <= hops; ++i) {
            const QString to = server.url(QStringLiteral("/r%1").arg(i));
            // The old connection stays open a moment and then closes: that late close must
            // not touch the transfer that has moved on.
            replies << Reply{{Chunk{QStringLiteral("HTTP/1.1 302 Found\r\nLocation: %1\r\nContent-Length: 4\r\n\r\n")
                                        .arg(to)
                                        .toLatin1(),
                                    0},
                              Chunk{"moved", 150}}};
            expected << QStringLiteral("location ") + to;
            if (i <= 5) expected << QStringLiteral("headers 302");
        }
        replies << reply("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone");
        server.setReplies(replies);
        client.GetFile(server.url(QStringLiteral("/r0")));
        settle();
        QTest::qWait(200);
        if (hops == 5)
            expected << QStringLiteral("headers 200") << QStringLiteral("finished done []");
        else
            expected << QStringLiteral("cancelled") << QStringLiteral("headers 302");
        EXPECT_EQ(rec.log, expected) << hops;
        EXPECT_EQ(server.requests.size(), 6) << hops;  // the sixth location is not asked for
        EXPECT_EQ(client.numRef, hops);
    }
}

TEST_F(HttpSocketTest, LocationOnA200IsFollowedAndCredentialsStayOnTheirServer) {
    ScriptedServer server;
    // Another host on the same port: only the host name tells the two servers apart.
    ScriptedServer other({reply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthere")},
                         QHostAddress(QStringLiteral("127.0.0.2")), server.port());
    ASSERT_TRUE(other.listening());
    server.setReplies({
        reply("HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 1\r\n\r\nx"),
        // With the credentials: a 200 that moves on, first on the same server, then away.
        reply("HTTP/1.1 200 OK\r\nLocation: " + server.url(QStringLiteral("/same")).toLatin1() +
              "\r\nContent-Length: 1\r\n\r\ny"),
        reply("HTTP/1.1 200 OK\r\nLocation: " + other.url(QStringLiteral("/away")).toLatin1() +
              "\r\nContent-Length: 1\r\n\r\nz"),
    });
    rec.attach(client, true);
    rec.answers << QStringLiteral("user:pw");
    client.GetFile(server.url(QStringLiteral("/start")));
    settle();
    EXPECT_EQ(rec.body, QByteArray("there"));
    ASSERT_EQ(server.requests.size(), 3);
    ASSERT_EQ(other.requests.size(), 1);
    EXPECT_FALSE(server.requests[0].contains("Authorization"));
    EXPECT_TRUE(server.requests[1].contains("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"));
    EXPECT_TRUE(server.requests[2].contains("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"));
    EXPECT_TRUE(server.requests[2].startsWith("GET /same "));
    EXPECT_FALSE(other.requests[0].contains("Authorization")) << other.requests[0].toStdString();
}

TEST_F(HttpSocketTest, ResumedDownloadWritesAtTheOffsetOnlyFor206) {
    struct Case {
        QByteArray answer;
        QByteArray file;
    };
    const Case cases[] = {
        {"HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\n\r\nabcde", "0123456789abcde"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nwhole!", "whole!"},
    };
    const QString path = QDir(folder.path()).filePath(QStringLiteral("resume.bin"));
    for (const Case& c : cases) {
        rec = Recorder();
        rec.attach(client);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("0123456789stale-tail");
        f.close();
        ScriptedServer server({reply(c.answer, false)});
        client.partialStart = 10;
        client.DownloadFile(server.url(QStringLiteral("/f")), path);
        settle();
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_TRUE(server.requests[0].contains("\r\nRange: bytes=10-\r\n"));
        EXPECT_EQ(rec.log.last(), QStringLiteral("finished  []"));
        EXPECT_EQ(rec.file, path);
        EXPECT_EQ(fileBytes(path).toStdString(), c.file.toStdString());
        EXPECT_EQ(client.partialStart, 0);
    }
}

TEST_F(HttpSocketTest, DownloadEmptiesTheTargetFirstAndMarksItsType) {
    const QString path = QDir(folder.path()).filePath(QStringLiteral("page.html"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old contents that are longer");
    f.close();
    ScriptedServer server({reply("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\nnew")});
    client.DownloadFile(server.url(QStringLiteral("/")), path);
    EXPECT_EQ(QFileInfo(path).size(), 0);
    settle();
    EXPECT_EQ(fileBytes(path), QByteArray("new"));
    const platform::MacAttributes a = platform::readMacAttributes(path);
    if (!a.type.isEmpty()) {  // where the file system keeps extended attributes
        EXPECT_EQ(a.type, QStringLiteral("TEXT"));
        EXPECT_EQ(a.creator, QStringLiteral("ttxt"));
    }
}

const QByteArray k401 =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Zone\"\r\n"
    "Content-Length: 6\r\n\r\ndenied";
const QByteArray k200 = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
const QByteArray k401WithoutChallenge = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 4\r\n\r\nnope";

TEST_F(HttpSocketTest, BasicAuthenticationAsksRetriesAndGivesUp) {
    struct Case {
        const char* name;
        bool handlers;
        QStringList answers;
        QList<bool> retries;
        QList<QByteArray> replies;
        QStringList log;
    };
    const QString ask = QStringLiteral("ask Zone\"");
    const QString h401 = QStringLiteral("headers 401");
    const QString cancelled = QStringLiteral("cancelled");
    const QString denied = QStringLiteral("finished denied []");
    const QString failed = QStringLiteral("login failed");
    const Case cases[] = {
        {"no handler", false, {}, {}, {k401}, {h401, cancelled, denied}},
        {"handler answers nothing", true, {QString()}, {}, {k401}, {h401, ask, cancelled, denied}},
        {"answer without a colon", true, {QStringLiteral("user")}, {}, {k401}, {h401, ask, cancelled, denied}},
        {"credentials accepted",
         true,
         {QStringLiteral("u:p")},
         {},
         {k401, k200},
         {h401, ask, QStringLiteral("headers 200"), QStringLiteral("finished ok []")}},
        {"refused, owner gives up",
         true,
         {QStringLiteral("u:p")},
         {false},
         {k401, k401},
         {h401, ask, h401, failed, cancelled, denied}},
        {"refused, owner tries again",
         true,
         {QStringLiteral("u:p"), QStringLiteral("u:q")},
         {true},
         {k401, k401, k200},
         {h401, ask, h401, failed, ask, QStringLiteral("headers 200"), QStringLiteral("finished ok []")}},
        {"refused without a new challenge: nothing more is asked",
         true,
         {QStringLiteral("u:p")},
         {true},
         {k401, k401WithoutChallenge},
         {h401, ask, h401, QStringLiteral("finished nope []")}},
    };
    for (const Case& c : cases) {
        myhttpSocket fresh;
        fresh.httpSocket();
        fresh.storeFolder = folder.path();
        rec = Recorder();
        rec.attach(fresh, c.handlers);
        rec.answers = c.answers;
        rec.retries = c.retries;
        QList<Reply> replies;
        for (const QByteArray& r : c.replies) replies << reply(r, false);
        ScriptedServer server(replies);
        fresh.GetFile(server.url(QStringLiteral("/secret")));
        EXPECT_TRUE(waitUntil([&] { return rec.finished; })) << c.name;
        QTest::qWait(80);
        EXPECT_EQ(rec.log, c.log) << c.name;
        EXPECT_EQ(server.requests.size(), c.replies.size()) << c.name;
        if (server.requests.size() > 2) {
            EXPECT_TRUE(server.requests[2].contains("Authorization: Basic dTpx\r\n")) << c.name;
        }
    }
}

TEST_F(HttpSocketTest, HeadAnsweredWith200ClosesAfterTheHeaders) {
    ScriptedServer server({reply("HTTP/1.1 200 OK\r\nContent-Length: 99\r\nX-Test: yes\r\n\r\n", false)});
    client.method = client.HEAD;
    client.GetFile(server.url(QStringLiteral("/h")));
    EXPECT_TRUE(waitUntil([&] { return !rec.log.isEmpty(); }));
    QTest::qWait(150);
    EXPECT_EQ(rec.log, QStringList{QStringLiteral("headers 200")});
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.GetHeaderVal(QStringLiteral("x-test")), QStringLiteral(" yes"));
    EXPECT_TRUE(server.requests.value(0).startsWith("HEAD /h HTTP/1.1\r\n"));
}

// The server keeps each connection open: these answers end with their header block, with an
// empty body whatever length they announce and whatever follows them.
TEST_F(HttpSocketTest, BodilessAnswersEndWithTheirHeaderBlock) {
    const struct {
        const char* name;
        bool head;
        QByteArray answer;
        int status;
    } cases[] = {
        {"HEAD answered with 404", true, "HTTP/1.1 404 Not Found\r\nContent-Length: 120\r\n\r\n", 404},
        {"204", false, "HTTP/1.1 204 No Content\r\nContent-Length: 4\r\n\r\njunk", 204},
        {"304", false, "HTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\n", 304},
        {"304 without a length", false, "HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n", 304},
        {"a length of 0", false, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\njunk", 200},
    };
    for (const auto& c : cases) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer server({reply(c.answer, false)});
        if (c.head) client.method = client.HEAD;
        client.GetFile(server.url(QStringLiteral("/b")));
        settle();
        EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers %1").arg(c.status), QStringLiteral("finished  []")}))
            << c.name;
        EXPECT_FALSE(client.isConnected()) << c.name;
    }
}

TEST_F(HttpSocketTest, BodyIsExactlyTheAnnouncedLength) {
    const QString path = QDir(folder.path()).filePath(QStringLiteral("exact.bin"));
    const struct {
        const char* name;
        QList<QByteArray> chunks;
        bool toFile;
        bool close;
        QByteArray body;
    } cases[] = {
        {"more in the same read", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHELLOWORLD"}, false, false, "HELLO"},
        {"the rest and more in a later read",
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHE", "LLOWORLD"},
         false,
         false,
         "HELLO"},
        {"into a file", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nHELLOWORLD"}, true, false, "HELLO"},
        {"a length of 0, then bytes and the close",
         {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\njunk"},
         false,
         true,
         ""},
        {"LF breaks with a CR inside a value, then more and the close",
         {"HTTP/1.1 200 OK\nX-Note: a\rb\nContent-Length: 5\n\nhelloEXTRA"},
         false,
         true,
         "hello"},
    };
    for (const auto& c : cases) {
        rec = Recorder();
        rec.attach(client);
        Reply r{{}, c.close};
        for (const QByteArray& chunk : c.chunks) r.chunks << Chunk{chunk};
        ScriptedServer server({r});
        if (c.toFile)
            client.DownloadFile(server.url(QStringLiteral("/")), path);
        else
            client.GetFile(server.url(QStringLiteral("/")));
        settle();
        ASSERT_TRUE(rec.finished) << c.name;
        EXPECT_EQ((c.toFile ? fileBytes(path) : rec.body).toStdString(), c.body.toStdString()) << c.name;
        EXPECT_EQ(client.fileLen, c.body.size()) << c.name;
    }
}

// A redirect's body arrives in the same read as its header block: it is no part of the
// next response.
TEST_F(HttpSocketTest, WhatCameWithARedirectStaysWithIt) {
    ScriptedServer server;
    server.setReplies({reply("HTTP/1.1 302 Found\r\nLocation: " + server.url(QStringLiteral("/to")).toLatin1() +
                                 "\r\nContent-Length: 11\r\n\r\nmoved\r\n\r\nto",
                             false),
                       reply(k200)});
    client.GetFile(server.url(QStringLiteral("/from")));
    settle();
    EXPECT_EQ(rec.log.mid(1), (QStringList{QStringLiteral("headers 302"), QStringLiteral("headers 200"),
                                           QStringLiteral("finished ok []")}));
}

// The owner may send a request of its own with DoConnect: a body without a length still ends
// with the server's close.
TEST_F(HttpSocketTest, OwnersOwnRequestEndsWithTheServersClose) {
    ScriptedServer server({Reply{{Chunk{"HTTP/1.1 200 OK\r\n\r\nfirst "}, Chunk{"second"}}}});
    client.DoConnect(server.url(QStringLiteral("/own")));
    settle();
    EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers 200"), QStringLiteral("finished first second []")}));
    EXPECT_TRUE(server.requests.value(0).startsWith("GET /own HTTP/1.1\r\n"));
}

// A request the owner sends again after an answer whose header block failed starts afresh: the
// line break of that block is no part of the next answer's.
TEST_F(HttpSocketTest, OwnersRequestAfterAFailedHeaderBlockReadsItsOwnLineBreak) {
    const struct {
        const char* name;
        Reply failed;
        QByteArray next;
    } cases[] = {
        {"a block in CR alone refused for its LF, then an answer in CR LF",
         reply("HTTP/1.1 200 OK\rServer: x\n", false), k200},
        {"a block in CR LF cut by the close, then an answer in CR alone", reply("HTTP/1.1 200 OK\r\nServer: x\r\n"),
         "HTTP/1.1 200 OK\rContent-Length: 2\r\rok"},
    };
    for (const auto& c : cases) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer server({c.failed, reply(c.next)});
        client.GetFile(server.url(QStringLiteral("/")));
        settle();
        ASSERT_TRUE(rec.cancelled) << c.name;
        rec = Recorder();
        rec.attach(client);
        client.DoConnect(server.url(QStringLiteral("/again")));
        settle();
        EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers 200"), QStringLiteral("finished ok []")})) << c.name;
    }
}

// A body kept in memory gets its announced length as one block before it arrives, and the
// client lets the block go once the transfer ends or fails.
TEST_F(HttpSocketTest, BodyInMemoryIsReservedFromItsLengthAndReleasedAtTheEnd) {
    const QByteArray body(100000, 'b');
    qsizetype roomAtFirstProgress = -1;
    client.MoreDataDelay = 0;
    client.MoreData = [&](myhttpSocket& c, qint64, qint64, qint64, double) {
        if (roomAtFirstProgress < 0) roomAtFirstProgress = c.text.capacity();
    };
    ScriptedServer server({Reply{
        {Chunk{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body.left(10)}, Chunk{body.mid(10)}}, false}});
    client.GetFile(server.url(QStringLiteral("/")));
    settle();
    EXPECT_GE(roomAtFirstProgress, body.size());
    EXPECT_TRUE(rec.body == body);  // the owner's copy outlives the client's release
    EXPECT_EQ(client.text.capacity(), 0);

    // Past the bound: the error, and nothing held.
    rec = Recorder();
    rec.attach(client);
    client.maxBodyInMemory = 1000;
    ScriptedServer big({Reply{{Chunk{"HTTP/1.1 200 OK\r\n\r\n" + body.left(600)}, Chunk{body.left(600)}}, false}});
    client.GetFile(big.url(QStringLiteral("/")));
    settle();
    EXPECT_EQ(rec.log.value(1), QStringLiteral("error 122 The response is too large."));
    EXPECT_EQ(client.text.capacity(), 0);
}

TEST_F(HttpSocketTest, RefusedConnectionReportsAnError) {
    quint16 port = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    client.GetFile(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    settle();
    EXPECT_EQ(rec.log,
              (QStringList{QStringLiteral("error 101 Error opening connection."), QStringLiteral("cancelled")}));
    EXPECT_EQ(client.LastErrorCode(), 101);
}

TEST_F(HttpSocketTest, ConnectionClosedTooEarlyIsADroppedConnection) {
    const QString dropped = QStringLiteral("error 104 Connection Dropped.");
    const struct {
        const char* name;
        QByteArray answer;
        QStringList log;
    } cases[] = {
        {"before any header", "", {dropped, QStringLiteral("cancelled")}},
        {"inside the header block", "HTTP/1.1 200 OK\r\nContent-", {dropped, QStringLiteral("cancelled")}},
        {"short of the length",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfour",
         {QStringLiteral("headers 200"), dropped, QStringLiteral("cancelled")}},
        {"before the last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfour\r\n",
         {QStringLiteral("headers 200"), dropped, QStringLiteral("cancelled")}},
        {"a length of 0 is complete: the close is no drop",
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         {QStringLiteral("headers 200"), QStringLiteral("finished  []")}},
    };
    for (const auto& c : cases) EXPECT_EQ(eventsFor(reply(c.answer)), c.log) << c.name;
}

// Where the body ends must be told by one length or by chunks: a length that is no number,
// lengths that differ or a coding this client cannot undo end the transfer with the read
// error, before anything is taken for the body and before the server's close.
TEST_F(HttpSocketTest, BodyIsFramedOnlyByALengthOrACodingThatCanBeRead) {
    const QStringList unreadable{QStringLiteral("headers 200"),
                                 QStringLiteral("error 123 The response could not be read."),
                                 QStringLiteral("cancelled")};
    const QStringList hello{QStringLiteral("headers 200"), QStringLiteral("finished hello []")};
    const QByteArray chunks = "\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    const struct {
        const char* name;
        QByteArray answer;
        QStringList log;
    } cases[] = {
        {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello", unreadable},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nhello",
         unreadable},
        {"a coding whose name only ends in chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: notchunked" + chunks,
         unreadable},
        {"another coding before chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked" + chunks, unreadable},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhelloEXTRA", hello},
        {"the same length as a list", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\n\r\nhelloEXTRA", hello},
        {"chunks beside a length that is no number",
         "HTTP/1.1 200 OK\r\nContent-Length: abc\r\nTransfer-Encoding: chunked" + chunks, hello},
        // A folded line continues the length before it: "5 6" is no length.
        {"a length folded onto a second line", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n 6\r\n\r\nhelloEXTRA",
         unreadable},
        {"a folded length in LF lines", "HTTP/1.1 200 OK\nContent-Length: 5\n\t6\n\nhelloEXTRA", unreadable},
        // A chunk size is hex digits alone.
        {"a chunk size in 0x form", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n",
         unreadable},
        {"a chunk size with a plus", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n",
         unreadable},
        {"a last chunk of -0", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-0\r\n\r\n", unreadable},
        // A size past what a count holds would wrap to the last chunk, or to a size the bytes after
        // it fill.
        {"a chunk size of 16 hex digits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nhello\r\n0\r\n\r\n", unreadable},
        {"a chunk size of 17 hex digits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000005\r\nhello\r\n0\r\n\r\n", unreadable},
    };
    for (const auto& c : cases) EXPECT_EQ(eventsFor(reply(c.answer)), c.log) << c.name;
}

TEST_F(HttpSocketTest, ChunkedBodyIsDecoded) {
    ScriptedServer server({Reply{{Chunk{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi"},
                                  Chunk{"ki\r\n5;x=y\r\npedia\r"}, Chunk{"\n0\r\n\r\n"}},
                                 false}});
    client.GetFile(server.url(QStringLiteral("/")));
    settle();
    EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers 200"), QStringLiteral("finished Wikipedia []")}));
}

TEST_F(HttpSocketTest, ProgressIsThrottledOnTheTickClock) {
    struct Event {
        qint64 received, expected, perSecond;
        double fraction;
    };
    QList<Event> events;
    client.MoreData = [&](myhttpSocket&, qint64 r, qint64 e, qint64 s, double f) { events << Event{r, e, s, f}; };
    ScriptedServer server({Reply{{}, false}});
    ticks->now = 1000;
    client.GetFile(server.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }));
    QTcpSocket* peer = server.connection(0);
    const auto send = [&](const QByteArray& bytes, qint64 at) {
        ticks->now = at;
        peer->write(bytes);
        peer->flush();
        QTest::qWait(60);
    };
    send("HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n", 1000);  // headers at tick 1000, empty body part
    send("0123456789", 1010);                                     // 10 ticks later: too soon
    send("0123456789", 1030);                                     // 30 ticks: an event
    send("0123456789", 1040);                                     // 10 ticks later: too soon
    send("0123456789", 1055);                                     // 25 ticks later: too soon
    ASSERT_TRUE(waitUntil([&] { return rec.finished; }));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].received, 20);
    EXPECT_EQ(events[0].expected, 40);
    EXPECT_EQ(events[0].perSecond, 40);  // 20 bytes in 30 ticks, half a second
    EXPECT_DOUBLE_EQ(events[0].fraction, 0.5);
    EXPECT_EQ(client.lastMD, 1030);
}

TEST_F(HttpSocketTest, ProgressRateOverAZeroIntervalIsZero) {
    QList<qint64> rates;
    client.MoreDataDelay = 0;
    client.MoreData = [&](myhttpSocket&, qint64, qint64, qint64 s, double) { rates << s; };
    ScriptedServer server({Reply{{Chunk{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc"}, Chunk{"def"}}}});
    client.GetFile(server.url(QStringLiteral("/")));
    settle();
    EXPECT_EQ(rates, (QList<qint64>{0, 0}));
}

TEST_F(HttpSocketTest, GetFilePicksTheFirstFreeName) {
    for (const char* name : {"KQ http 0", "KQ http 1"}) {
        QFile f(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A dangling link is not a free name: writing there would follow it.
    ASSERT_TRUE(QFile::link(QDir(folder.path()).filePath(QStringLiteral("nowhere")),
                            QDir(folder.path()).filePath(QStringLiteral("KQ http 2"))));
    ScriptedServer server({reply(k200)});
    client.GetFile(server.url(QStringLiteral("/")));
    EXPECT_EQ(client.writeFile, QDir(folder.path()).filePath(QStringLiteral("KQ http 3")));
    settle();
    EXPECT_EQ(rec.file, client.writeFile);
}

TEST_F(HttpSocketTest, SetUpFillsTheDefaultsAndAPrivateStoreFolder) {
    myhttpSocket fresh;
    EXPECT_TRUE(fresh.crlf.isEmpty());
    EXPECT_EQ(fresh.mime, QStringList{QString()});
    fresh.httpSocket();
    EXPECT_EQ(fresh.crlf, QByteArray("\r\n"));
    EXPECT_EQ(fresh.mime.size(), 9);
    EXPECT_EQ(fresh.mime.value(1), QStringLiteral("text/*"));
    EXPECT_EQ(fresh.mimeType.value(6), QStringLiteral("VfW TVOD"));
    EXPECT_EQ(fresh.mime.value(8), QStringLiteral("video/quicktime"));
    EXPECT_EQ(fresh.storePrefix, QStringLiteral("KQ http "));
    EXPECT_EQ(fresh.clientString, QStringLiteral("httpSocket/2.0"));
    EXPECT_EQ(fresh.bufferSize, 32768);
    EXPECT_EQ(fresh.MoreDataDelay, 30);
    EXPECT_EQ(fresh.method, 1);
    EXPECT_EQ(fresh.OPTIONS, 6);
    EXPECT_TRUE(fresh.saveStoreFile);
    EXPECT_FALSE(fresh.storeInFile);
    const QFileInfo info(fresh.storeFolder);
    EXPECT_TRUE(info.isDir());
    EXPECT_FALSE(info.isSymLink());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_NE(fresh.storeFolder, QDir::tempPath());
}

TEST_F(HttpSocketTest, SpillAtBufferSizeKeepsTheWholeBodyInTheFile) {
    for (bool keep : {true, false}) {
        rec = Recorder();
        rec.attach(client);
        client.storeInFile = true;
        client.saveStoreFile = keep;
        client.bufferSize = 8;
        qint64 spilledWhileRunning = -1;
        client.MoreDataDelay = 0;
        client.MoreData = [&](myhttpSocket& c, qint64 received, qint64, qint64, double) {
            if (received == 14) spilledWhileRunning = QFileInfo(c.writeFile).size();
        };
        ScriptedServer server(
            {Reply{{Chunk{"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n1234567"}, Chunk{"89abcde"}, Chunk{"fghijk"}},
                   false}});
        client.GetFile(server.url(QStringLiteral("/")));
        settle();
        EXPECT_EQ(spilledWhileRunning, 14) << keep;
        EXPECT_EQ(rec.body, QByteArray("123456789abcdefghijk")) << keep;
        if (keep)
            EXPECT_EQ(fileBytes(rec.file), QByteArray("123456789abcdefghijk"));
        else
            EXPECT_FALSE(QFile::exists(rec.file));
    }
}

TEST_F(HttpSocketTest, ImageBodyComesAsAPictureAndAFile) {
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ScriptedServer server({reply("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                 QByteArray::number(png.size()) + "\r\n\r\n" + png)});
    client.GetFile(server.url(QStringLiteral("/i.png")));
    settle();
    EXPECT_EQ(rec.log.last(), QStringLiteral("finished  [image/png]"));
    EXPECT_EQ(rec.picture.size(), QSize(3, 2));
    EXPECT_EQ(fileBytes(rec.file), png);
}

// The type and the realm belong to the answer that carries them: neither an earlier transfer
// nor a redirect on the way leaves its own to an answer without one.
TEST_F(HttpSocketTest, TypeAndRealmAreEachAnswersOwn) {
    const struct {
        const char* name;
        QList<QByteArray> earlier;  // the answers of a transfer made before, on the same client
        QList<QByteArray> replies;  // HERE stands for a location on the server
        QStringList log;
    } cases[] = {
        {"after a picture, a body without a type",
         {"HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3\r\n\r\npng"},
         {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
         {QStringLiteral("headers 200"), QStringLiteral("finished hello []")}},
        {"a redirect's type, on the way to a body without one",
         {},
         {"HTTP/1.1 302 Found\r\nContent-Type: image/gif\r\nLocation: HERE\r\nContent-Length: 0\r\n\r\n",
          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
         {QStringLiteral("location HERE"), QStringLiteral("headers 302"), QStringLiteral("headers 200"),
          QStringLiteral("finished hello []")}},
        {"after a challenge, a 401 without one",
         {k401},
         {k401WithoutChallenge},
         {QStringLiteral("headers 401"), QStringLiteral("finished nope []")}},
    };
    // The events of one transfer on the fixture's client, with its server's location written
    // HERE again.
    const auto eventsOf = [&](const QList<QByteArray>& answers) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer server;
        const QString here = server.url(QStringLiteral("/to"));
        QList<Reply> replies;
        for (const QByteArray& r : answers) replies << reply(QByteArray(r).replace("HERE", here.toLatin1()), false);
        server.setReplies(replies);
        client.GetFile(server.url(QStringLiteral("/")));
        settle();
        return QStringList(rec.log).replaceInStrings(here, QStringLiteral("HERE"));
    };
    for (const auto& c : cases) {
        if (!c.earlier.isEmpty()) eventsOf(c.earlier);
        EXPECT_EQ(eventsOf(c.replies), c.log) << c.name;
    }
}

TEST_F(HttpSocketTest, RequestWithControlCharactersIsNeverSent) {
    ScriptedServer server({reply(k200)});
    client.GetFile(server.url(QStringLiteral("/a\r\nX-Evil: 1")));
    settle();
    EXPECT_EQ(rec.log, (QStringList{QStringLiteral("error 120 The request holds text that cannot be sent."),
                                    QStringLiteral("cancelled")}));
    EXPECT_EQ(server.connections, 0);
    // A redirect to such a location is refused the same way.
    rec = Recorder();
    rec.attach(client);
    server.setReplies({reply("HTTP/1.1 302 Found\r\nLocation: /x\x01y\r\n\r\n")});
    client.GetFile(server.url(QStringLiteral("/")));
    settle();
    EXPECT_EQ(rec.log.mid(1, 3), (QStringList{QStringLiteral("error 120 The request holds text that cannot be sent."),
                                              QStringLiteral("cancelled"), QStringLiteral("headers 302")}));
    EXPECT_EQ(server.connections, 1);
}

TEST_F(HttpSocketTest, SilentServerAndOversizedHeadersEndWithAnError) {
    client.silenceTimeoutMs = 2000;  // far beyond a round trip on the loopback interface, even under load
    ScriptedServer silent({reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", false)});
    client.GetFile(silent.url(QStringLiteral("/")));
    settle();
    EXPECT_EQ(rec.log, (QStringList{QStringLiteral("headers 200"),
                                    QStringLiteral("error 121 The server did not answer in time."),
                                    QStringLiteral("cancelled")}));

    rec = Recorder();
    rec.attach(client);
    client.maxHeaderBytes = 100;
    ScriptedServer endless({reply("HTTP/1.1 200 OK\r\nX: " + QByteArray(200, 'x'), false)});
    client.GetFile(endless.url(QStringLiteral("/")));
    settle();
    EXPECT_EQ(rec.log,
              (QStringList{QStringLiteral("error 122 The response is too large."), QStringLiteral("cancelled")}));

    // A block in CR alone that an LF spoils is unreadable, however much follows in the same read;
    // an LF past the bound comes when the block is already too large.
    const std::pair<QByteArray, QString> spoiled[] = {
        {"HTTP/1.1 200 OK\rX: y\n" + QByteArray(200, 'x'), QStringLiteral("error 123 The response could not be read.")},
        {"HTTP/1.1 200 OK\rX: " + QByteArray(200, 'x') + '\n', QStringLiteral("error 122 The response is too large.")},
    };
    for (const auto& [answer, error] : spoiled) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer server({reply(answer, false)});
        client.GetFile(server.url(QStringLiteral("/")));
        settle();
        EXPECT_EQ(rec.log, (QStringList{error, QStringLiteral("cancelled")})) << "an LF at " << answer.indexOf('\n');
    }

    // A body held in memory is bounded too; one that goes to a file is not.
    client.maxBodyInMemory = 10;
    for (bool toFile : {false, true}) {
        rec = Recorder();
        rec.attach(client);
        ScriptedServer big({reply("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n01234567890123456789", false)});
        if (toFile)
            client.DownloadFile(big.url(QStringLiteral("/")), QDir(folder.path()).filePath(QStringLiteral("big")));
        else
            client.GetFile(big.url(QStringLiteral("/")));
        settle();
        EXPECT_EQ(rec.log.last(), toFile ? QStringLiteral("finished  []") : QStringLiteral("cancelled"));
        EXPECT_EQ(rec.log.contains(QStringLiteral("error 122 The response is too large.")), !toFile);
    }
}

TEST_F(HttpSocketTest, PostSendsTheFormAsItsBodyAndTheNextRequestIsAGet) {
    ScriptedServer server({reply(k200), reply(k200)});
    client.SetFormData({QString(), QStringLiteral("q")}, {QString(), QStringLiteral("caf\u00e9 au lait")});
    client.method = client.POST;
    client.GetFile(server.url(QStringLiteral("/form")));
    settle();
    rec = Recorder();
    rec.attach(client);
    client.GetFile(server.url(QStringLiteral("/again")));
    settle();
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[0].startsWith("POST /form HTTP/1.1\r\n"));
    EXPECT_TRUE(
        server.requests[0].endsWith("content-type: application/x-www-form-urlencoded\r\n"
                                    "content-length: 19\r\n\r\nq=caf%C3%A9+au+lait"));
    EXPECT_TRUE(server.requests[1].startsWith("GET /again HTTP/1.1\r\n"));
    EXPECT_TRUE(client.content.isEmpty());
}

// A real file served by an independent HTTP server on the loopback interface arrives byte
// for byte.
TEST_F(HttpSocketTest, RealFileFromALoopbackServerArrivesByteForByte) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir site;
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator gen(15);
    for (char& c : data) c = static_cast<char>(gen.bounded(256));
    QFile source(QDir(site.path()).filePath(QStringLiteral("data.bin")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(data);
    source.close();

    QProcess server;
    server.setProgram(python);
    server.setArguments({QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                         site.path()});
    server.start();
    QByteArray banner;
    // "Serving HTTP on 127.0.0.1 port N (...)": wait for the whole line, not a cut port number.
    ASSERT_TRUE(waitUntil(
        [&] {
            banner += server.readAllStandardOutput();
            return banner.indexOf('\n', banner.indexOf("port ")) > 0;
        },
        120000))  // a loaded machine can take half a minute to start python
        << banner.toStdString();
    const qint64 port = banner.mid(banner.indexOf("port ") + 5).split(' ').value(0).toLongLong();

    const QString target = QDir(folder.path()).filePath(QStringLiteral("copy.bin"));
    client.DownloadFile(QStringLiteral("http://127.0.0.1:%1/data.bin").arg(port), target);
    EXPECT_TRUE(waitUntil([&] { return rec.done(); }, 120000));
    server.kill();
    server.waitForFinished();
    EXPECT_EQ(rec.log.value(0), QStringLiteral("headers 200"));
    EXPECT_TRUE(rec.finished) << rec.log.join(u'|').toStdString();
    EXPECT_TRUE(fileBytes(target) == data);
}

}  // namespace
