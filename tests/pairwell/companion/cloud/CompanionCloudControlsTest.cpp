#include "pairwell/companion/core/CompanionAuthorizationError.h"
#include "tests/pairwell/companion/cloud/CloudFixture.h"

using namespace pairwell;
using namespace quillmere::test;

namespace {

class CloudControls : public CloudFixture
{
protected:
    CloudControls()
    {
        cloud.setClock([this] { return now; });
        prepare();
    }

    CompanionControlRecord control(CompanionControlKind kind = CompanionControlKind::command, double age = 0) const
    {
        return {.id = Uuid::generate(),
                .workspaceID = workspace,
                .deviceID = device,
                .kind = kind,
                .createdAt = now.addingSeconds(-age),
                .expiresAt = now.addingSeconds(600 - age),
                .body = {1, 2, 3}};
    }

    static std::string nameOf(const CompanionControlRecord &r)
    {
        return "control-v2-" + r.workspaceID.text() + "-" + std::string(json::textOf(r.kind)) + "-" + r.id.text();
    }

    CompanionDate now{800'000'000};
    Uuid device = Uuid::generate();
};

} // namespace

TEST_F(CloudControls, StoresARecordOnceAndRefusesAnotherUnderItsName)
{
    const CompanionControlRecord record = control();
    await(cloud.sendControl(record));
    await(cloud.sendControl(record));
    EXPECT_EQ(database->calls(Call::save), 1);

    CompanionControlRecord other = record;
    other.body = {9};
    EXPECT_EQ(failure<CompanionControlTransportError>(cloud.sendControl(other)),
              CompanionControlTransportError(CompanionControlTransportError::Code::payloadMismatch));
    EXPECT_EQ(failure<CompanionControlTransportError>(cloud.retireControl(other)),
              CompanionControlTransportError(CompanionControlTransportError::Code::payloadMismatch));
    EXPECT_TRUE(database->exists(nameOf(record)));

    CompanionControlRecord empty = control();
    empty.body.clear();
    CompanionControlRecord future = control();
    future.createdAt = now.addingSeconds(61);
    EXPECT_TRUE(failure<CompanionControlTransportError>(cloud.sendControl(empty)));
    EXPECT_TRUE(failure<CompanionAuthorizationError>(cloud.sendControl(future)));
    EXPECT_EQ(database->calls(Call::save), 1) << "refused before any request";

    await(cloud.retireControl(record));
    await(cloud.retireControl(record));
    EXPECT_FALSE(database->exists(nameOf(record)));
}

TEST_F(CloudControls, ListsLiveRecordsAndSkipsWhatDoesNotRead)
{
    const CompanionControlRecord older = control(CompanionControlKind::command, 30), newer = control();
    const CompanionControlRecord expired = control(CompanionControlKind::command, 700);
    const CompanionControlRecord receipt = control(CompanionControlKind::receipt);
    CompanionControlRecord otherDevice = control();
    otherDevice.deviceID = Uuid::generate();
    const CompanionControlRecord unreadable = control();
    for (const auto &r : {newer, older, receipt, otherDevice, unreadable})
        await(cloud.sendControl(r));
    now = now.addingSeconds(-700); // the expired one was sent while it lived
    await(cloud.sendControl(expired));
    now = now.addingSeconds(700);
    database->setStoredField(nameOf(unreadable), "encryptedBody", json::Bytes{'{'});

    EXPECT_EQ(await(cloud.listControls(workspace, CompanionControlKind::command, device)), (std::vector{older, newer}));
    EXPECT_EQ(await(cloud.listControls(workspace, CompanionControlKind::command, std::nullopt)).size(), 3u);
    EXPECT_TRUE(failure<json::DecodeError>(cloud.retireControl(unreadable)));

    EXPECT_EQ(await(cloud.sweepExpiredControls(workspace)), 0) << "expired less than a day ago";
    now = now.addingSeconds(86'400);
    EXPECT_EQ(await(cloud.sweepExpiredControls(workspace)), 1);
    EXPECT_FALSE(database->exists(nameOf(expired)));
}

TEST_F(CloudControls, AcceptsTheSameRecordFromAWriterThatWonTheRace)
{
    const auto other = database->connect("computer", "computer-password");
    CompanionCloud rival(other);
    rival.setClock([this] { return now; });
    prepare(rival);
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the same record" : "another record");
        const CompanionControlRecord record = control();
        CompanionControlRecord winner = record;
        if (!same)
            winner.body = {7};
        database->hold(Call::save);
        std::optional<std::exception_ptr> outcome;
        [](CompanionCloud &cloud, CompanionControlRecord record,
           std::optional<std::exception_ptr> &outcome) -> QCoro::Task<> {
            try {
                co_await cloud.sendControl(record);
                outcome = nullptr;
            } catch (...) {
                outcome = std::current_exception();
            }
        }(cloud, record, outcome);
        ASSERT_TRUE(waitUntil([&] { return database->waiting(Call::save) == 1; }));
        await(rival.sendControl(winner));
        database->release(Call::save);
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        if (same) {
            EXPECT_FALSE(*outcome);
        } else {
            ASSERT_TRUE(*outcome);
            EXPECT_THROW(std::rethrow_exception(*outcome), CompanionControlTransportError);
        }
    }
}

