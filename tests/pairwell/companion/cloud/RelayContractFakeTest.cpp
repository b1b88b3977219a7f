#include "pairwell/companion/cloud/RelayContract.h"
#include "tests/pairwell/companion/cloud/CloudTestSupport.h"

using namespace pairwell;
using namespace quillmere::test;

namespace {

// The in-memory store as the contract's server: the same table runs against
// the real server under the relay label, so the fake cannot drift from it.
class FakeTarget : public RelayContractTarget
{
public:
    FakeTarget() { m_store->addUser("phone", "phone-password", FakeRelayDatabase::Role::phone); }

    std::shared_ptr<RelayDatabase> computer(int feedPageSize) override
    {
        auto db = m_store->connect("computer", "computer-password");
        db->setFeedPageSize(feedPageSize);
        return db;
    }
    std::shared_ptr<RelayDatabase> phone() override { return m_store->connect("phone", "phone-password"); }
    std::shared_ptr<RelayDatabase> wrongPassword() override { return m_store->connect("computer", "wrong"); }
    QCoro::Task<> recreate() override
    {
        m_store->recreateDatabase();
        co_return;
    }

private:
    std::shared_ptr<FakeRelayDatabase> m_store = std::make_shared<FakeRelayDatabase>();
};

} // namespace

TEST(RelayContract, HoldsOnTheInMemoryStore)
{
    QTemporaryDir folder;
    const auto results = await(checkRelayContract(std::make_shared<FakeTarget>(), folder.path().toStdString()));
    ASSERT_EQ(results.size(), 11u);
    for (const RelayContractCheck &check : results)
        EXPECT_TRUE(check.passed) << check.name << ": " << check.detail;
    EXPECT_EQ(filesIn(folder.path().toStdString()), 0u);
}
