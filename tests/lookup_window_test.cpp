// The address lookup: the cut of `host`'s answer and the name check (tables), the two
// resolvers through a stand-in `host`, and the real `host` against DNS servers of the
// test's own on the loopback interface: first resolver, second resolver, neither, a
// resolver that never answers, Escape and the close box.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>
#include <functional>

#include "console/Console.h"
#include "app/ZolvarApp.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"
#include "windows/AddressText.h"
#include "windows/http/LookupSocketControl.h"
#include "windows/LookupWindow.h"

namespace {

// Each row pairs text that `host` might print with the address answerFromHostOutput must return.
// An empty answer means the text holds no usable IPv4 address. A trailing word, an octet of 999
// and a missing address all give "", as do IPv6 and mail lines. Only the first "has address" line
// counts, even after alias or server lines.
TEST(AddressText, AnswerIsTheOneAddressOfTheFirstHasAddressLine) {
    struct Case {
        const char* output;
        const char* answer;
    };
    const Case cases[] = {
        {"example.com has address 93.184.216.34\n", "93.184.216.34"},
        {"a.example has address 10.0.0.1\na.example has address 10.0.0.2\n", "10.0.0.1"},
        {"a.example has address   10.0.0.1 \r\n", "10.0.0.1"},
        {"Using domain server:\nName: 127.0.0.1\nAddress: 127.0.0.1#53\nAliases: \n\nx.example has address 1.2.3.4\n",
         "1.2.3.4"},
        // A name holding the word is not cut at it.
        {"address.example has address 10.1.2.3\n", "10.1.2.3"},
        {"myaddress.example is an alias for ipaddress.example.\nipaddress.example has address 10.3.3.3\n", "10.3.3.3"},
        // Not an answer.
        {"Host nothere.example not found: 3(NXDOMAIN)\n", ""},
        {"x.example has IPv6 address 2001:db8::1\n", ""},
        {"x.example mail is handled by 10 mail.example.\n", ""},
        {";; connection timed out; no servers could be reached\n", ""},
        {"x.example has address 10.0.0.1 and more\n", ""},
        {"x.example has address 999.0.0.1\n", ""},
        {"x.example has address\n", ""},
        {"", ""},
    };
    // SCOPED_TRACE adds the row's output text to any failure message, so a failing row can be told
    // apart from the others in the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(AddressText::answerFromHostOutput(c.output), c.answer);
    }
}

// isPlainHostName decides which names may reach the program at all. It rejects leading dashes that
// would read as options, shell characters, whitespace, empty labels, paths, user parts and
// non-ASCII letters. It accepts a trailing dot, hyphens, underscores and a dotted address.
TEST(AddressText, OnlyPlainHostNamesGoToHost) {
    for (const char* good : {"example.com", "www.example.com.", "a-b_c.example", "localhost", "x1", "10.0.0.1"})
        EXPECT_TRUE(AddressText::isPlainHostName(good)) << good;
    for (const char* bad : {"", ".", "-T", "a..b", "-x.example", "a b", "a;reboot", "$(id)", "a\nb", "x.example/path",
                            "user@x.example", "naïve.example", "a|b", "`id`"})
        EXPECT_FALSE(AddressText::isPlainHostName(bad)) << bad;
    // The two length checks fix the label limit: a label of 64 letters is refused and one of 63 is
    // accepted.
    EXPECT_FALSE(AddressText::isPlainHostName(QString(64, 'a') + ".example"));
    EXPECT_TRUE(AddressText::isPlainHostName(QString(63, 'a') + ".example"));
}

// hostArguments always starts with -T and puts "--" before the name, so the name can never be read
// as an option. With port 53 no -p appears; with 5353, "-p 5353" comes before "--".
TEST(AddressText, HostGetsTheNameAsItsOwnArgument) {
    EXPECT_EQ(lookupwindow::hostArguments("x.example", "9.9.9.9", 53),
              (QStringList{"-T", "--", "x.example", "9.9.9.9"}));
    EXPECT_EQ(lookupwindow::hostArguments("x.example", "127.0.0.1", 5353),
              (QStringList{"-T", "-p", "5353", "--", "x.example", "127.0.0.1"}));
}