TEST_F(CloudControls, EndsAListingWhoseServerKeepsGivingTheSamePage)
{
    // A server whose cursor never moves, as one whose query ignores it.
    class Stuck : public ForwardingRelayDatabase
    {
    public:
        using ForwardingRelayDatabase::ForwardingRelayDatabase;
        int pages = 0;
        QCoro::Task<RelayQueryPage> query(RelayQuery, std::optional<std::string>) override
        {
            if (++pages > 20)
                throw std::runtime_error("still asking after 20 pages");
            co_return RelayQueryPage{.results = {}, .cursor = "0\tcontrol-v2-same"};
        }
    };
    const auto stuck = std::make_shared<Stuck>(database);
    CompanionCloud relay(stuck);
    prepare(relay);
    EXPECT_EQ(relayCode(relay.listControls(workspace, CompanionControlKind::command, device)), RelayError::badReply);
    EXPECT_EQ(stuck->pages, 2);
}

TEST_F(CloudControls, EndsAListingAfterItsPagesWhenEachCursorIsNew)
{
    const CompanionControlRecord live = control();
    await(cloud.sendControl(live));
    database->setFreshCursors(true);
    const int before = database->calls(Call::query);
    EXPECT_EQ(await(cloud.listControls(workspace, CompanionControlKind::command, device)), std::vector{live})
        << "what came is kept, once";
    EXPECT_EQ(database->calls(Call::query) - before, CompanionCloud::kListingPagesPerCall);
}

TEST_F(CloudControls, ARecordTheRelayCannotReadHidesNoOther)
{
    // The relay reports one listed record as one it could not read.
    class OneUnreadable : public ForwardingRelayDatabase
    {
    public:
        using ForwardingRelayDatabase::ForwardingRelayDatabase;
        std::string name;
        QCoro::Task<RelayQueryPage> query(RelayQuery query, std::optional<std::string> cursor) override
        {
            RelayQueryPage page = co_await ForwardingRelayDatabase::query(std::move(query), std::move(cursor));
            for (RelayResult &result : page.results)
                if (result.name == name)
                    result = {.name = name, .record = std::nullopt, .errorCode = RelayError::badReply};
            co_return page;
        }
    };
    const CompanionControlRecord readable = control(CompanionControlKind::command, 10), large = control();
    for (const auto &r : {readable, large})
        await(cloud.sendControl(r));
    const auto relay = std::make_shared<OneUnreadable>(database);
    relay->name = nameOf(large);
    CompanionCloud computer(relay);
    computer.setClock([this] { return now; });
    prepare(computer);
    EXPECT_EQ(await(computer.listControls(workspace, CompanionControlKind::command, device)), std::vector{readable});
}

TEST_F(CloudControls, AListingCutShortGoesOnFromWhereItStoppedThenStartsOver)
{
    // One record per page: the capped listing sees the first pages, the next
    // call the rest, and the one after that the first again.
    std::vector<CompanionControlRecord> sent;
    for (int i = 0; i < CompanionCloud::kListingPagesPerCall + 3; ++i) {
        sent.push_back(control(CompanionControlKind::command, 100 - i));
        await(cloud.sendControl(sent.back()));
    }
    class OnePerPage : public ForwardingRelayDatabase
    {
    public:
        using ForwardingRelayDatabase::ForwardingRelayDatabase;
        QCoro::Task<RelayQueryPage> query(RelayQuery query, std::optional<std::string> cursor) override
        {
            query.limit = 1;
            co_return co_await ForwardingRelayDatabase::query(std::move(query), std::move(cursor));
        }
    };
    CompanionCloud computer(std::make_shared<OnePerPage>(database));
    computer.setClock([this] { return now; });
    prepare(computer);
    const auto first = sent.begin() + CompanionCloud::kListingPagesPerCall;
    const std::vector<CompanionControlRecord> head(sent.begin(), first), rest(first, sent.end());
    EXPECT_EQ(await(computer.listControls(workspace, CompanionControlKind::command, device)), head);
    EXPECT_EQ(await(computer.listControls(workspace, CompanionControlKind::command, device)), rest);
    EXPECT_EQ(await(computer.listControls(workspace, CompanionControlKind::command, device)), head);
    EXPECT_EQ(await(computer.listControls(workspace, CompanionControlKind::receipt, device)).size(), 0u)
        << "another listing keeps a place of its own";
}

TEST_F(CloudControls, RefusesARecordNamingNoRelayUser)
{
    const struct
    {
        std::string relayUser;
        bool listed;
    } cases[] = {
        {"quillmere-phone-0a1b2c", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"Quillmere-Phone", false},
        {"phone\nsecond line", false},
        {"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relayUser);
        const CompanionControlRecord record = control();
        await(cloud.sendControl(record));
        database->setStoredField(nameOf(record), "relayUser", c.relayUser);
        const auto listed = await(cloud.listControls(workspace, CompanionControlKind::command, device));
        EXPECT_EQ(std::find(listed.begin(), listed.end(), record) != listed.end(), c.listed);
        EXPECT_EQ(cloud.writerOf(record), c.listed ? std::optional(c.relayUser) : std::nullopt);
        await(cloud.retireControl(record));
    }
}
