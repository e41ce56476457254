#include "windows/http/myhttpSocket.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <new>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

#include "platform/Failure.h"
#include "core/Guard.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"

using namespace http;

namespace {

qint64 codeOf(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::RemoteHostClosedError: return kConnectionClosed;
    case QAbstractSocket::HostNotFoundError: return kNameNotFound;
    case QAbstractSocket::ConnectionRefusedError: return kOpenFailed;
    case QAbstractSocket::NetworkError: return kConnectionDropped;
    case QAbstractSocket::SocketTimeoutError: return kTimedOut;
    default: return 199;
    }
}

constexpr qint64 kReadBufferSize = qint64{256} * 1024;

// A body held in memory whose length is not known starts with this room and doubles it while
// it is small; past the last step it takes the whole bound at once, so a large body is never
// moved again.
constexpr qsizetype kMinBodyRoom = qsizetype{64} * 1024;
constexpr qsizetype kLastDoubledRoom = qsizetype{4} << 20;

// Asks the system to back a large body block with huge pages: filling hundreds of megabytes
// of fresh memory a small page at a time costs far more than the transfer itself.
void adviseLargeBlock(const QByteArray& block) {
#ifdef MADV_HUGEPAGE
    constexpr quintptr kHugePage = quintptr{2} << 20;
    const auto begin = (reinterpret_cast<quintptr>(block.constData()) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end =
        (reinterpret_cast<quintptr>(block.constData()) + static_cast<quintptr>(block.capacity())) & ~(kHugePage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(block);
#endif
}

}  // namespace

myhttpSocket::myhttpSocket(QObject* parent) : QObject(parent), silence_(new QTimer(this)) {
    silence_->setSingleShot(true);
    connect(silence_, &QTimer::timeout, this, [this] { guardedStep([this] { fail(kTimedOut); }); });
}

myhttpSocket::~myhttpSocket() {
    if (socket_) socket_->disconnect(this);
}

QString myhttpSocket::privateTempFolder() {
    // Made once per run with mode 0700 under a fresh random name, so no one else can place
    // a file or a link where the client writes; removed with its contents when the run ends.
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zolvar-http-XXXXXX"));
    return dir.path();
}

void myhttpSocket::httpSocket() {
    cr = QByteArrayLiteral("\r");
    lf = QByteArrayLiteral("\n");
    crlf = cr + lf;
    for (const MimeRow& row : kDefaultMimeRows)
        AddMIME(QLatin1String(row.key), QLatin1String(row.type), QLatin1String(row.creator));
    storeFolder = privateTempFolder();
    storePrefix = QStringLiteral("KQ http ");
    storeInFile = false;
    saveStoreFile = true;
    GET = 1;
    POST = 2;
    DELETE = 3;
    PUT = 4;
    HEAD = 5;
    OPTIONS = 6;
    method = GET;
    bufferSize = 32768;
    clientString = QStringLiteral("httpSocket/2.0");
    MoreDataDelay = 30;
}

void myhttpSocket::AddMIME(const QString& key, const QString& type, const QString& creator) {
    mime << key.toLower();
    mimeType << type + creator;
}

void myhttpSocket::ClearInfo() {
    dlMode = 0;
    fileLen = 0;
    gotHeaders = false;
    crMode.clear();
    text.clear();
    totalLength = 0;
    numRef = 0;
    LoginAndPass.clear();
    lastPass = false;
}

void myhttpSocket::GetFile(const QString& url) {
    ClearInfo();
    for (qint64 n = 0;; ++n) {
        const QString candidate = QDir(storeFolder).filePath(storePrefix + QString::number(n));
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink()) {
            writeFile = candidate;
            break;
        }
    }
    dlMode = 1;
    DoConnect(url);
}

void myhttpSocket::DownloadFile(const QString& url, const QString& file) {
    if (file.isEmpty()) return;
    ClearInfo();
    writeFile = file;
    dlMode = 2;
    if (partialStart == 0) {
        closeOutput();
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Failure(QStringLiteral("The file \"%1\" cannot be written.").arg(file));
    }
    DoConnect(url);
}