// A DNS server on one loopback address: over UDP and TCP (`host -T` asks over TCP) it
// answers A questions with its address, says the name does not exist, or keeps silent.
class LoopbackDns : public QObject {
public:
    // Answer replies to A questions with the bytes given as answer. NoSuchName replies that the
    // name does not exist. Silent counts each question but never sends anything back.
    enum Mode { Answer, NoSuchName, Silent };
    LoopbackDns(const QString& address, quint16 port, Mode mode, QByteArray answer = {})
        : mode_(mode), answer_(std::move(answer)) {
        // UDP binds to the port TCP got, so with port 0 both share the one port the system picked.
        // bound is false if either step fails, and callers check it before use.
        bound = tcp_.listen(QHostAddress(address), port) && udp_.bind(QHostAddress(address), tcp_.serverPort());
        // One readyRead can stand for several datagrams, so the loop drains them all. Each
        // datagram is one whole question.
        connect(&udp_, &QUdpSocket::readyRead, this, [this] {
            while (udp_.hasPendingDatagrams()) {
                // The buffer is sized to the pending datagram, so readDatagram takes it whole in
                // one call.
                QByteArray q(int(udp_.pendingDatagramSize()), 0);
                QHostAddress from;
                quint16 fromPort = 0;
                udp_.readDatagram(q.data(), q.size(), &from, &fromPort);
                ++questions;
                if (mode_ != Silent) udp_.writeDatagram(reply(q), from, fromPort);
            }
        });
        // Each accepted connection gets its own readyRead handler and its own entry in buffers_,
        // so interleaved connections never mix their bytes.
        connect(&tcp_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = tcp_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    buffers_[s] += s->readAll();
                    QByteArray& b = buffers_[s];
                    // Over TCP each message comes with a two-byte big-endian length in front. The
                    // loop takes out whole messages only and keeps a partial one until more bytes
                    // arrive. For example, 32 buffered bytes with a length of 30 yield one
                    // question and leave the buffer empty.
                    while (b.size() >= 2) {
                        const int len = qFromBigEndian<quint16>(b.constData());
                        if (b.size() < 2 + len) break;
                        const QByteArray q = b.mid(2, len);
                        b.remove(0, 2 + len);
                        ++questions;
                        // In Silent mode the question is still taken out and counted, so giveUpOn
                        // can see that it arrived.
                        if (mode_ == Silent) continue;
                        const QByteArray r = reply(q);
                        char head[2];
                        // The reply gets the same two-byte length prefix, written big-endian
                        // before the message itself.
                        qToBigEndian<quint16>(quint16(r.size()), head);
                        s->write(head, 2);
                        s->write(r);
                    }
                });
            }
        });
    }
    quint16 port() const { return tcp_.serverPort(); }
    // Set once by the constructor; a test must not use a server whose bind failed.
    bool bound = false;
    // Counts questions over both UDP and TCP. Tests read it to know which resolvers were asked and
    // when.
    int questions = 0;

private:
    // Builds the response from the question: it keeps the question's ID and copies the question
    // section. It adds one answer record only in Answer mode and only for type 1 (A) questions.
    // Any other type gets a reply with no answer.
    QByteArray reply(const QByteArray& q) const {
        // Anything shorter than the 12-byte DNS header gets an empty reply.
        if (q.size() < 12) return {};
        // Walks the name's labels. Each label starts with its length byte, so end jumps over that
        // byte and the label, and a zero byte ends the name. For "\3www\7example\4test\0", end
        // goes 12, 16, 24, 29 and stops at the zero.
        int end = 12;
        while (end < q.size() && q[end] != 0) end += 1 + quint8(q[end]);
        end += 1 + 4;  // the root label, then type and class
        const QByteArray question = q.mid(12, end - 12);
        // The type is the first two of the four bytes just skipped after the root label, hence end
        // - 4.
        const quint16 type = qFromBigEndian<quint16>(q.constData() + end - 4);
        const bool withAnswer = mode_ == Answer && type == 1;
        // The reply starts with the question's two ID bytes, so the asker can match it to its
        // question.
        QByteArray r = q.left(2);
        // Only NoSuchName mode gets the flag word that tells the asker the name does not exist.
        r += mode_ == NoSuchName ? QByteArray::fromHex("8183") : QByteArray::fromHex("8180");
        // One question follows, then one answer or none, depending on withAnswer.
        r += QByteArray::fromHex("0001") + (withAnswer ? QByteArray::fromHex("0001") : QByteArray::fromHex("0000"));
        r += QByteArray::fromHex("00000000") + question;
        // answer_ is appended as the data of the single answer record.
        if (withAnswer) r += QByteArray::fromHex("c00c000100010000003c0004") + answer_;
        return r;
    }

    Mode mode_;
    QByteArray answer_;
    QTcpServer tcp_;
    QUdpSocket udp_;
    // Holds each connection's unread TCP bytes until a whole framed message is in.
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// How long a test waits for what it expects: far beyond the time it takes on a machine
// ten times slower than a loaded one; a wait ends as soon as its event comes.
constexpr int kEventMs = 60000;

