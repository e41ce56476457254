// Downloads from a server on the loopback interface through the HTTP client.
// - 50 MB into a file (DownloadFile), against a plain blocking socket loop that reads the same
//   response and writes it to a file; the client's memory is sampled during the transfer:
//   spilling to the file every bufferSize bytes keeps it flat, whatever the body's size.
// - 200 MiB into memory (GetFile) against the same bytes into a file (DownloadFile), in one
//   run: the time of each, the longest stall of the event loop during the transfer into
//   memory, and the peak memory it adds; and the same into memory without an announced length.
// - A small answer after 1 and after 10,000 interim (100) answers, all sent at once: reading
//   an interim answer costs its own bytes, not those that follow it.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "windows/http/myhttpSocket.h"

namespace {

constexpr qint64 kBodySize = 50LL * 1024 * 1024;
constexpr qint64 kLargeBodySize = 200LL * 1024 * 1024;

// The byte at offset i of every body the server sends: mostly 'z', with a marker at the start
// of each 4 KiB page so that a misplaced block shows.
char bodyByte(qint64 i) { return i % 4096 == 0 ? static_cast<char>(i / 4096) : 'z'; }

// Serves each connection on its own thread. The body is made block by block as it is sent, so
// the server adds nothing to the process's memory. "/big" is 50 MB, "/large" 200 MiB, both
// with their length; "/large-unsized" is 200 MiB without a length, ended by the close.
class LoopbackServer {
public:
    LoopbackServer() {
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
            std::thread([c] { serve(c); }).detach();
        }
    }
    static void serve(int c) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        if (request.rfind("GET /interim/", 0) == 0) {
            serveInterim(c, std::stol(request.substr(13)));
            return;
        }
        const bool unsized = request.rfind("GET /large-unsized ", 0) == 0;
        const qint64 size = request.rfind("GET /large", 0) == 0 ? kLargeBodySize : kBodySize;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        if (!unsized) head += "Content-Length: " + std::to_string(size) + "\r\n";
        head += "\r\n";
        sendAll(c, head.data(), head.size());
        std::string block(size_t{256} * 1024, 'z');
        for (qint64 at = 0; at < size; at += static_cast<qint64>(block.size())) {
            const size_t n = static_cast<size_t>(std::min<qint64>(static_cast<qint64>(block.size()), size - at));
            for (size_t i = 0; i < n; i += 4096) block[i] = bodyByte(at + static_cast<qint64>(i));
            if (!sendAll(c, block.data(), n)) break;
        }
        ::close(c);
    }
    // "/interim/N": N interim answers, then the final one, in as few writes as the socket takes.
    static void serveInterim(int c, long count) {
        std::string answer;
        for (long i = 0; i < count; ++i) answer += "HTTP/1.1 100 Continue\r\n\r\n";
        answer += "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        sendAll(c, answer.data(), answer.size());
        ::close(c);
    }
    static bool sendAll(int c, const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(c, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

LoopbackServer& server() {
    static LoopbackServer s;
    return s;
}

QString url(const char* path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(server().port()).arg(path); }

qint64 residentBytes() {
    std::ifstream status("/proc/self/statm");
    long pages = 0, resident = 0;
    status >> pages >> resident;
    return static_cast<qint64>(resident) * sysconf(_SC_PAGESIZE);
}

// The process's peak resident memory since the last resetPeakMemory(), from the kernel.
qint64 peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

bool bodyIsRight(const QByteArray& body, qint64 size) {
    if (body.size() != size) return false;
    for (qint64 i = 0; i < size; i += 4093)
        if (body[static_cast<qsizetype>(i)] != bodyByte(i)) return false;
    return true;
}

// The processor time of the calling thread, in seconds: on a loaded machine the wall clock
// also counts the time the thread waited for a processor.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One transfer, run to its end in an event loop of its own. Measures its time (wall and the
// event loop thread's processor time), the longest stretch in which the event loop did not
// come round (a 1 ms timer that is late shows it; also in processor time, which leaves out
// the waits for a processor on a loaded machine), and the peak memory the transfer added over
// what the process held before it.
struct Transfer {
    double seconds = 0;
    double cpuSeconds = 0;
    double longestStallMs = 0;
    double longestBusyMs = 0;
    qint64 peakGrowth = 0;
    bool ok = false;
};

Transfer runTransfer(myhttpSocket& client, const std::function<void()>& start,
                     const std::function<bool(const QByteArray&)>& check) {
    Transfer t;
    QEventLoop loop;
    client.DLFinished = [&](myhttpSocket&, const QByteArray& body, const QString&, const QImage&, const QString&) {
        t.ok = check(body);
        loop.quit();
    };
    client.Cancelled = [&](myhttpSocket&) { loop.quit(); };
    QElapsedTimer beat;
    double busyFrom = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        t.longestStallMs = std::max(t.longestStallMs, static_cast<double>(beat.nsecsElapsed()) / 1e6);
        beat.restart();
        const double now = threadSeconds();
        t.longestBusyMs = std::max(t.longestBusyMs, (now - busyFrom) * 1000.0);
        busyFrom = now;
    });
    const qint64 before = residentBytes();
    resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadSeconds();
    beat.start();
    busyFrom = cpuStart;
    ticker.start(1);
    start();
    loop.exec();
    t.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    t.cpuSeconds = threadSeconds() - cpuStart;
    ticker.stop();
    t.peakGrowth = peakResidentBytes() - before;
    return t;
}

