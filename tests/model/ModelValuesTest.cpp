#include "model/ViewOptions.h"
#include "model/WorkspacePage.h"
#include "model/WorkspaceSheet.h"
#include "pairwell/json/Write.h"
#include "tests/model/Fixtures.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace quillmere {
namespace {

TEST(WorkspacePage, StorageKeysEqualityAndHash)
{
    EXPECT_EQ(WorkspacePage::board("abc").storageKey(), "project.abc");
    EXPECT_EQ(WorkspacePage::all().storageKey(), "all");
    EXPECT_EQ(WorkspacePage::dashboard().storageKey(), "dashboard");
    EXPECT_EQ(WorkspacePage::skills().storageKey(), "skills");
    EXPECT_EQ(WorkspacePage::board("abc"), WorkspacePage::board("abc"));
    EXPECT_NE(WorkspacePage::board("abc"), WorkspacePage::board("ABC"));
    EXPECT_NE(WorkspacePage::all(), WorkspacePage::recent());

    const std::unordered_set<WorkspacePage> pages{WorkspacePage::board("abc"), WorkspacePage::board("abc"),
                                                  WorkspacePage::board("ABC"), WorkspacePage::trash()};
    EXPECT_EQ(pages.size(), 3u);
}

TEST(WorkspaceSheet, IdentityIgnoresPayloadExceptForSources)
{
    EXPECT_EQ(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::todo}}.id(), "task");
    EXPECT_EQ(WorkspaceSheet{.value = WorkspaceSheet::Task{.status = WorkStatus::done}}.id(), "task");
    EXPECT_EQ(WorkspaceSheet{.value = WorkspaceSheet::ProjectFolder{.board = test::board("A")}}.id(), "project-folder");
    EXPECT_EQ(WorkspaceSheet::plain(WorkspaceSheet::Plain::connectionIntroduction).id(), "connection-introduction");
    EXPECT_EQ(WorkspaceSheet::plain(WorkspaceSheet::Plain::workspaceSearch).id(), "workspace-search");
    const WorkspaceSheet source{.value = WorkspaceSheet::ConversationSource{
                                    .task = test::task("t1"), .message = "m1", .kind = "message", .highlight = {}}};
    EXPECT_EQ(source.id(), "source:t1:message:m1");
}

TEST(ViewOptions, DecodesStoredForms)
{
    const struct
    {
        const char *json;
        std::optional<ViewOptions> expected; // none: the decode fails
    } cases[] = {
        {R"({"sort":"manual"})", ViewOptions{.priority = {}, .sort = "manual", .doneOrder = {}}},
        {R"({"sort":"priority","priority":null,"doneOrder":null})",
         ViewOptions{.priority = {}, .sort = "priority", .doneOrder = {}}},
        {R"({"sort":"newest","priority":"None","doneOrder":"oldest","extra":1})",
         ViewOptions{.priority = Priority::none, .sort = "newest", .doneOrder = pairwell::DoneOrder::oldest}},
        {R"({"priority":"High"})", std::nullopt},
        {R"({"sort":"manual","priority":"high"})", std::nullopt},
        {R"({"sort":"manual","doneOrder":"latest"})", std::nullopt},
        {R"({"sort":3})", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        const std::string map = std::string(R"({"all":)") + c.json + "}";
        const auto decoded = decodeViewOptionsMap(map);
        if (!c.expected) {
            EXPECT_FALSE(decoded);
            continue;
        }
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->at("all"), *c.expected);
    }
    EXPECT_FALSE(decodeViewOptionsMap("not json"));
    EXPECT_FALSE(decodeViewOptionsMap("[]"));
}

TEST(ViewOptions, WritesOnlyPresentMembersAndReadsBack)
{
    const ViewOptionsMap map{
        {"project.p1", ViewOptions{.priority = {}, .sort = "manual", .doneOrder = {}}},
        {"all",
         ViewOptions{.priority = Priority::urgent, .sort = "priority-desc", .doneOrder = pairwell::DoneOrder::manual}},
    };
    const std::string text = encodeViewOptionsMap(map);
    EXPECT_EQ(text, R"({"all":{"doneOrder":"manual","priority":"Urgent","sort":"priority-desc"},)"
                    R"("project.p1":{"sort":"manual"}})");
    EXPECT_EQ(decodeViewOptionsMap(text), map);
}

TEST(ViewOptions, EffectiveOptionsFallBack)
{
    const ViewOptionsMap map{
        {"all", ViewOptions{.priority = Priority::low, .sort = "priority", .doneOrder = {}}},
        {"recent", ViewOptions{.priority = {}, .sort = "priority-asc", .doneOrder = pairwell::DoneOrder::oldest}},
    };
    const struct
    {
        const char *key;
        EffectiveViewOptions expected;
    } cases[] = {
        {"dashboard", {.priority = {}, .sort = BoardSort::manual, .doneOrder = pairwell::DoneOrder::recent}},
        {"all", {.priority = Priority::low, .sort = BoardSort::manual, .doneOrder = pairwell::DoneOrder::recent}},
        {"recent", {.priority = {}, .sort = BoardSort::low, .doneOrder = pairwell::DoneOrder::oldest}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(effectiveViewOptions(map, c.key), c.expected);
    }
}

} // namespace
} // namespace quillmere
