#include "CoreTestSupport.h"
#include "pairwell/companion/core/CompanionControlMailbox.h"
#include "pairwell/companion/core/CompanionControlRecord.h"
#include "tests/support/Wait.h"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <stdexcept>

namespace coretest {
using namespace std::chrono_literals;
using Code = CompanionAuthorizationError::Code;
namespace Mailbox = CompanionControlMailbox;

namespace {

CompanionControlRecord record(std::string_view id, double createdAt = 0, double lifetime = 600)
{
    return CompanionControlRecord{.id = uuid(id),
                                  .workspaceID = kWorkspace,
                                  .deviceID = kDevice,
                                  .kind = CompanionControlKind::command,
                                  .createdAt = kNow.addingSeconds(createdAt),
                                  .expiresAt = kNow.addingSeconds(createdAt + lifetime),
                                  .body = {1, 2, 3}};
}

std::optional<std::variant<Code, CompanionControlTransportError::Code>>
validationFailure(const CompanionControlRecord &r, CompanionDate now)
{
    try {
        r.validate(now);
    } catch (const CompanionControlTransportError &e) {
        return e.code();
    } catch (const CompanionAuthorizationError &e) {
        return e.code();
    }
    return std::nullopt;
}

constexpr std::string_view kIdA = "0A000000-0000-4000-8000-000000000000";
constexpr std::string_view kIdB = "0B000000-0000-4000-8000-000000000000";
constexpr std::string_view kId9F = "9F000000-0000-4000-8000-000000000000";
constexpr std::string_view kIdA0 = "A0000000-0000-4000-8000-000000000000";

using Pages = std::vector<Mailbox::Page<int>>;

// A loader over fixed pages whose cursor is the next page's index; each page
// arrives from the event loop, as a cloud query's would.
struct FakeStore
{
    Pages pages;
    int calls = 0;
    std::function<void(int page)> onLoad;

