#pragma once
// A loopback HTTP server of the tests' own that answers from a script: for each connection
// it reads one whole request (header block and announced body), records it, and then plays
// that connection's reply as raw byte chunks with pauses between them, so that each chunk
// reaches the client in a read of its own. Tests can also write on a connection by hand.

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest/QTest>

struct Chunk {
    QByteArray bytes;
    int pauseMs = 40;  // wait before writing this chunk
};

struct Reply {
    QList<Chunk> chunks;
    bool close = true;  // close the connection after the last chunk
};

class ScriptedServer : public QObject {
public:
    // Listens on a loopback address (127.0.0.1 unless told) and a free port, or the port given.
    explicit ScriptedServer(QList<Reply> replies = {},
                            const QHostAddress& address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0)
        : replies_(std::move(replies)) {
        server_.listen(address, port);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    bool listening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path) const {
        return QStringLiteral("http://%1:%2%3").arg(server_.serverAddress().toString()).arg(port()).arg(path);
    }
    void setReplies(QList<Reply> replies) { replies_ = std::move(replies); }

    // The whole requests received, in order.
    QList<QByteArray> requests;
    int connections = 0;
    // The i-th accepted connection (null once it is gone).
    QTcpSocket* connection(int i) const { return i < sockets_.size() ? sockets_[i].data() : nullptr; }

private:
    void accept() {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            ++connections;
            sockets_ << s;
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                buffer->append(s->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                qsizetype length = 0;
                const qsizetype cl = buffer->toLower().indexOf("content-length: ");
                if (cl >= 0 && cl < end)
                    length = buffer->mid(cl + 16, buffer->indexOf('\r', cl) - cl - 16).toLongLong();
                if (buffer->size() < end + 4 + length) return;
                requests << *buffer;
                buffer->clear();
                const int index = static_cast<int>(requests.size()) - 1;
                if (index < replies_.size()) play(s, replies_[index], 0);
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void play(QTcpSocket* s, const Reply& reply, int i) {
        QPointer<QTcpSocket> guard(s);
        if (i == reply.chunks.size()) {
            if (reply.close) s->disconnectFromHost();
            return;
        }
        QTimer::singleShot(reply.chunks[i].pauseMs, this, [this, guard, reply, i] {
            if (!guard) return;
            guard->write(reply.chunks[i].bytes);
            guard->flush();
            play(guard, reply, i + 1);
        });
    }

    QTcpServer server_;
    QList<Reply> replies_;
    QList<QPointer<QTcpSocket>> sockets_;
};

// An HTTP response as one chunk.
inline Reply reply(const QByteArray& bytes, bool close = true) { return Reply{{Chunk{bytes, 0}}, close}; }

// Waits for condition; the bound is there only to end a test that went wrong, so even a
// heavily loaded machine meets it.
inline bool waitUntil(const std::function<bool()>& condition, int ms = 60000) { return QTest::qWaitFor(condition, ms); }

// The same, but handling events as they come rather than looking every 10 ms: for a test that
// waits many times on events that follow at once.
inline bool waitOnEvents(const std::function<bool()>& condition, int ms = 60000) {
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(ms);
    while (!condition() && bound.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return condition();
}
