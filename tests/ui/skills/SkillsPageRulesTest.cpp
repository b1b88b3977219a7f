// The Skills page's rules as tables: filters and sections, install tracking,
// the maker's section's labels and the community row's state.
#include "ui/skills/logic/SkillsPageRules.h"

#include <gtest/gtest.h>

namespace quillmere::skills {
namespace {

CommunitySkill skill(std::string id, std::string category, std::string title, std::string maker = "Maker")
{
    return {.id = std::move(id),
            .category = std::move(category),
            .title = std::move(title),
            .maker = std::move(maker),
            .repository = "owner/repo",
            .description = "Does  things",
            .source = "https://example.com/x"};
}

WorkItem task(std::string id, std::string title, WorkStatus status, std::string createdAt, bool deleted = false)
{
    WorkItem t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.status = status;
    t.createdAt = std::move(createdAt);
    t.deleted = deleted;
    return t;
}

TEST(SkillsPageRules, FiltersFromTheirExactTitles)
{
    EXPECT_EQ(filterNamed("Video and motion"), SkillFilter::video);
    for (const char *raw : {"video and motion", "video", "Video and motion ", ""})
        EXPECT_EQ(filterNamed(raw), std::nullopt) << raw;
    EXPECT_EQ(agentName("gemini"), "Gemini CLI");
    EXPECT_EQ(agentName("other"), "Your agent");
}

TEST(SkillsPageRules, FiltersAndCategoriesAsATable)
{
    const std::vector<CommunitySkill> all{skill("a", "design", "Layout"),
                                          skill("b", "design", "Colour", "lowercase maker"),
                                          skill("c", "video", "Motion")};
    std::vector<const CommunitySkill *> design{&all[0], &all[1]};
    const CommunitySkillStatus found{.checked = {},
                                     .skills = {{.id = "b", .installed = true, .via = {}, .location = {}},
                                                {.id = "b", .installed = false, .via = {}, .location = {}}}};
    const struct
    {
        const char *why;
        SkillFilter filter;
        const char *query;
        bool withStatus;
        std::vector<std::string> rows;
    } cases[] = {
        {"all", SkillFilter::all, "", true, {"a", "b"}},
        {"installed: the first entry counts", SkillFilter::installed, "", true, {"b"}},
        {"installed before the status", SkillFilter::installed, "", false, {}},
        {"capitals find a maker in small letters", SkillFilter::all, "LOWERCASE", true, {"b"}},
        {"two spaces only where there are two", SkillFilter::all, "  ", true, {"a", "b"}},
        {"no match", SkillFilter::all, "nothing", true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> ids;
        for (const auto *s :
             visible(design, c.filter, QString::fromUtf8(c.query), c.withStatus ? std::optional(found) : std::nullopt))
            ids.push_back(s->id);
        EXPECT_EQ(ids, c.rows);
    }
    const struct
    {
        SkillFilter filter;
        const char *category;
        bool shown;
    } sections[] = {
        {SkillFilter::all, "Anything", true},      {SkillFilter::installed, "Anything", true},
        {SkillFilter::design, "Design", true},     {SkillFilter::design, "design", false},
        {SkillFilter::video, "Design", false},     {SkillFilter::video, "Video and motion", true},
        {SkillFilter::zembrosia, "Design", false},
    };
    for (const auto &s : sections)
        EXPECT_EQ(categoryShown(s.filter, s.category, true), s.shown) << title(s.filter) << " / " << s.category;
    EXPECT_FALSE(categoryShown(SkillFilter::all, "Design", false));
    EXPECT_TRUE(makerSectionShown(SkillFilter::zembrosia));
    EXPECT_FALSE(makerSectionShown(SkillFilter::design));
    EXPECT_EQ(countText(design, found), "2 skills, 1 installed");
    EXPECT_EQ(countText({&all[2]}, std::nullopt), "1 skills");

    const CommunityCatalog catalog{
        .categories = {{.id = "design", .title = "Design"}, {.id = "video", .title = "Video and motion"}},
        .skills = {all[0]}};
    EXPECT_TRUE(categoryHasNoSkills(SkillFilter::video, catalog)) << "the category is there, but holds nothing";
    EXPECT_FALSE(categoryHasNoSkills(SkillFilter::design, catalog));
    for (const SkillFilter filter : {SkillFilter::all, SkillFilter::installed, SkillFilter::zembrosia})
        EXPECT_FALSE(categoryHasNoSkills(filter, catalog)) << title(filter);
}

TEST(SkillsPageRules, InstallTasksAndTheirSignature)
{
    const CommunityCatalog community{.categories = {},
                                     .skills = {skill("a", "design", "Layout"), skill("b", "video", "Motion")}};
    Workspace ws;
    ws.tasks = {task("old", "Install Layout skill", WorkStatus::done, "2026-03-01T00:00:00.000Z"),
                task("new", "Install Layout skill", WorkStatus::working, "2026-03-02T00:00:00.000Z"),
                task("gone", "Install Motion skill", WorkStatus::sent, "2026-03-03T00:00:00.000Z", true),
                task("other", "Install Motion skills", WorkStatus::sent, "2026-03-03T00:00:00.000Z")};
    WorkItem archived = task("arch", "Install Motion skill", WorkStatus::done, "2026-03-01T00:00:00.000Z");
    archived.archivedAt = "2026-03-09T00:00:00.000Z";
    ws.tasks.push_back(archived);
    const auto tasks = installTasks(community, &ws);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks.at("a")->id, "new");
    EXPECT_EQ(tasks.at("b")->id, "arch") << "archived counts, deleted doesn't";
    EXPECT_EQ(runSignature(tasks), "a=In progress,b=Done");
    ws.tasks[1].deleted = true;
    EXPECT_EQ(runSignature(installTasks(community, &ws)), "a=Done,b=Done");
    EXPECT_EQ(runSignature(installTasks(std::nullopt, &ws)), "");
    EXPECT_EQ(runSignature(installTasks(community, nullptr)), "");
}

TEST(SkillsPageRules, MakersSectionLabels)
{
    SkillCatalog catalog;
    for (const char *id : {"a", "b", "c", "d", "e"})
        catalog.skills.push_back({.id = id, .title = std::string("Skill ") + id, .description = ""});
    const auto status = [](std::vector<std::string> present) {
        SkillInstallStatus s{.pathLabel = "~/.claude/skills", .present = {}};
        for (auto &id : present)
            s.present.push_back({.id = id, .present = true});
        return std::optional(s);
    };
    const struct
    {
        std::optional<SkillInstallStatus> status;
        std::optional<std::string> busy;
        const char *label;
        bool enabled;
    } batches[] = {
        {status({"a", "b"}), std::nullopt, "Add 3 missing", true},
        {status({"a", "b", "c", "d", "e"}), std::nullopt, "All added", false},
        {status({}), std::nullopt, "Add all", true},
        {std::nullopt, std::nullopt, "Add all", false},
        {status({"a"}), "all", "Adding…", false},
        {status({"a"}), "b", "Add 4 missing", false},
    };
    for (const auto &b : batches) {
        EXPECT_EQ(batchLabel(catalog, b.status, b.busy), QString::fromUtf8(b.label));
        EXPECT_EQ(batchEnabled(catalog, b.status, b.busy), b.enabled) << b.label;
    }
    const struct
    {
        const char *id;
        std::optional<SkillInstallStatus> status;
        std::optional<std::string> busy;
        MakerRowState state;
    } rows[] = {
        {"a", status({"a"}), "all", {.installed = true, .button = {}, .enabled = false}},
        {"b", status({"a"}), "b", {.installed = false, .button = "Adding…", .enabled = false}},
        {"c", status({"a"}), "all", {.installed = false, .button = "Add", .enabled = false}},
        {"c", std::nullopt, std::nullopt, {.installed = false, .button = "Add", .enabled = false}},
        {"c", status({"a"}), std::nullopt, {.installed = false, .button = "Add", .enabled = true}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(makerRowState(r.id, r.status, r.busy), r.state) << r.id;
    const struct
    {
        SkillInstallReceipt::Outcome outcome;
        ReceiptLine line;
    } receipts[] = {
        {{.id = "a", .status = "installed", .message = {}}, {.text = "Skill a · Added", .danger = false}},
        {{.id = "a", .status = "preserved", .message = {}},
         {.text = "Skill a · Existing folder kept", .danger = false}},
        {{.id = "a", .status = "failed", .message = {}}, {.text = "Skill a · Could not install", .danger = true}},
        {{.id = "x", .status = "failed", .message = "Disk full."}, {.text = "x · Disk full.", .danger = true}},
        {{.id = "a", .status = "updated", .message = {}}, {.text = "Skill a · Could not install", .danger = false}},
    };
    for (const auto &r : receipts)
        EXPECT_EQ(receiptLine(r.outcome, catalog), r.line) << r.outcome.status;
    EXPECT_EQ(makerSubtitle(std::nullopt), "Our own skills. Quillmere adds these from the copies it comes with.");
    EXPECT_EQ(makerSubtitle(status({})),
              "Our own skills. Quillmere adds these from the copies it comes with to ~/.claude/skills.");
}

TEST(SkillsPageRules, CommunityRowStatePrecedenceAndLinks)
{
    const CommunitySkill s = skill("a", "design", "Layout");
    const CommunitySkillStatus::Entry installed{.id = "a", .installed = true, .via = {}, .location = {}};
    const CommunitySkillStatus::Entry missing{.id = "a", .installed = false, .via = {}, .location = {}};
    const WorkItem running = task("t", "Install Layout skill", WorkStatus::sent, "");
    const WorkItem done = task("t", "Install Layout skill", WorkStatus::done, "");
    const WorkItem todo = task("t", "Install Layout skill", WorkStatus::todo, "");
    const std::set<std::string> started{"a"};
    const struct
    {
        const char *why;
        const CommunitySkillStatus::Entry *entry;
        const WorkItem *task;
        std::set<std::string> started;
        CommunityRowState state;
    } cases[] = {
        {"running beats installed", &installed, &running, {}, CommunityRowState::running},
        {"done, not installed, started here", &missing, &done, started, CommunityRowState::failed},
        {"to do, not installed, started here", &missing, &todo, started, CommunityRowState::failed},
        {"done, not installed, started elsewhere", &missing, &done, {}, CommunityRowState::available},
        {"no status yet", nullptr, &done, started, CommunityRowState::available},
        {"installed", &installed, &done, started, CommunityRowState::installed},
    };
    for (const auto &c : cases)
        EXPECT_EQ(communityRowState(s, c.entry, c.task, c.started), c.state) << c.why;

    const std::pair<const char *, bool> links[] = {
        {"https://github.com/owner/repo", true},
        {"http://example.com/x", true},
        {"HTTPS://example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"vscode://open", false},
        {"owner/repo", false},
        {"", false},
        {"https://", false},
    };
    for (const auto &[source, live] : links)
        EXPECT_EQ(sourceLink(source).has_value(), live) << source;
}

} // namespace
} // namespace quillmere::skills