    std::vector<CompanionControlRecord> collect(std::optional<Uuid> deviceID, std::function<CompanionDate()> now,
                                                std::stop_token stop = {})
    {
        auto load = [this](std::optional<int> cursor) -> QCoro::Task<Mailbox::Page<int>> {
            const int index = cursor.value_or(0);
            ++calls;
            co_await QCoro::sleepFor(1ms);
            if (onLoad)
                onLoad(index);
            Mailbox::Page<int> page = pages.at(static_cast<std::size_t>(index)); // co_return would move from `pages`
            co_return page;
        };
        return quillmere::test::await(Mailbox::collect<QCoro::Task, int>(kWorkspace, CompanionControlKind::command,
                                                                         deviceID, load, std::move(now), stop));
    }
};

std::vector<std::string> idsOf(const std::vector<CompanionControlRecord> &records)
{
    std::vector<std::string> out;
    for (const auto &r : records)
        out.push_back(r.id.text());
    return out;
}

} // namespace

TEST(CompanionControlRecord, WritesItsFormAndReadsItBack)
{
    CompanionControlRecord r = record(kIdA, 0.5);
    r.kind = CompanionControlKind::threadPage;
    EXPECT_EQ(json::write(encode(r)),
              R"({"body":"AQID","createdAt":787000000.5,"deviceID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427",)"
              R"("expiresAt":787000600.5,"id":"0A000000-0000-4000-8000-000000000000","kind":"threadPage",)"
              R"("workspaceID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
    EXPECT_EQ(roundTrip(r), r);

    json::Value v = encode(r);
    v["kind"] = "ThreadPage";
    EXPECT_THROW(json::decodeAs<CompanionControlRecord>(v), json::DecodeError);
    v = encode(r);
    v.erase("body");
    EXPECT_THROW(json::decodeAs<CompanionControlRecord>(v), json::DecodeError);

    for (const auto &[kind, wire] : enumTexts(json::Tag<CompanionControlKind>{}))
        EXPECT_EQ(json::valueOf<CompanionControlKind>(wire), kind);
    EXPECT_EQ(json::valueOf<CompanionControlKind>("Grant"), std::nullopt);
}

TEST(CompanionControlRecord, ValidatesBodyFirstThenDates)
{
    using Transport = CompanionControlTransportError::Code;
    const struct
    {
        const char *why;
        std::function<void(CompanionControlRecord &)> change;
        std::optional<std::variant<Code, Transport>> expected;
    } cases[] = {
        {"valid", [](auto &) {}, std::nullopt},
        {"body of 98,304 bytes", [](auto &r) { r.body.assign(98304, 7); }, std::nullopt},
        {"body of 98,305 bytes and expired",
         [](auto &r) {
             r.body.assign(98305, 7);
             r.expiresAt = kNow;
         },
         Transport::invalidRecord},
        {"empty body", [](auto &r) { r.body.clear(); }, Transport::invalidRecord},
        {"made 60 s ahead", [](auto &r) { r.createdAt = kNow.addingSeconds(60); }, std::nullopt},
        {"made 60.5 s ahead", [](auto &r) { r.createdAt = kNow.addingSeconds(60.5); }, Code::expired},
        {"expires now", [](auto &r) { r.expiresAt = kNow; }, Code::expired},
        {"expires as it is made",
         [](auto &r) {
             r.createdAt = kNow.addingSeconds(10);
             r.expiresAt = r.createdAt;
         },
         Code::expired},
        {"lives exactly a day",
         [](auto &r) {
             r.createdAt = kNow.addingSeconds(-100);
             r.expiresAt = r.createdAt.addingSeconds(86400);
         },
         std::nullopt},
        {"lives a day and a second",
         [](auto &r) {
             r.createdAt = kNow.addingSeconds(-100);
             r.expiresAt = r.createdAt.addingSeconds(86401);
         },
         Code::expired},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        CompanionControlRecord r = record(kIdA);
        c.change(r);
        EXPECT_EQ(validationFailure(r, kNow), c.expected);
    }
}

TEST(CompanionControlMailbox, KeepsTheFirstValidRecordPerIdOldestFirst)
{
    auto later = record(kIdA, 5);
    later.body = {9};
    auto otherDevice = record("00000000-0000-4000-8000-0000000000F4", 3);
    otherDevice.deviceID = kOtherDevice;
    auto otherWorkspace = record("00000000-0000-4000-8000-0000000000F1");
    otherWorkspace.workspaceID = kOtherWorkspace;
    auto otherKind = record("00000000-0000-4000-8000-0000000000F2");
    otherKind.kind = CompanionControlKind::receipt;
    auto invalid = record("00000000-0000-4000-8000-0000000000F3");
    invalid.body.clear();

    FakeStore store;
    store.pages = {
        {.records = {record(kIdA0, 2), record(kIdA, 2), otherWorkspace}, .cursor = 1},
        {.records = {later, record(kIdB, 2), otherKind, record(kIdB, -1), invalid}, .cursor = 2},
        {.records = {otherDevice, record(kId9F, 2)}, .cursor = std::nullopt},
    };

    const auto all = store.collect(std::nullopt, [] { return kNow; });
    EXPECT_EQ(store.calls, 3);
    // Equal creation times order by id text: 0A, 0B, 9F, A0.
    EXPECT_EQ(idsOf(all), (std::vector<std::string>{std::string(kIdA), std::string(kIdB), std::string(kId9F),
                                                    std::string(kIdA0), otherDevice.id.text()}));
    EXPECT_EQ(all[0].body, (json::Bytes{1, 2, 3})); // the first seen, not the later one

    const auto mine = store.collect(kDevice, [] { return kNow; });
    EXPECT_EQ(store.calls, 6);
    EXPECT_EQ(idsOf(mine),
              (std::vector<std::string>{std::string(kIdA), std::string(kIdB), std::string(kId9F), std::string(kIdA0)}));
}

TEST(CompanionControlMailbox, DropsRecordsThatExpireWhileFetching)
{
    FakeStore store;
    store.pages = {{.records = {record(kIdA, 0, 10), record(kIdB, 0, 600)}, .cursor = 1},
                   {.records = {}, .cursor = std::nullopt}};
    CompanionDate clock = kNow;
    store.onLoad = [&](int page) { clock = kNow.addingSeconds(page == 0 ? 0 : 10); };
    EXPECT_EQ(idsOf(store.collect(std::nullopt, [&] { return clock; })), std::vector<std::string>{std::string(kIdB)});
}

TEST(CompanionControlMailbox, EndsOnEmptyPagesFailuresAndCancellation)
{
    FakeStore empty;
    empty.pages = {{.records = {}, .cursor = std::nullopt}};
    EXPECT_TRUE(empty.collect(std::nullopt, [] { return kNow; }).empty());
    EXPECT_EQ(empty.calls, 1);

    std::stop_source before;
    before.request_stop();
    FakeStore cancelled;
    cancelled.pages = {{.records = {record(kIdA)}, .cursor = std::nullopt}};
    EXPECT_THROW(cancelled.collect(
                     std::nullopt, [] { return kNow; }, before.get_token()),
                 Mailbox::Cancelled);
    EXPECT_EQ(cancelled.calls, 0);

    std::stop_source during;
    FakeStore inFlight;
    inFlight.pages = {{.records = {record(kIdA)}, .cursor = 1}, {.records = {record(kIdB)}, .cursor = std::nullopt}};
    inFlight.onLoad = [&](int page) {
        if (page == 1)
            during.request_stop();
    };
    EXPECT_THROW(inFlight.collect(
                     std::nullopt, [] { return kNow; }, during.get_token()),
                 Mailbox::Cancelled);
    EXPECT_EQ(inFlight.calls, 2);

    FakeStore failing;
    failing.pages = {{.records = {record(kIdA)}, .cursor = 1}};
    failing.onLoad = [](int page) {
        if (page == 1)
            throw std::runtime_error("the cloud is unreachable");
    };
    EXPECT_THROW(failing.collect(std::nullopt, [] { return kNow; }), std::runtime_error);
}

} // namespace coretest
