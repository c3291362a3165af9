// Every unit-test process hashes as a started node does: the node picks the
// SHA-256 transforms of its processor before anything else (SHA256AutoDetect at
// start-up). Post-quantum keys and signatures are mostly SHA-256, which the
// portable transforms run several times slower. A test of the other transforms
// picks them itself (SHA256UseImplementation) and puts these back.

#include <crypto/sha256.h>

#include <gtest/gtest.h>

namespace {

class NodeHashing : public testing::Environment
{
public:
    void SetUp() override { SHA256AutoDetect(); }
};

[[maybe_unused]] testing::Environment* const node_hashing = testing::AddGlobalTestEnvironment(new NodeHashing);

} // namespace
