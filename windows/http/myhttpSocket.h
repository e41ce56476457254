#pragma once
// A small HTTP/1.1 client on one TCP socket. It fetches a URL into memory (or a file of its
// own, GetFile) or downloads it into a file the owner names (DownloadFile, optionally
// resuming at a byte offset), follows up to five redirects, asks its owner for Basic
// credentials, can go through a proxy and send form data. It tells its owner what happens
// through the event callbacks below; an event left empty has no handler, and where an event
// answers something the client then takes the empty answer.
//
// One request goes out per connection ("Connection: close"); each request gets a new socket,
// so a late close of the previous connection never reaches the transfer in flight.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "windows/http/HttpText.h"

class QTcpSocket;
class QTimer;

class myhttpSocket : public QObject {
    Q_OBJECT
public:
    explicit myhttpSocket(QObject* parent = nullptr);
    ~myhttpSocket() override;

    // Events raised to the owner, in the order the class declares them.
    std::function<void(myhttpSocket&, const QByteArray& body, const QString& file, const QImage& picture,
                       const QString& contentType)>
        DLFinished;
    std::function<void(myhttpSocket&, qint64 received, qint64 expected, qint64 perSecond, double fraction)> MoreData;
    std::function<void(myhttpSocket&, qint64 status)> ReceivedHeaders;
    // Answers "name:password".
    std::function<QString(myhttpSocket&, const QString& realm)> NeedLoginPass;
    std::function<void(myhttpSocket&, qint64 code, const QString& message)> Error;
    // True asks for credentials again.
    std::function<bool(myhttpSocket&)> LoginFailed;
    std::function<void(myhttpSocket&, const QString& location)> LocationChanged;
    std::function<void(myhttpSocket&)> Cancelled;

    // The socket's target of the request in flight.
    QString Address;
    qint64 Port = 0;

    // Properties. Before httpSocket() every one is zero, empty or false; the arrays hold one
    // free element at index 0 and their entries run from 1.
    QByteArray crMode;
    QByteArray crlf;
    QByteArray cr;
    QByteArray lf;
    bool gotHeaders = false;
    QByteArray headers;
    bool storeInFile = false;
    QByteArray text;
    qint64 bufferSize = 0;
    QString writeFile;  // path; empty is nil
    qint64 dlMode = 0;
    qint64 fileLen = 0;
    qint64 totalLength = 0;
    QString fileType;
    QStringList mime{QString()};
    QStringList mimeType{QString()};
    bool saveStoreFile = false;
    QString storeFolder;
    QString storePrefix;
    qint64 numRef = 0;
    QString LoginAndPass;
    qint64 method = 0;
    qint64 GET = 0;
    qint64 POST = 0;
    QString realm;
    bool lastPass = false;
    QString curSite;
    QString content;
    QString proxyServer;
    qint64 proxyPort = 0;
    QString proxyLogin;
    QString proxyPass;
    QStringList headerNam{QString()};
    QStringList headerVal{QString()};
    qint64 htCmd = 0;
    QString contentType;
    qint64 DELETE = 0;
    qint64 PUT = 0;
    qint64 partialStart = 0;
    qint64 curPos = 0;
    qint64 HEAD = 0;
    qint64 OPTIONS = 0;
    qint64 cMthd = 0;
    QString mthdString;
    qint64 lastMD = 0;
    qint64 MoreDataDelay = 0;
    double lastMDSize = 0;
    QString clientString;
    bool fileDone = false;
    qint64 partialLength = 0;

    // Bounds that keep a misbehaving server from hanging or swamping the client.
    qint64 silenceTimeoutMs = 60000;       // a connection silent this long ends with an error
    qint64 maxHeaderBytes = 64 * 1024;     // the largest header block accepted
    qint64 maxBodyInMemory = 256LL << 20;  // the largest body held in memory

    // The socket's side.
    void Event_SendComplete(bool userAborted);
    void Event_Error();
    void Event_DataAvailable();

    // The set-up: line breaks, the MIME table, the store folder and the defaults.
    void httpSocket();
    void AddToFile(const QByteArray& data);
    bool ParseHeaders();
    void DoFileFinished();
    void DoConnect(const QString& url);
    void ClearInfo();
    void AddMIME(const QString& key, const QString& type, const QString& creator);
    void SetMIME(const QString& file, const QString& mimeText);
    void GetFile(const QString& url);
    // An empty path does nothing.
    void DownloadFile(const QString& url, const QString& file);
    QString Base64(const QString& value) const { return http::Base64(value); }
    // Names and values from index 1.
    void SetFormData(const QStringList& names, const QStringList& values);
    static QString FormatSize(double x) { return http::FormatSize(x); }
    static QString FormatURL(const QString& url) { return http::FormatURL(url); }
    static QString GetRelURL(const QString& base, const QString& relative) { return http::GetRelURL(base, relative); }
    QString GetHeaderVal(const QString& name) const { return http::getHeaderVal(headerNam, headerVal, name); }
    void SetClientName(const QString& name, double version);

    // The socket's last error code (0 before any).
    qint64 LastErrorCode() const { return lastError_; }
    // Whether a connection is open or being made.
    bool isConnected() const;

    // The folder, private to this process, where GetFile names its files by default.
    static QString privateTempFolder();

private:
    void newSocket();
    void dropConnection();
    void closeOutput();
    void writeText();  // writes text at curPos and empties nothing
    // Whether the body of the transfer is kept in text rather than written to a file.
    bool inMemory() const { return !storeInFile && dlMode != 2; }
    // Grows text's room for more bytes without copying what it holds; past the bound of a
    // body in memory the transfer fails instead (false).
    bool makeRoom(qint64 more);
    // Reserves room for a large body in one block; when the system cannot give it, the
    // transfer fails (false).
    bool reserveLargeBody(qint64 room);
    // How many of the bytes available belong to the body (a non-chunked one).
    qint64 bodyPart(qint64 available) const;
    // Reads the socket's data into text, for a body in memory that is not chunked.
    void readBodyIntoText();
    // Counts body bytes just stored, raises progress and ends the transfer at its length.
    void bodyArrived(qint64 count);
    void writeBytes(const QByteArray& bytes);
    void deliverBody(const QByteArray& raw);
    void fail(qint64 code);
    void finishOnClose();
    void armSilenceTimer();
    // Takes the header blocks the received bytes hold, up to a final answer's, and starts its
    // body; a block that cannot be read is refused as soon as its bytes tell it. Once the
    // connection has closed, nothing follows the bytes: a block whose end waited for the byte
    // after it ends there.
    void readHeaderBlocks(bool closed);
    template <class F>
    void guardedStep(F&& step);

    QTcpSocket* socket_ = nullptr;
    QTimer* silence_ = nullptr;
    QByteArray readBuffer_;  // body bytes of the current read
    QByteArray pending_;     // received bytes of a header block not yet complete
    QFile out_;              // writeFile while a transfer writes to it
    qint64 lastError_ = 0;
    http::BodyEnd bodyEnd_ = http::BodyEnd::AtClose;  // where the body of the current answer ends
    http::ChunkedDecoder decoder_;
    quint64 generation_ = 0;  // counts connections; a step that sees it change stops
};
