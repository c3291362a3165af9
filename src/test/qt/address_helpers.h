#ifndef ZELNO_TEST_QT_ADDRESS_HELPERS_H
#define ZELNO_TEST_QT_ADDRESS_HELPERS_H

// Addresses of the selected network that no wallet of a test holds: made from a
// byte, so every test gets the same ones, of three kinds (a key hash, an ML-DSA
// and an SLH-DSA program).

#include <key_io.h>
#include <script/standard.h>
#include <uint256.h>

#include <QString>

namespace qt_tests {

enum class StrangerKind { KeyHash, MLDSA, SLHDSA };

inline QString StrangerAddress(StrangerKind kind, unsigned char seed)
{
    uint256 program;
    *program.begin() = seed;
    *(program.begin() + 31) = 0x5a;
    uint160 hash;
    *hash.begin() = seed;
    *(hash.begin() + 19) = 0x5a;
    switch (kind) {
    case StrangerKind::KeyHash: return QString::fromStdString(EncodeDestination(PKHash(hash)));
    case StrangerKind::MLDSA: return QString::fromStdString(EncodeDestination(WitnessV2MLDSA(program)));
    case StrangerKind::SLHDSA: break;
    }
    return QString::fromStdString(EncodeDestination(WitnessV3SLHDSA(program)));
}

} // namespace qt_tests

#endif // ZELNO_TEST_QT_ADDRESS_HELPERS_H