void BM_HttpClientDownloadToFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("download.bin"));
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
        client.DownloadFile(url("/big"), target);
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

// The time reported is the transfer into memory; the counters hold the transfer of the same
// bytes into a file, the ratio of the two, the longest stall and the peak growth over the body.
void BM_GetFileIntoMemoryAgainstDownloadFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("large.bin"));
    myhttpSocket client;
    client.httpSocket();
    double memorySeconds = 0, fileSeconds = 0, memoryCpu = 0, fileCpu = 0, stallMs = 0, busyMs = 0, fileStallMs = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        const Transfer file = runTransfer(
            client, [&] { client.DownloadFile(url("/large"), target); },
            [&](const QByteArray&) { return QFileInfo(target).size() == kLargeBodySize; });
        const Transfer memory = runTransfer(
            client, [&] { client.GetFile(url("/large")); },
            [](const QByteArray& body) { return bodyIsRight(body, kLargeBodySize); });
        if (!file.ok || !memory.ok) state.SkipWithError("transfer failed");
        state.SetIterationTime(memory.seconds);
        memorySeconds += memory.seconds;
        fileSeconds += file.seconds;
        memoryCpu += memory.cpuSeconds;
        fileCpu += file.cpuSeconds;
        stallMs = std::max(stallMs, memory.longestStallMs);
        busyMs = std::max(busyMs, memory.longestBusyMs);
        fileStallMs = std::max(fileStallMs, file.longestStallMs);
        peak = std::max(peak, memory.peakGrowth);
    }
    const double n = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * kLargeBodySize);
    state.counters["file_ms"] = fileSeconds / n * 1000.0;
    state.counters["memory_over_file"] = memorySeconds / fileSeconds;
    state.counters["cpu_memory_over_file"] = memoryCpu / fileCpu;
    state.counters["longest_stall_ms"] = stallMs;
    state.counters["longest_busy_ms"] = busyMs;
    state.counters["file_longest_stall_ms"] = fileStallMs;
    state.counters["peak_growth_over_body"] = static_cast<double>(peak) / static_cast<double>(kLargeBodySize);
}

// Without a length the client cannot reserve the body's room at once: it grows as it goes.
void BM_GetFileIntoMemoryWithoutLength(benchmark::State& state) {
    myhttpSocket client;
    client.httpSocket();
    double stallMs = 0, busyMs = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        const Transfer memory = runTransfer(
            client, [&] { client.GetFile(url("/large-unsized")); },
            [](const QByteArray& body) { return bodyIsRight(body, kLargeBodySize); });
        if (!memory.ok) state.SkipWithError("transfer failed");
        state.SetIterationTime(memory.seconds);
        stallMs = std::max(stallMs, memory.longestStallMs);
        busyMs = std::max(busyMs, memory.longestBusyMs);
        peak = std::max(peak, memory.peakGrowth);
    }
    state.SetBytesProcessed(state.iterations() * kLargeBodySize);
    state.counters["longest_stall_ms"] = stallMs;
    state.counters["longest_busy_ms"] = busyMs;
    state.counters["peak_growth_over_body"] = static_cast<double>(peak) / static_cast<double>(kLargeBodySize);
}

// The time of a small transfer whose final answer follows as many interim answers as the
// argument says; "cpu_ms" is the event loop thread's processor time per transfer.
void BM_GetFileAfterInterimAnswers(benchmark::State& state) {
    myhttpSocket client;
    client.httpSocket();
    const QByteArray path = "/interim/" + QByteArray::number(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const Transfer t = runTransfer(
            client, [&] { client.GetFile(url(path.constData())); },
            [](const QByteArray& body) { return body == "ok"; });
        if (!t.ok) state.SkipWithError("transfer failed");
        state.SetIterationTime(t.seconds);
        cpu += t.cpuSeconds;
    }
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations()) * 1000.0;
}

}  // namespace

BENCHMARK(BM_HttpClientDownloadToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_PlainSocketLoopToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_GetFileIntoMemoryAgainstDownloadFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_GetFileIntoMemoryWithoutLength)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_GetFileAfterInterimAnswers)
    ->Arg(1)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
