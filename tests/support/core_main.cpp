// Every test program of the widget-free core runs inside a plain core application object:
// nothing there may need a window system.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/RuntimeFolder.h"

int main(int argc, char** argv) {
    const auto runtime = runtimeFolderIfMissing();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
