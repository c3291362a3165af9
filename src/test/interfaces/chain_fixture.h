#ifndef ZELNO_TEST_INTERFACES_CHAIN_FIXTURE_H
#define ZELNO_TEST_INTERFACES_CHAIN_FIXTURE_H

// A chain interface over the validation fixture's chain state and pools, through
// a node context that borrows them.

#include <interfaces/chain.h>
#include <node/context.h>
#include <util/args.h>

#include <test/lib_node/recording_peerman.h>
#include <test/lib_node/validation_fixture.h>

#include <memory>
#include <utility>
#include <vector>

namespace test {

class ChainInterfaceTest : public ValidationTest
{
protected:
    /** extra_args as ValidationTest takes them. */
    explicit ChainInterfaceTest(std::vector<std::pair<std::string, std::string>> extra_args = {})
        : ValidationTest(std::move(extra_args))
    {
        m_with_stempool = true;
    }

    void SetUp() override
    {
        ValidationTest::SetUp();
        // Borrowed from the fixture, which destroys them: released in TearDown.
        m_node.chainman.reset(m_chainman.get());
        m_node.mempool.reset(m_mempool.get());
        m_node.stempool.reset(m_stempool.get());
        // BroadcastTransaction needs some peer manager.
        m_node.peerman = std::make_unique<RecordingPeerman>();
        m_node.args = &gArgs;
        m_chain = interfaces::MakeChain(m_node);
    }
    void TearDown() override
    {
        m_chain.reset();
        (void)m_node.chainman.release();
        (void)m_node.mempool.release();
        (void)m_node.stempool.release();
        ValidationTest::TearDown();
    }

    node::NodeContext m_node;
    std::unique_ptr<interfaces::Chain> m_chain;
};

} // namespace test

#endif // ZELNO_TEST_INTERFACES_CHAIN_FIXTURE_H
