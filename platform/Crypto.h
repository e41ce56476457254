#pragma once
// The cryptography library (libgcrypt) the program uses: set up once per run, and the
// SHA-256 digest of large texts, which it computes with the processor's own instructions
// where there are any.

#include <QByteArray>

namespace platform {

// Sets the library up, once, unless another library in the process (libsecret) has.
void initCrypto();
// The SHA-256 digest of bytes, in lowercase hexadecimal.
QByteArray sha256Hex(const QByteArray& bytes);

}  // namespace platform
