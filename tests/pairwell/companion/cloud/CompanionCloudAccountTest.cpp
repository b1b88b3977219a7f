#include "tests/pairwell/companion/cloud/CloudFixture.h"

using namespace pairwell;
using namespace quillmere::test;
using CloudCode = CompanionCloudError::Code;

using CloudAccount = CloudFixture;

TEST_F(CloudAccount, KeepsOneKeyAndTellsAChangedAccount)
{
    const std::string key = await(cloud.accountKey());
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(await(cloud.accountKey()), key);
    EXPECT_EQ(cloud.accountGeneration(), 0);

    await(cloud.prepare(key));
    const int lookups = database->calls(Call::lookUpZone);
    await(cloud.prepare(key));
    EXPECT_EQ(database->calls(Call::lookUpZone), lookups) << "a second prepare asks nothing";

    database->setUserRecordName(Uuid::generate().text());
    const std::string other = await(cloud.accountKey());
    EXPECT_NE(other, key);
    EXPECT_EQ(cloud.accountGeneration(), 1);
    EXPECT_FALSE(cloud.boundAccount());
    EXPECT_FALSE(cloud.preparedAccount());
    EXPECT_EQ(cloudError(cloud.prepare(key)), CloudCode::accountChanged);
    EXPECT_FALSE(cloud.boundAccount());

    CompanionCloud fresh(database);
    EXPECT_EQ(cloudError(fresh.prepare(other)), CloudCode::accountChanged) << "prepare before accountKey";
}

TEST_F(CloudAccount, MapsTheAccountStatus)
{
    const struct
    {
        RelayAccountStatus status;
        CloudCode error;
        bool invalidates;
    } cases[] = {
        {RelayAccountStatus::noAccount, CloudCode::noAccount, true},
        {RelayAccountStatus::restricted, CloudCode::accountRestricted, true},
        {RelayAccountStatus::temporarilyUnavailable, CloudCode::accountUnavailable, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.error));
        prepare();
        const auto before = cloud.accountGeneration();
        database->setAccountStatus(c.status);
        EXPECT_EQ(cloudError(cloud.accountKey()), c.error);
        EXPECT_EQ(cloud.accountGeneration(), before + (c.invalidates ? 1 : 0));
        EXPECT_EQ(cloud.preparedAccount().has_value(), !c.invalidates);
        database->setAccountStatus(RelayAccountStatus::available);
    }
    database->setCapability(false);
    EXPECT_EQ(cloudError(cloud.accountKey()), CloudCode::missingCapability);
}

TEST_F(CloudAccount, PassesAZoneFailureOnUnprepared)
{
    const std::string key = await(cloud.accountKey());
    database->failNext(Call::lookUpZone, RelayError::networkFailure);
    try {
        await(cloud.prepare(key));
        ADD_FAILURE() << "prepared";
    } catch (const RelayError &e) {
        EXPECT_EQ(e.code(), RelayError::networkFailure);
        EXPECT_TRUE(CompanionCloud::isTransientTransportError(std::current_exception()));
    }
    EXPECT_FALSE(cloud.preparedAccount());
}

TEST_F(CloudAccount, FailsAFetchThatSpannedAnAccountChange)
{
    prepare();
    database->hold(Call::fetch);
    std::optional<CloudCode> error;
    const Started fetching([](CompanionCloud &cloud, std::optional<CloudCode> &error) -> QCoro::Task<> {
        try {
            co_await cloud.snapshot(std::nullopt);
        } catch (const CompanionCloudError &e) {
            error = e.code();
        }
    }(cloud, error));
    ASSERT_TRUE(waitUntil([&] { return database->waiting(Call::fetch) == 1; }));
    cloud.invalidateAccount();
    database->release(Call::fetch);
    ASSERT_FALSE(fetching.finish());
    EXPECT_EQ(error, CloudCode::accountChanged);
}

TEST(CloudErrors, TellsTransientFailures)
{
    for (const int code : {3, 4, 6, 7, 23})
        EXPECT_TRUE(CompanionCloud::isTransientTransportError(RelayError(code))) << code;
    for (const int code : {2, 9, 10, 11, 14, 15, 21, 25, 26, 27})
        EXPECT_FALSE(CompanionCloud::isTransientTransportError(RelayError(code))) << code;
    EXPECT_FALSE(CompanionCloud::isTransientTransportError(CompanionCloudError(CloudCode::accountChanged)));
    EXPECT_FALSE(CompanionCloud::isTransientTransportError(std::make_exception_ptr(std::runtime_error("other"))));
}

// Shown to the user as they are: the texts themselves are the check.
TEST(CloudErrors, DescribeEachFailureInTheUsersWords)
{
    const std::pair<CloudCode, const char *> cloudTexts[] = {
        {CloudCode::missingCapability, "This build is missing the Quillmere relay capability."},
        {CloudCode::accountUnavailable, "The relay is unavailable. Quillmere will retry automatically."},
        {CloudCode::noAccount, "Set up a relay to sync with your phone."},
        {CloudCode::accountRestricted, "This computer restricts access to the relay."},
        {CloudCode::accountChanged, "Quillmere will sync when the original relay account is available."},
        {CloudCode::invalidRecord, "Quillmere couldn’t read the relay data."},
        {CloudCode::workspaceOwnedElsewhere,
         "This relay account already syncs a Quillmere workspace from another computer."},
    };
    for (const auto &[code, text] : cloudTexts)
        EXPECT_EQ(CompanionCloudError(code).description(), text) << static_cast<int>(code);

    const std::pair<int, const char *> relayTexts[] = {
        {3, "This device is offline."},
        {4, "The relay server couldn’t be reached."},
        {6, "The relay server is unavailable right now."},
        {7, "The relay server asked Quillmere to slow down."},
        {9, "The relay refused this device’s user name or password."},
        {10, "The relay doesn’t allow this device to make that change."},
        {11, "The relay record no longer exists."},
        {14, "The relay record changed in the meantime."},
        {15, "The relay server’s reply couldn’t be trusted or read."},
        {21, "The relay’s list of changes started over."},
        {23, "The relay record kept changing. Quillmere will try again."},
        {26, "The relay database isn’t set up."},
        {27, "The relay server refused a record this large."},
        {28, "The relay database isn’t set up."},
        {2, "The relay failed."},
    };
    for (const auto &[code, text] : relayTexts)
        EXPECT_EQ(RelayError(code).description(), text) << code;
}

TEST_F(CloudAccount, WritesAnAssetOfExactlyItsLimitAndNothingPastIt)
{
    prepare();
    // A request's JSON is limited to 1,048,576 bytes: pad a name to the limit.
    auto sized = [&](std::size_t bytes) {
        PhoneRequest r = request("");
        const std::size_t bare = json::write(encode(r), kPhoneRequestWriteOptions).size();
        std::get<PhoneRequest::CreateProject>(r.action).name.assign(bytes - bare, 'x');
        return r;
    };
    await(cloud.submit(sized(CompanionCloud::kRequestLimit)));
    EXPECT_EQ(database->calls(Call::save), 1);
    EXPECT_EQ(filesIn(uploads()), 0u);

    const auto error = failure<CompanionSyncError>(cloud.submit(sized(CompanionCloud::kRequestLimit + 1)));
    EXPECT_EQ(error, CompanionSyncError(CompanionSyncError::Code::oversizedRecord));
    EXPECT_EQ(database->calls(Call::save), 1);
    EXPECT_EQ(filesIn(uploads()), 0u) << "no file left behind";
}