void myhttpSocket::DoConnect(const QString& url) {
    fileDone = false;
    closeOutput();
    if (partialStart != 0) {
        if (writeFile.isEmpty()) throw Failure(QStringLiteral("A resumed transfer needs a file."));
        if (QFileInfo::exists(writeFile) && !QFile::resize(writeFile, partialStart))
            throw Failure(QStringLiteral("The file \"%1\" cannot be written.").arg(writeFile));
    } else {
        curPos = 0;
    }

    RequestSettings s;
    s.method = method;
    s.GET = GET;
    s.POST = POST;
    s.DELETE = DELETE;
    s.PUT = PUT;
    s.HEAD = HEAD;
    s.OPTIONS = OPTIONS;
    s.mthdString = mthdString;
    s.clientString = clientString;
    s.LoginAndPass = LoginAndPass;
    s.contentType = contentType;
    s.content = content;
    s.proxyServer = proxyServer;
    s.proxyPort = proxyPort;
    s.partialStart = partialStart;
    s.partialLength = partialLength;
    s.crlf = crlf;
    const Request r = buildRequest(url, s);

    curSite = r.curSite;
    Address = r.address;
    Port = r.port;
    if (r.contentUsed) content.clear();
    cMthd = method;
    method = GET;
    if (!r.refusal.isEmpty()) {
        fail(kRequestRefused);
        return;
    }
    newSocket();
    socket_->connectToHost(Address, static_cast<quint16>(Port));
    socket_->write(r.bytes);
}

void myhttpSocket::newSocket() {
    dropConnection();
    pending_.clear();
    // Each connection's first block chooses its own line break: one left by an answer that
    // failed before its block ended would misread it.
    crMode.clear();
    bodyEnd_ = BodyEnd::AtClose;
    decoder_ = ChunkedDecoder();
    socket_ = new QTcpSocket(this);
    socket_->setProxy(QNetworkProxy::NoProxy);
    // Bytes wait in the kernel rather than in an ever larger buffer of the socket's own, so
    // a fast server does not make the client's memory grow with the body.
    socket_->setReadBufferSize(kReadBufferSize);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { guardedStep([this] { Event_DataAvailable(); }); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { guardedStep([this] { Event_Error(); }); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
        if (socket_ && socket_->bytesToWrite() == 0) Event_SendComplete(false);
    });
    armSilenceTimer();
}

void myhttpSocket::dropConnection() {
    ++generation_;
    silence_->stop();
    if (!socket_) return;
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
}

bool myhttpSocket::isConnected() const { return socket_ && socket_->state() != QAbstractSocket::UnconnectedState; }

void myhttpSocket::armSilenceTimer() {
    if (silenceTimeoutMs > 0) silence_->start(static_cast<int>(qMin<qint64>(silenceTimeoutMs, INT_MAX)));
}

template <class F>
void myhttpSocket::guardedStep(F&& step) {
    try {
        step();
    } catch (const Failure&) {
        Guard::guarded([this] { fail(kFileFailed); });
    } catch (const std::exception& e) {
        Guard::report(e);
    } catch (...) {
        Guard::reportUnknown();
    }
}

void myhttpSocket::fail(qint64 code) {
    dropConnection();
    closeOutput();
    text = QByteArray();  // a failed transfer holds no memory
    if (Error) Error(*this, code, errorMessage(code));
    if (Cancelled) Cancelled(*this);
}

void myhttpSocket::Event_SendComplete(bool) {}

void myhttpSocket::Event_Error() {
    if (!socket_) return;
    lastError_ = codeOf(socket_->error());
    if (lastError_ == kConnectionClosed)
        finishOnClose();
    else
        fail(lastError_);
}

void myhttpSocket::finishOnClose() {
    const quint64 gen = generation_;
    if (socket_ && socket_->bytesAvailable() > 0) Event_DataAvailable();
    // A header block whose end waited for the byte after it: none will come.
    if (gen == generation_ && !gotHeaders && !pending_.isEmpty()) readHeaderBlocks(true);
    // Whoever started the transfer (GetFile, DownloadFile or the owner's own DoConnect), the
    // close is how a body without a length ends.
    if (gen != generation_ || fileDone) return;
    // Only a body without a length ends with the connection; anything cut short is a dropped
    // connection, not a finished transfer.
    const bool cut = !gotHeaders || (bodyEnd_ == BodyEnd::AtLastChunk && !decoder_.done()) ||
                     (totalLength >= 1 && fileLen < totalLength);
    if (cut)
        fail(kConnectionDropped);
    else
        DoFileFinished();
}

void myhttpSocket::Event_DataAvailable() {
    if (!socket_) return;
    armSilenceTimer();
    if (gotHeaders) {
        if (inMemory() && bodyEnd_ != BodyEnd::AtLastChunk) {
            readBodyIntoText();
            return;
        }
        // A body arrives in many reads: one buffer serves them all, so a long download
        // does not allocate (and fault in) fresh memory for every read.
        readBuffer_.resize(socket_->bytesAvailable());
        readBuffer_.resize(qMax<qint64>(0, socket_->read(readBuffer_.data(), readBuffer_.size())));
        deliverBody(readBuffer_);
        return;
    }
    pending_ += socket_->readAll();
    readHeaderBlocks(false);
}

