#include "CoreTestSupport.h"
#include "pairwell/companion/core/CompanionRunSurface.h"
#include "pairwell/companion/phone/PhoneSnapshot.h"

#include <unordered_set>

namespace coretest {
using Route = CompanionRunSurfaceRoute;
using Filter = CompanionRunFilter;

namespace {

using pairwell::PhoneRunSummary;
using pairwell::PhoneSnapshot;
using pairwell::PhoneTask;
using pairwell::Timestamp;
using Phase = PhoneRunSummary::Phase;
using TaskStatus = PhoneTask::Status;

const std::string kTaskA = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
const std::string kTaskB = "0b000000-0000-4000-8000-000000000002";

PhoneTask task(std::string id, TaskStatus status, std::optional<Phase> phase, bool archived = false)
{
    PhoneTask t;
    t.id = std::move(id);
    t.status = status;
    if (archived)
        t.archivedAt = Timestamp{kNow.secondsSince2001};
    if (phase) {
        PhoneRunSummary run;
        run.phase = *phase;
        t.runSummary = run;
    }
    return t;
}

PhoneSnapshot workspaceOf(std::int64_t revision, Timestamp updatedAt, std::vector<PhoneTask> tasks)
{
    PhoneSnapshot snapshot;
    snapshot.workspaceID = kWorkspace;
    snapshot.revision = revision;
    snapshot.updatedAt = updatedAt;
    snapshot.tasks = std::move(tasks);
    return snapshot;
}

} // namespace

TEST(CompanionRunFilter, IncludesTasksByRunPhaseStatusAndArchive)
{
    const struct
    {
        const char *why;
        PhoneTask task;
        std::optional<Filter> countsUnder;
    } cases[] = {
        {"needs input", task("t", TaskStatus::working, Phase::needsInput), Filter::needsYou},
        {"done, needs input", task("t", TaskStatus::done, Phase::needsInput), Filter::needsYou},
        {"working", task("t", TaskStatus::working, Phase::working), Filter::working},
        {"in review", task("t", TaskStatus::sent, Phase::review), Filter::review},
        {"done, working", task("t", TaskStatus::done, Phase::working), std::nullopt},
        {"done, in review", task("t", TaskStatus::done, Phase::review), std::nullopt},
        {"archived, needs input", task("t", TaskStatus::working, Phase::needsInput, true), std::nullopt},
        {"no run", task("t", TaskStatus::working, std::nullopt), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        for (const auto filter : kAllCompanionRunFilters)
            EXPECT_EQ(includes(filter, c.task), c.countsUnder == filter) << json::textOf(filter);
    }
    for (const auto phase : {Phase::queued, Phase::starting, Phase::awaitingProvider, Phase::completed, Phase::stopped,
                             Phase::failed, Phase::interrupted, Phase::unknown})
        for (const auto filter : kAllCompanionRunFilters)
            EXPECT_FALSE(includes(filter, task("t", TaskStatus::working, phase)));

    EXPECT_EQ(title(Filter::needsYou), "Needs you");
    EXPECT_EQ(title(Filter::working), "Working");
    EXPECT_EQ(title(Filter::review), "Ready to review");
    EXPECT_EQ(json::valueOf<CompanionRunFilter>("needs-you"), Filter::needsYou);
    EXPECT_EQ(json::valueOf<CompanionRunFilter>("needsYou"), std::nullopt);
}

TEST(CompanionRunSurfaceSnapshot, CountsEachFilterAndPointsAtASingleTask)
{
    const PhoneSnapshot workspace = workspaceOf(
        42, Timestamp{786999000.5},
        {task(kTaskA, TaskStatus::working, Phase::needsInput), task("not-a-uuid", TaskStatus::working, Phase::working),
         task(kTaskA, TaskStatus::sent, Phase::review), task(kTaskB, TaskStatus::working, Phase::review),
         task(kTaskB, TaskStatus::working, Phase::needsInput, true)});
    const auto snapshot = CompanionRunSurfaceSnapshot::make(workspace, kNow);
    EXPECT_EQ(snapshot.workspaceID, kWorkspace);
    EXPECT_EQ(snapshot.revision, 42);
    EXPECT_EQ(snapshot.hostUpdatedAt, CompanionDate{786999000.5});
    EXPECT_EQ(snapshot.observedAt, kNow);
    using Count = CompanionRunSurfaceSnapshot::Count;
    EXPECT_EQ(snapshot.counts, (std::map<Filter, Count>{{Filter::needsYou, {1, uuid(kTaskA)}},
                                                        {Filter::working, {1, std::nullopt}},
                                                        {Filter::review, {2, std::nullopt}}}));

    EXPECT_EQ(snapshot.destination(Filter::needsYou), (Route{kWorkspace, Route::Task{uuid(kTaskA)}}));
    EXPECT_EQ(snapshot.destination(Filter::working), (Route{kWorkspace, Route::List{Filter::working}}));
    EXPECT_EQ(snapshot.destination(Filter::review), (Route{kWorkspace, Route::List{Filter::review}}));

    const auto empty = CompanionRunSurfaceSnapshot::make(workspaceOf(0, Timestamp{}, {}), kNow);
    EXPECT_EQ(empty.counts.at(Filter::needsYou), (Count{0, std::nullopt}));
}

TEST(CompanionRunSurfaceSnapshot, WritesCountsAsAlternatingPairs)
{
    CompanionRunSurfaceSnapshot snapshot{.workspaceID = kWorkspace,
                                         .revision = 3,
                                         .hostUpdatedAt = CompanionDate{1.5},
                                         .observedAt = CompanionDate{2.25},
                                         .counts = {{Filter::needsYou, {1, uuid(kTaskA)}}, {Filter::review, {0, {}}}}};
    EXPECT_EQ(json::write(encode(snapshot)),
              R"({"counts":["needs-you",{"singleTaskID":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","total":1},"review",)"
              R"({"total":0}],"macUpdatedAt":1.5,"observedAt":2.25,"revision":3,)"
              R"("workspaceID":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
    const auto back = roundTrip(snapshot);
    EXPECT_EQ(back, snapshot);
    // A count missing from a decoded snapshot opens the filter's list.
    EXPECT_EQ(back.destination(Filter::working), (Route{kWorkspace, Route::List{Filter::working}}));

    json::Value odd = encode(snapshot);
    odd["counts"].push_back("working");
    EXPECT_THROW(json::decodeAs<CompanionRunSurfaceSnapshot>(odd), json::DecodeError);
    json::Value unknown = encode(snapshot);
    unknown["counts"][0] = "needsYou";
    EXPECT_THROW(json::decodeAs<CompanionRunSurfaceSnapshot>(unknown), json::DecodeError);
}

TEST(CompanionRunSurfaceRoute, BuildsAndReadsBackItsUrls)
{
    const Route toTask{kWorkspace, Route::Task{uuid(kTaskA)}};
    const Route toList{kWorkspace, Route::List{Filter::needsYou}};
    EXPECT_EQ(toTask.url(),
              "quillmere://run-status/6f9619ff-8b86-d011-b42d-00c04fc964ff/task/1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(toTask.url()->size(), 101u);
    EXPECT_EQ(toList.url(), "quillmere://run-status/6f9619ff-8b86-d011-b42d-00c04fc964ff/list/needs-you");
    for (const auto &route : {toTask, toList, Route{kWorkspace, Route::List{Filter::review}}})
        EXPECT_EQ(Route::fromUrl(*route.url()), route);

    const std::string upper =
        "quillmere://run-status/6F9619FF-8B86-D011-B42D-00C04FC964FF/task/1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    EXPECT_EQ(Route::fromUrl(upper), toTask);
    EXPECT_EQ(Route::fromUrl(upper)->url(), toTask.url());

    std::unordered_set<Route> routes{toTask, toList, *Route::fromUrl(upper)};
    EXPECT_EQ(routes.size(), 2u);
}

TEST(CompanionRunSurfaceRoute, RefusesEveryOtherUrl)
{
    const std::string ws = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    const std::string base = "quillmere://run-status/" + ws;
    const std::string cases[] = {
        base + "/list/working/",
        base + "/list/working/more",
        base + "//list/working",
        "quillmere://run-status//" + ws + "/list/working",
        base + "/list/working?x=1",
        base + "/list/working?",
        base + "/list/working#top",
        "quillmere://run-status:8080/" + ws + "/list/working",
        "quillmere://me@run-status/" + ws + "/list/working",
        "quillmere://me:secret@run-status/" + ws + "/list/working",
        "quillmere://run-state/" + ws + "/list/working",
        "quillmere://Run-Status/" + ws + "/list/working",
        "Quillmere://run-status/" + ws + "/list/working",
        "https://run-status/" + ws + "/list/working",
        base + "/lists/working",
        base + "/list/Working",
        base + "/list/needs_you",
        base + "/list/needsYou",
        base + "/task/not-a-uuid",
        base + "/task/1b4e28ba2fa111d2883f0016d3cca427",
        "quillmere://run-status/6f9619ff-8b86-d011-b42d-00c04fc964f/list/working",
        base + "/list",
        "quillmere://run-status",
        "quillmere://run-status/",
        base + "/list/working" + std::string(128 - (base + "/list/working").size() + 1, '/'),
        "",
    };
    for (const auto &url : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(Route::fromUrl(url), std::nullopt);
    }
}

} // namespace coretest
