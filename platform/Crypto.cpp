#include "platform/Crypto.h"

#include <gcrypt.h>

#include <mutex>

namespace platform {

void initCrypto() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libsecret may have set the library up already.
        if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

QByteArray sha256Hex(const QByteArray& bytes) {
    initCrypto();
    QByteArray digest(static_cast<qsizetype>(gcry_md_get_algo_dlen(GCRY_MD_SHA256)), Qt::Uninitialized);
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
    return digest.toHex();
}

}  // namespace platform