void myhttpSocket::readHeaderBlocks(bool closed) {
    const quint64 gen = generation_;
    // Where the header block looked for begins: the interim answers before it are read where
    // they lie, so that each costs its own bytes and not those of every answer after it.
    qsizetype start = 0;
    while (!gotHeaders && gen == generation_) {
        const QByteArrayView block = QByteArrayView(pending_).sliced(start);
        if (crMode.isEmpty()) crMode = chooseLineBreak(block);
        // A block whose lines cannot be told apart is refused with the read that brings the LF
        // that tells it, whether its end has come or not: waiting for the end would leave it to
        // the close, the silence bound or the size bound, each of which names another fault. No
        // status, header or redirect of it is announced, and nothing after it is taken for a body.
        // An LF past the bound comes when the block is already too large, as a read that ends
        // there would have found.
        if (const qsizetype stray = strayLineFeed(block, crMode); stray >= 0) {
            fail(stray <= maxHeaderBytes ? kMalformed : kTooLarge);
            return;
        }
        const std::optional<Marker> end = crMode.isEmpty() ? std::nullopt : findHeaderEnd(block, crMode, closed);
        if (!end) {
            if (block.size() > maxHeaderBytes) {
                fail(kTooLarge);
                return;
            }
            pending_.remove(0, start);
            return;
        }
        if (end->pos > maxHeaderBytes) {
            fail(kTooLarge);
            return;
        }
        headers = block.first(end->pos).toByteArray();
        const qsizetype restAt = start + end->pos + end->length;
        gotHeaders = true;
        const bool body = ParseHeaders();
        if (ReceivedHeaders) ReceivedHeaders(*this, htCmd);
        lastMD = platform::ticks();
        // A redirect, a closed HEAD or a new transfer started by the owner: what came with
        // this answer belongs to a connection that is gone.
        if (gen != generation_) return;
        if (!body) {
            // An interim answer: what came with it is the start of the next header block.
            start = restAt;
            continue;
        }
        const QByteArray rest = pending_.mid(restAt);
        pending_.clear();
        // Where the body would end cannot be told, so no body taken from this connection
        // could be trusted to be the whole one, or no more than it.
        if (bodyEnd_ == BodyEnd::Unreadable) {
            fail(kMalformed);
            return;
        }
        // Complete at its header block: waiting for more would only wait for the silence bound.
        if (bodyEnd_ == BodyEnd::AtHeaders) {
            DoFileFinished();
            return;
        }
        // A body in memory with a length gets it as one block at once, filled in place.
        if (inMemory() && bodyEnd_ == BodyEnd::AtLength && totalLength <= maxBodyInMemory &&
            !reserveLargeBody(totalLength))
            return;
        deliverBody(rest);
        return;
    }
}

bool myhttpSocket::ParseHeaders() {
    const ParsedHeaders h = parseHeaderBlock(headers, crMode);
    headerNam = h.names;
    headerVal = h.values;
    htCmd = h.status;
    bodyEnd_ = bodyEnd(h, cMthd == HEAD);
    // The length, the type and the realm describe this answer alone: a type left from an
    // earlier answer would make a plain body pass for a picture, a realm would ask for
    // credentials under a challenge this answer never made. Beside chunks a length means
    // nothing.
    totalLength = h.contentLength && !h.chunked ? *h.contentLength : 0;
    fileType = h.contentType.value_or(QString());
    realm = h.realm.value_or(QString());
    // Only a final answer can move the transfer on: the location of an interim answer, or of
    // a switch of protocols, would announce a redirect that never happens.
    if (!isInterim(htCmd) && htCmd != 101) {
        const quint64 gen = generation_;
        for (const QString& location : h.locations) {
            if (LocationChanged) LocationChanged(*this, location);
            if (gen != generation_) return false;
        }
    }

    if (isInterim(htCmd)) {
        // The final answer follows on the same connection, in a header block of its own
        // with its own line break.
        gotHeaders = false;
        crMode.clear();
        totalLength = 0;
        headers.clear();
        return false;
    }
    // A switch to another protocol, which this client never asks for: no body can be read,
    // and the caller ends the transfer with the read error.
    if (htCmd == 101) return true;
    curPos = htCmd == 206 ? partialStart : 0;
    if ((cMthd == HEAD || cMthd == OPTIONS) && htCmd == 200) {
        dropConnection();
        return false;
    }
    if (!h.hasLocation) return true;

    ++numRef;
    if (numRef < 6) {
        const QString location = h.locations.last();
        gotHeaders = false;
        crMode.clear();
        totalLength = 0;
        fileLen = 0;
        // Credentials given for one server are not handed to another.
        QString fromHost, toHost;
        qint64 fromPort = 0, toPort = 0;
        splitHost(curSite, fromHost, fromPort);
        splitHost(stripScheme(location), toHost, toPort);
        if (fromHost.compare(toHost, Qt::CaseInsensitive) != 0 || fromPort != toPort) LoginAndPass.clear();
        dropConnection();
        DoConnect(location);
        return false;
    }
    dropConnection();
    if (Cancelled) Cancelled(*this);
    return false;
}

