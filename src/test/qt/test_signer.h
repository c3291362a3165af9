#ifndef ZELNO_TEST_QT_TEST_SIGNER_H
#define ZELNO_TEST_QT_TEST_SIGNER_H

// The project's stand-in signing device (test/functional/test_framework/signer.py)
// as the GUI tests' -signer: its state lives in a temporary directory of the
// test; the devices it reports are written there before the node asks.

#include <test/lib/paths.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qt_tests {

class TestSigner
{
public:
    /** The -signer command line over this signer's state. */
    std::string Command() const;
    /** One device with a fixed test key, reported with this model name, or none.
     *  A device's key is derived with the process's signing context: give one
     *  only while the test's node runs (no device needs no context). */
    void Devices(bool present, const std::string& model = "stand-in") const;
    /** A state the signer cannot read, so that every call of it fails. */
    void Broken() const;
    /** The verbs the signer was called with, in order (enumerate, displayaddress). */
    std::vector<std::string> Verbs() const;
    const std::filesystem::path& dir() const { return m_dir.path(); }

private:
    test::TempDir m_dir;
};

} // namespace qt_tests

#endif // ZELNO_TEST_QT_TEST_SIGNER_H