// The fixture shared by both lookup suites: it installs the fake desktop and stretches the
// resolver time, and it offers lookUp, giveUpOn and useResolvers.
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Dialogs and messages of the code under test go to this FakeDesktop rather than to a real
        // screen.
        platform::setDesktop(ui);
        // No resolver's time runs out by itself, however slow the machine: a test that
        // needs it to gives up on the resolver with giveUpOn.
        profile.profile().lookupTimeoutMs = 2 * kEventMs;
    }
    void TearDown() override {
        // Closes a window a test left open, then runs pending deferred deletions, so no lookup
        // window from one test lives on into the next.
        if (lookupwindow* w = lookupwindow::existing()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Drops the fake desktop so later suites install their own.
        platform::setDesktop(nullptr);
    }
    // Runs a lookup of name, then meanwhile, and waits for its result ("(none)" when none
    // came).
    QString lookUp(const QString& name, const std::function<void(lookupwindow&)>& meanwhile = {}) {
        // The spy is attached right after lookup returns and before meanwhile runs. A
        // lookupFinished that fires during meanwhile is therefore still caught.
        lookupwindow& w = lookupwindow::lookup(name);
        QSignalSpy spy(&w, &lookupwindow::lookupFinished);
        if (meanwhile) meanwhile(w);
        // The signal may already have come during meanwhile, so the wait runs only while the spy
        // is empty. A wait that times out gives "(none)".
        if (spy.isEmpty() && !spy.wait(kEventMs)) return QStringLiteral("(none)");
        // The result is the first argument of the first emission.
        return spy.first().first().toString();
    }
    // Once the resolver has its asked-th question, the window's wait for its answer runs
    // out at once, as at the end of the resolver's time.
    void giveUpOn(lookupwindow& w, const LoopbackDns& resolver, int asked) {
        // Waiting until the resolver has its asked-th question makes sure the window is now
        // waiting on that resolver and not on an earlier one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return resolver.questions >= asked; }, kEventMs));
        // The window must have exactly one direct child timer, running with the profile's lookup
        // timeout. Only then is that timer taken to be the wait for the current resolver.
        const QList<QTimer*> timers = w.findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(timers.size(), 1);
        ASSERT_TRUE(timers[0]->isActive());
        EXPECT_EQ(timers[0]->interval(), profile.profile().lookupTimeoutMs);
        // Restarting with 0 makes the timer fire on the next pass of the event loop, just as if
        // the resolver's time had run out.
        timers[0]->start(0);
    }
    void useResolvers(const QStringList& resolvers, int port) {
        // apply pushes the changed profile out. Without it the new resolvers and port would not be
        // seen by the lookup.
        profile.profile().resolvers = resolvers;
        profile.profile().resolverPort = port;
        profile.apply();
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
};

// A stand-in `host` that logs its arguments and prints the text kept for the resolver it
// was given (its last argument).
class StandInHostTest : public LookupTest {
protected:
    // The base SetUp must run first, so the fake desktop and the timeout are in place before this
    // fixture changes the profile.
    void SetUp() override {
        LookupTest::SetUp();
        const QString script = dir.filePath("host");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> \"" + dir.path().toUtf8() +
                "/calls\"\necho >> \"" + dir.path().toUtf8() +
                "/calls\"\n"
                "for last in \"$@\"; do :; done\ncat \"" +
                dir.path().toUtf8() + "/out-$last\" 2>/dev/null\n");
        f.close();
        // Only the owner may execute the script, which is enough for the test process to run it.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        profile.profile().tools.host = script;
        // These addresses are never contacted; they only choose which out- file the script prints.
        // Port 53 keeps -p out of the logged arguments.
        useResolvers({"192.0.2.1", "192.0.2.2"}, 53);
    }
    void answerOf(const char* resolver, const QByteArray& text) {
        // The file is named out-<resolver>, matching what the script looks for under its last
        // argument.
        QFile f(dir.filePath(QStringLiteral("out-") + resolver));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QStringList calls() {
        QFile f(dir.filePath("calls"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        // SkipEmptyParts drops the empty piece after the last newline. A missing calls file means
        // host never ran.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QTemporaryDir dir;
};

// runs is how many times host was started. One run proves the second resolver was not asked. An
// IPv6-only or empty first answer still sends the lookup on to the second resolver.
TEST_F(StandInHostTest, TheSecondResolverIsAskedOnlyWithoutAnAnswerFromTheFirst) {
    struct Case {
        const char* name;
        QByteArray first, second;
        const char* result;
        int runs;
    };
    const Case cases[] = {
        {"first answers", "a.example has address 10.0.0.1\n", "a.example has address 10.0.0.2\n", "10.0.0.1", 1},
        {"second answers", "Host a.example not found: 3(NXDOMAIN)\n", "a.example has address 10.0.0.2\n", "10.0.0.2",
         2},
        {"neither answers", "Host a.example not found: 3(NXDOMAIN)\n", ";; connection timed out\n", "Error", 2},
        {"IPv6 only", "a.example has IPv6 address 2001:db8::1\n", "", "Error", 2},
        {"no output", "", "", "Error", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed so each case counts only its own runs.
        QFile::remove(dir.filePath("calls"));
        answerOf("192.0.2.1", c.first);
        answerOf("192.0.2.2", c.second);
        EXPECT_EQ(lookUp("a.example"), c.result);
        const QStringList run = calls();
        ASSERT_EQ(run.size(), c.runs);
        EXPECT_EQ(run[0], "-T|--|a.example|192.0.2.1|");
        if (c.runs == 2) {
            EXPECT_EQ(run[1], "-T|--|a.example|192.0.2.2|");
        }
    }
}

// Every name here fails isPlainHostName, so the lookup ends in Error and calls stays empty: host
// was never started.
TEST_F(StandInHostTest, ANameThatIsNoPlainHostNameRunsNothing) {
    answerOf("192.0.2.1", "x has address 10.0.0.1\n");
    for (const char* name : {"", "a.example; reboot", "-v", "$(id)"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(lookUp(name), "Error");
    }
    EXPECT_TRUE(calls().isEmpty());
}

// Pointing the tool at a file that does not exist must end in Error rather than leave the lookup
// hanging.
TEST_F(StandInHostTest, AMissingHostProgramGivesError) {
    profile.profile().tools.host = dir.filePath("no-such-host");
    profile.apply();
    EXPECT_EQ(lookUp("a.example"), "Error");
}

// Runs the whole path from the main window's Get IP Address entry through the lookup window and
// back into the address field.
TEST_F(StandInHostTest, ShowFillsTheMainWindowsAddressFieldAndHidesItsBusyIndicator) {
    ZolvarApp app;
    QFile f(platform::preferencesFile("Zolvar.dat"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The preferences file is written before firstrun so that firstrun reads these values.
    f.write("inited\ntrue\nVersion\n1700\n");
    f.close();
    ASSERT_TRUE(app.firstrun());
    Console& console = Console::instance();
    answerOf("192.0.2.1", "b.example has address 10.4.4.4\n");
    console.hostfield->setText("b.example");
    console.ChasingArrows1->show();
    // The action returns false at once while the lookup goes on; its result arrives later through
    // the event loop.
    ASSERT_TRUE(app.ZolvarGetIPAddress_Action() == false);
    ASSERT_NE(lookupwindow::existing(), nullptr);
    EXPECT_TRUE(lookupwindow::existing()->isVisible());
    EXPECT_EQ(lookupwindow::existing()->windowTitle(), "Looking up host");
    // The window carries its socket control, idle: nothing ever starts a request on it.
    ASSERT_NE(lookupwindow::existing()->dnssocketControl, nullptr);
    EXPECT_NE(lookupwindow::existing()->dnssocketControl->dnssocket, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(console.addressfield->text(), QStringLiteral("10.4.4.4"), kEventMs);
    // After the result the busy indicator is hidden again, although the test showed it just before
    // the lookup.
    EXPECT_FALSE(console.ChasingArrows1->isVisibleTo(&console));
    // Deletes the main window that firstrun created, so it does not outlive this test.
    delete &console;
}

// Runs the profile's real host program against LoopbackDns servers, and skips when no such program
// exists.
class RealHostTest : public LookupTest {
protected:
    void SetUp() override {
        LookupTest::SetUp();
        if (!QFile::exists(profile.profile().tools.host)) GTEST_SKIP() << "no host program";
    }
};

// Each case sets the mode of each resolver. When the first resolver stays silent, meanwhile gives
// up on it so that the second one is asked.
TEST_F(RealHostTest, FirstSecondOrNeitherResolverAnswers) {
    const QByteArray addr1 = QByteArray::fromHex("0a010101"), addr2 = QByteArray::fromHex("0a020202");
    struct Case {
        const char* name;
        LoopbackDns::Mode first, second;
        const char* result;
    };
    const Case cases[] = {
        {"first", LoopbackDns::Answer, LoopbackDns::Answer, "10.1.1.1"},
        {"second", LoopbackDns::NoSuchName, LoopbackDns::Answer, "10.2.2.2"},
        {"neither", LoopbackDns::NoSuchName, LoopbackDns::NoSuchName, "Error"},
        {"first never answers", LoopbackDns::Silent, LoopbackDns::Answer, "10.2.2.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackDns first("127.0.0.1", 0, c.first, addr1);
        ASSERT_TRUE(first.bound);
        LoopbackDns second("127.0.0.2", first.port(), c.second, addr2);
        if (!second.bound) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
        useResolvers({"127.0.0.1", "127.0.0.2"}, first.port());
        EXPECT_EQ(lookUp("www.example.test",
                         [&](lookupwindow& w) {
                             // Only the silent case needs meanwhile: once the first question
                             // arrives, the wait for it is cut short.
                             if (c.first == LoopbackDns::Silent) giveUpOn(w, first, 1);
                         }),
                  c.result);
        // The first resolver is asked in every case. When it answers, the second must stay
        // unasked.
        EXPECT_GT(first.questions, 0);
        if (c.first == LoopbackDns::Answer) {
            EXPECT_EQ(second.questions, 0);
        }
    }
}

// Both resolvers are the one silent server, so giveUpOn waits for its first question and then its
// second before cutting each wait short. The lookup then has no resolver left and ends in Error.
TEST_F(RealHostTest, ResolversThatNeverAnswerEndInErrorWithinTheirTime) {
    LoopbackDns silent("127.0.0.1", 0, LoopbackDns::Silent);
    ASSERT_TRUE(silent.bound);
    useResolvers({"127.0.0.1", "127.0.0.1"}, silent.port());
    EXPECT_EQ(lookUp("www.example.test",
                     [&](lookupwindow& w) {
                         giveUpOn(w, silent, 1);
                         giveUpOn(w, silent, 2);
                     }),
              "Error");
    // Only a lower bound is checked, so extra questions within one run of host do not fail the
    // test.
    EXPECT_GE(silent.questions, 2);  // each resolver was asked
}

TEST_F(RealHostTest, EscapeGivesUpWithErrorAndALateAnswerChangesNothing) {
    LoopbackDns silent("127.0.0.1", 0, LoopbackDns::Silent);
    ASSERT_TRUE(silent.bound);
    useResolvers({"127.0.0.1", "127.0.0.1"}, silent.port());
    lookupwindow& w = lookupwindow::lookup("www.example.test");
    // The QPointer turns null when the window is destroyed, which is how the test sees the window
    // go away.
    QPointer<lookupwindow> alive(&w);
    QSignalSpy spy(&w, &lookupwindow::lookupFinished);
    // Waiting for a question makes sure the lookup is truly under way before Escape is pressed.
    QTRY_VERIFY_WITH_TIMEOUT(silent.questions > 0, kEventMs);
    QTest::keyClick(&w, Qt::Key_Escape);
    // Escape finishes the lookup at once: exactly one emission is there right after the key click,
    // without waiting.
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.first().first().toString(), "Error");
    // Once the window is gone, no late answer can reach it; the count check after it confirms no
    // second result was sent.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), kEventMs);  // nothing is left that could answer
    EXPECT_EQ(spy.size(), 1);
}

// Unlike Escape, other keys leave the window open, and closing it ends the lookup without emitting
// lookupFinished.
TEST_F(RealHostTest, OtherKeysAndTheCloseBoxWriteNothing) {
    LoopbackDns silent("127.0.0.1", 0, LoopbackDns::Silent);
    ASSERT_TRUE(silent.bound);
    useResolvers({"127.0.0.1", "127.0.0.1"}, silent.port());
    lookupwindow& w = lookupwindow::lookup("www.example.test");
    QPointer<lookupwindow> alive(&w);
    QSignalSpy spy(&w, &lookupwindow::lookupFinished);
    QTest::keyClick(&w, Qt::Key_A);
    EXPECT_TRUE(w.isVisible());
    w.close();
    // Runs the deferred deletion that close queued, so the window is gone before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());  // nothing is left that could answer
    EXPECT_TRUE(spy.isEmpty());
}

}  // namespace
