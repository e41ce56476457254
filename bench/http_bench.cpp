// A 50 MB download from a server on the loopback interface into a file: through the HTTP
// client (DownloadFile), against a plain blocking socket loop that reads the same response
// and writes it to a file. The client's memory is sampled during the transfer: spilling to
// the file every bufferSize bytes keeps it flat, whatever the body's size.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "windows/http/myhttpSocket.h"

namespace {

constexpr qint64 kBodySize = 50LL * 1024 * 1024;

// Serves one fixed response to every connection, each on its own thread.
class LoopbackServer {
public:
    LoopbackServer() : body_(kBodySize, 'z') {
        for (qint64 i = 0; i < kBodySize; i += 4096) body_[i] = static_cast<char>(i / 4096);
        head_ = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                std::to_string(kBodySize) + "\r\n\r\n";
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
        if (::listen(fd_, 8) != 0) throw std::runtime_error("listen");
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    quint16 port() const { return port_; }

private:
    void run() {
        while (!stop_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            std::thread([this, c] { serve(c); }).detach();
        }
    }
    void serve(int c) const {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        sendAll(c, head_.data(), head_.size());
        sendAll(c, body_.data(), body_.size());
        ::close(c);
    }
    static void sendAll(int c, const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(c, p, n, MSG_NOSIGNAL);
            if (w <= 0) return;
            p += w;
            n -= static_cast<size_t>(w);
        }
    }

    std::string body_, head_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

LoopbackServer& server() {
    static LoopbackServer s;
    return s;
}

qint64 residentBytes() {
    std::ifstream status("/proc/self/statm");
    long pages = 0, resident = 0;
    status >> pages >> resident;
    return static_cast<qint64>(resident) * sysconf(_SC_PAGESIZE);
}

void BM_HttpClientDownloadToFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("download.bin"));
    const QString url = QStringLiteral("http://127.0.0.1:%1/big").arg(server().port());
    myhttpSocket client;
    client.httpSocket();
    qint64 growth = 0;
    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        client.DLFinished = [&](myhttpSocket&, const QByteArray&, const QString&, const QImage&, const QString&) {
            ok = true;
            loop.quit();
        };
        client.Cancelled = [&](myhttpSocket&) { loop.quit(); };
        const qint64 before = residentBytes();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] { growth = std::max(growth, residentBytes() - before); });
        sampler.start(5);
        client.DownloadFile(url, target);
        loop.exec();
        sampler.stop();
        if (!ok || QFileInfo(target).size() != kBodySize) state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
    state.counters["rss_growth_MB"] = static_cast<double>(growth) / (1024.0 * 1024.0);
}

void BM_PlainSocketLoopToFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("plain.bin")));
    const std::string request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::vector<char> buf(size_t{64} * 1024);
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server().port());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) state.SkipWithError("connect");
        ::send(fd, request.data(), request.size(), 0);
        QFile out(QFile::decodeName(target));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
        qint64 total = 0;
        for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;) {
            out.write(buf.data(), n);
            total += n;
        }
        ::close(fd);
        out.close();
        if (total < kBodySize) state.SkipWithError("plain read failed");
    }
    state.SetBytesProcessed(state.iterations() * kBodySize);
}

}  // namespace

BENCHMARK(BM_HttpClientDownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_PlainSocketLoopToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