void myhttpSocket::deliverBody(const QByteArray& raw) {
    if (bodyEnd_ != BodyEnd::AtLastChunk) {
        const qint64 take = bodyPart(raw.size());
        AddToFile(take < raw.size() ? raw.first(static_cast<qsizetype>(take)) : raw);
        return;
    }
    QByteArray decoded;
    if (!decoder_.feed(raw, decoded)) {
        fail(kMalformed);
        return;
    }
    const quint64 gen = generation_;
    AddToFile(decoded);
    if (gen == generation_ && decoder_.done() && !fileDone) DoFileFinished();
}

qint64 myhttpSocket::bodyPart(qint64 available) const {
    // The body is exactly the announced length: whatever follows it, in the same read or a
    // later one, is no part of it.
    return bodyEnd_ == BodyEnd::AtLength ? qBound<qint64>(0, totalLength - fileLen, available) : available;
}

void myhttpSocket::readBodyIntoText() {
    // Straight from the socket into the body's block: a body of hundreds of megabytes is
    // not copied once more on its way.
    const qint64 available = socket_->bytesAvailable();
    const qint64 take = bodyPart(available);
    if (!makeRoom(take)) return;
    const qsizetype at = text.size();
    text.resize(at + static_cast<qsizetype>(take));
    const qint64 got = qMax<qint64>(0, socket_->read(text.data() + at, take));
    text.resize(at + static_cast<qsizetype>(got));
    if (available > take) socket_->skip(available - take);
    bodyArrived(got);
}

void myhttpSocket::AddToFile(const QByteArray& data) {
    if (!inMemory()) {
        if (text.isEmpty() && data.size() > bufferSize) {
            writeBytes(data);  // would be flushed at once: spare the copy into text
        } else {
            text += data;
            if (text.size() > bufferSize) {
                writeBytes(text);
                text.resize(0);  // keeps its room for the next reads
            }
        }
    } else {
        if (!makeRoom(data.size())) return;
        text += data;
    }
    bodyArrived(data.size());
}

void myhttpSocket::bodyArrived(qint64 count) {
    const quint64 gen = generation_;
    fileLen += count;
    const qint64 now = platform::ticks();
    if (now - lastMD >= MoreDataDelay) {
        const qint64 interval = now - lastMD;
        const qint64 perSecond = interval == 0 ? 0
                                               : static_cast<qint64>((static_cast<double>(fileLen) - lastMDSize) *
                                                                     60.0 / static_cast<double>(interval));
        const double fraction = static_cast<double>(fileLen) / static_cast<double>(totalLength);
        if (MoreData) MoreData(*this, fileLen, totalLength, perSecond, fraction);
        if (gen != generation_) return;
        lastMD = platform::ticks();
        lastMDSize = static_cast<double>(fileLen);
    }

    if (totalLength >= 1 && fileLen >= totalLength) DoFileFinished();
}

bool myhttpSocket::makeRoom(qint64 more) {
    if (text.size() + more > maxBodyInMemory) {
        fail(kTooLarge);
        return false;
    }
    const qsizetype needed = text.size() + static_cast<qsizetype>(more);
    if (needed <= text.capacity()) return true;
    // Appending past the capacity would copy the whole body into a new block each time it
    // doubles, stalling the event loop for seconds near the bound. Doubling stops while the
    // body is still small; then the block takes the bound in one step. Only the pages the
    // body fills are ever made resident.
    if (text.capacity() < kLastDoubledRoom) {
        text.reserve(qMax(needed, qMax(2 * text.capacity(), kMinBodyRoom)));
        return true;
    }
    return reserveLargeBody(qMax<qint64>(needed, maxBodyInMemory));
}

bool myhttpSocket::reserveLargeBody(qint64 room) {
    try {
        text.reserve(static_cast<qsizetype>(room));
    } catch (const std::bad_alloc&) {
        fail(kTooLarge);  // a bound the owner raised beyond what the system can give
        return false;
    }
    adviseLargeBlock(text);
    return true;
}

