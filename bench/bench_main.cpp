// The benchmark program runs inside one application object, offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstring>

#include "support/RuntimeFolder.h"

int benchChild(int argc, char** argv);

int main(int argc, char** argv) {
    const auto runtime = runtimeFolderIfMissing();
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) return benchChild(argc, argv);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
