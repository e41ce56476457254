#include "core/BundlePictures.h"

#include <QDir>

#include "platform/Profile.h"

namespace {

QPixmap cached(QPixmap& cache, const char* name) {
    if (cache.isNull()) cache.load(QDir(platform::profile().resourcesFolder).filePath(QLatin1String(name)));
    return cache;
}

}  // namespace

QPixmap zolvariconpict() {
    static QPixmap cache;
    return cached(cache, "zolvariconpict.jpg");
}

QPixmap vqzlogo() {
    static QPixmap cache;
    return cached(cache, "vqzlogo.png");
}