void myhttpSocket::writeText() { writeBytes(text); }

void myhttpSocket::writeBytes(const QByteArray& bytes) {
    if (!out_.isOpen()) {
        out_.setFileName(writeFile);
        // A response written from its start replaces what the file held; a resumed one
        // writes into the file at its offset.
        const QIODevice::OpenMode mode =
            curPos == 0 ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadWrite;
        if (!out_.open(mode | QIODevice::Unbuffered))
            throw Failure(QStringLiteral("The file \"%1\" cannot be written.").arg(writeFile));
    }
    if (out_.pos() != curPos && !out_.seek(curPos))
        throw Failure(QStringLiteral("The file \"%1\" cannot be written.").arg(writeFile));
    if (out_.write(bytes) != bytes.size())
        throw Failure(QStringLiteral("The file \"%1\" cannot be written.").arg(writeFile));
    curPos += bytes.size();
}

void myhttpSocket::closeOutput() {
    if (out_.isOpen()) out_.close();
}

void myhttpSocket::DoFileFinished() {
    if (fileDone) return;
    fileDone = true;
    partialStart = 0;
    // The transfer has what it came for: the connection has nothing more to give it.
    dropConnection();

    if (dlMode == 1 && storeInFile) {
        if (!text.isEmpty()) writeText();  // the tail still in memory belongs in the file too
        closeOutput();
        text.clear();
        QFile spill(writeFile);
        if (spill.exists()) {
            if (spill.size() > maxBodyInMemory) {
                fail(kTooLarge);
                return;
            }
            if (!spill.open(QIODevice::ReadOnly))
                throw Failure(QStringLiteral("The file \"%1\" cannot be read.").arg(writeFile));
            text = spill.readAll();
        }
    } else if (dlMode == 2 && !text.isEmpty()) {
        writeText();
    }
    closeOutput();
    if (dlMode == 2 || storeInFile) SetMIME(writeFile, fileType);

    if (!realm.isEmpty() && htCmd == 401) {
        bool ask = true;
        if (lastPass) ask = LoginFailed ? LoginFailed(*this) : false;
        if (ask) {
            LoginAndPass = NeedLoginPass ? NeedLoginPass(*this, realm) : QString();
            lastPass = true;
        } else {
            LoginAndPass.clear();
        }
        if (LoginAndPass.size() < 3 || !LoginAndPass.contains(u':')) {
            LoginAndPass.clear();
            if (Cancelled) Cancelled(*this);
        }
    } else {
        LoginAndPass.clear();
    }

    const QString finished = writeFile;
    const bool spilled = storeInFile && !saveStoreFile;
    if (LoginAndPass.isEmpty()) {
        if (dlMode == 2) {
            if (DLFinished) DLFinished(*this, QByteArray(), writeFile, QImage(), fileType);
        } else if (fileType.left(5).compare(QLatin1String("image"), Qt::CaseInsensitive) == 0) {
            if (!storeInFile) {
                QFile f(writeFile);
                if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
                    throw Failure(QStringLiteral("The file \"%1\" cannot be written.").arg(writeFile));
            }
            if (DLFinished) DLFinished(*this, QByteArray(), writeFile, QImage(writeFile), fileType);
        } else {
            if (DLFinished) DLFinished(*this, text, writeFile, QImage(), fileType);
        }
    }
    if (spilled) QFile::remove(finished);
    // The owner has had the body: the client lets its memory go (a copy the owner kept
    // shares the block and keeps it alive).
    text = QByteArray();

    if (!LoginAndPass.isEmpty()) {
        gotHeaders = false;
        crMode.clear();
        fileLen = 0;
        totalLength = 0;
        text.clear();
        DoConnect(curSite);
    }
}

void myhttpSocket::SetMIME(const QString& file, const QString& mimeText) {
    const std::optional<QString> code = lookupMime(mime, mimeType, mimeText);
    if (!code || file.isEmpty() || !QFileInfo::exists(file)) return;
    platform::MacAttributes a = platform::readMacAttributes(file);
    a.type = code->left(4);
    a.creator = code->mid(4, 4);
    platform::writeMacAttributes(file, a);
}

void myhttpSocket::SetFormData(const QStringList& names, const QStringList& values) {
    content = encodeForm(names, values);
    contentType = QStringLiteral("application/x-www-form-urlencoded");
}

void myhttpSocket::SetClientName(const QString& name, double version) { clientString = clientName(name, version); }
