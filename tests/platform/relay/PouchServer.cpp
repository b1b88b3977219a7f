#include "tests/platform/relay/PouchServer.h"

namespace quillmere::test {

PouchServer &PouchServer::instance()
{
    static PouchServer *server = [] {
        auto *created = new PouchServer;
        ::testing::AddGlobalTestEnvironment(created);
        return created;
    }();
    return *server;
}

void PouchServer::SetUp()
{
    const std::string failure = start();
    ASSERT_TRUE(failure.empty()) << failure;
}

// Registered before the tests run; started only when a test program runs them.
[[maybe_unused]] const bool kRegistered = (PouchServer::instance(), true);

} // namespace quillmere::test
