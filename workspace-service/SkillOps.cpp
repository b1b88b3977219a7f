// The skills the service adds to the agents' own skills folders: the maker's
// skills and the application's own, shipped with the service and copied
// into place, never run.
#include "pairwell/json/Uuid.h"
#include "service/records/Agent.h"
#include "service/records/AgentSetupRecords.h"
#include "service/records/SkillCatalog.h"
#include "workspace-service/AgentFolders.h"
#include "workspace-service/FrontMatter.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Skills.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

namespace fs = std::filesystem;

// A shipped skill is a handful of small text files.
constexpr std::size_t kMaxSkillFiles = 64;
constexpr std::uintmax_t kMaxSkillFileBytes = 1024 * 1024;
constexpr int kMaxSkillDepth = 4;
// A SKILL.md handed to an agent whole.
constexpr std::uintmax_t kMaxSkillText = 256 * 1024;

const SkillAgent &skillAgent(const Input &in)
{
    const Agent agent = in.choice<Agent>("agent");
    for (const auto &a : kSkillAgents)
        if (a.agent == agent)
            return a;
    invalid("This version of Quillmere has no skills for this agent.");
}

fs::path userFolder(const SkillAgent &agent)
{
    return homeFolder() / agent.folder;
}

std::string pathLabel(const SkillAgent &agent)
{
    return "~/" + std::string(agent.folder);
}

bool present(const fs::path &folder, std::string_view id)
{
    std::error_code ec;
    return fs::is_regular_file(folder / id / "SKILL.md", ec);
}

struct CopyFailed
{
    std::string why;
};

[[noreturn]] void copyFailed(const std::string &why)
{
    throw CopyFailed{why};
}

void makeFolder(const fs::path &folder)
{
    if (::mkdir(folder.c_str(), 0755) != 0)
        copyFailed("couldn’t make a folder (" + std::generic_category().message(errno) + ")");
    // Whatever the umask: skills are the user's configuration, read by their tools.
    ::chmod(folder.c_str(), 0755);
}

void copyFile(const fs::path &from, const fs::path &to)
{
    std::error_code ec;
    const auto size = fs::file_size(from, ec);
    if (ec)
        copyFailed("couldn’t read the shipped skill (" + ec.message() + ")");
    if (size > kMaxSkillFileBytes)
        copyFailed("a file of the shipped skill is larger than Quillmere copies");
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof())
        copyFailed("couldn’t read the shipped skill");
    // Made new in a folder made for this install: never a link, never an existing file.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        copyFailed("couldn’t write a file (" + std::generic_category().message(errno) + ")");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            copyFailed("couldn’t write a file (" + std::generic_category().message(error) + ")");
        }
        done += std::size_t(n);
    }
    ::fchmod(fd, 0644);
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced)
        copyFailed("couldn’t write a file (" + std::generic_category().message(errno) + ")");
}

// The shipped folder's files and folders into `to`, which exists and is empty.
void copyTree(const fs::path &from, const fs::path &to)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (it.depth() >= kMaxSkillDepth)
            copyFailed("the shipped skill is nested too deep");
        entries.push_back(*it);
        if (entries.size() > kMaxSkillFiles)
            copyFailed("the shipped skill has more files than Quillmere copies");
    }
    if (ec)
        copyFailed("couldn’t read the shipped skill (" + ec.message() + ")");
    // Parents before children, and the same order on every machine.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry &a, const fs::directory_entry &b) { return a.path() < b.path(); });
    for (const auto &entry : entries) {
        const fs::path target = to / entry.path().lexically_relative(from);
        const auto status = entry.symlink_status(ec);
        if (fs::is_directory(status))
            makeFolder(target);
        else if (fs::is_regular_file(status))
            copyFile(entry.path(), target);
        // Links and anything else in the shipped folder are not part of a skill.
    }
}

void removeQuietly(const fs::path &path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The skill into <folder>/<id> through a sibling folder renamed into place,
// so a failure leaves no half-copied skill. `replace` swaps an existing
// folder for the new copy (the application's own skill, refreshed so that
// agents learn new tools); otherwise an existing folder is kept.
SkillInstallReceipt::Outcome install(const ShippedSkill &skill, const fs::path &folder, const std::string &label,
                                     bool replace)
{
    SkillInstallReceipt::Outcome outcome{.id = skill.id, .status = "failed", .message = std::nullopt};
    const fs::path target = folder / skill.id;
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(target, ec));
    if (exists && !replace) {
        outcome.status = "preserved";
        return outcome;
    }
    const std::string tag = pairwell::newUuidText();
    const fs::path staging = folder / ("." + skill.id + ".installing-" + tag);
    const fs::path old = folder / ("." + skill.id + ".replaced-" + tag);
    try {
        fs::create_directories(folder, ec);
        if (ec)
            copyFailed("couldn’t make the skills folder (" + ec.message() + ")");
        makeFolder(staging);
        copyTree(skill.folder, staging);
        if (exists && ::rename(target.c_str(), old.c_str()) != 0)
            copyFailed("couldn’t move the earlier copy aside (" + std::generic_category().message(errno) + ")");
        if (::rename(staging.c_str(), target.c_str()) != 0) {
            const int error = errno;
            if (exists)
                ::rename(old.c_str(), target.c_str());
            copyFailed("couldn’t put the skill in place (" + std::generic_category().message(error) + ")");
        }
        if (exists)
            removeQuietly(old);
        outcome.status = "installed";
    } catch (const CopyFailed &e) {
        removeQuietly(staging);
        outcome.message = "Couldn’t add “" + skill.title + "” to " + label + ": " + e.why + ".";
    }
    return outcome;
}

// The community catalog: skills published by their makers, each installed
// by the maker's own documented installer, which an agent runs on the
// user's behalf. The service only reads the catalog and folders.
constexpr std::uintmax_t kMaxCatalogBytes = 1024 * 1024;
// The only installer the catalog names: the `skills` CLI from npm, pinned,
// as documented in its package (skills 1.7.4, README.md and docs/agents.md).
constexpr std::string_view kSkillsCli = "npx --yes skills@1.7.4 add";

struct CommunitySkillEntry
{
    std::string id, category, title, maker, repository, description, source;
    std::string installRepository, installSkill;
};

struct ShippedCatalog
{
    std::vector<std::pair<std::string, std::string>> categories; // id, title
    std::vector<CommunitySkillEntry> skills;
};

bool isRepositoryPath(std::string_view path)
{
    const auto slash = path.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size() || path.size() > 200
        || path.find('/', slash + 1) != std::string_view::npos)
        return false;
    return std::all_of(path.begin(), path.end(),
                       [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                                  || c == '_' || c == '.' || c == '/';
                       })
           && path.find("..") == std::string_view::npos;
}

std::optional<std::string> textField(const Value &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    std::string text = it->get<std::string>();
    if (text.empty() || text.size() > 2000)
        return std::nullopt;
    return text;
}

// The shipped catalog, every entry checked; one that fails is left out.
ShippedCatalog communityCatalog(const fs::path &resources)
{
    ShippedCatalog catalog;
    const fs::path file = resources / "community-skills.json";
    std::error_code ec;
    if (fs::file_size(file, ec) > kMaxCatalogBytes || ec)
        return catalog;
    std::optional<Value> doc;
    try {
        if (const auto text = readWholeFile(file))
            doc = pairwell::json::tryParse(*text);
    } catch (const std::system_error &) {
    }
    if (!doc || !doc->is_object() || !(*doc)["categories"].is_array() || !(*doc)["skills"].is_array())
        return catalog;
    std::set<std::string> categoryIds;
    for (const auto &category : (*doc)["categories"]) {
        if (!category.is_object())
            continue;
        const auto id = textField(category, "id");
        const auto title = textField(category, "title");
        if (id && title && categoryIds.insert(*id).second)
            catalog.categories.emplace_back(*id, *title);
    }
    std::set<std::string> ids;
    for (const auto &skill : (*doc)["skills"]) {
        if (!skill.is_object() || !skill["installer"].is_object())
            continue;
        const Value &installer = skill["installer"];
        CommunitySkillEntry entry;
        const std::pair<const char *, std::string *> fields[] = {
            {"id", &entry.id},        {"category", &entry.category},     {"title", &entry.title},
            {"maker", &entry.maker},  {"repository", &entry.repository}, {"description", &entry.description},
            {"source", &entry.source}};
        bool complete = true;
        for (const auto &[key, slot] : fields) {
            auto text = textField(skill, key);
            complete = complete && text.has_value();
            if (text)
                *slot = std::move(*text);
        }
        const auto kind = textField(installer, "kind");
        const auto repository = textField(installer, "repository");
        const auto name = textField(installer, "skill");
        if (!complete || !isSkillId(entry.id) || !categoryIds.count(entry.category)
            || !isRepositoryPath(entry.repository) || !entry.source.starts_with("https://") || kind != "skills-cli"
            || !repository || !isRepositoryPath(*repository) || !name || !isSkillId(*name)
            || !ids.insert(entry.id).second)
            continue;
        entry.installRepository = *repository;
        entry.installSkill = *name;
        catalog.skills.push_back(std::move(entry));
    }
    return catalog;
}

const CommunitySkillEntry *findCommunitySkill(const ShippedCatalog &catalog, std::string_view id)
{
    for (const auto &skill : catalog.skills)
        if (skill.id == id)
            return &skill;
    return nullptr;
}

// The folders where each agent's user skills are found, under the home
// folder: its own folder first.
std::vector<std::string_view> lookedIn(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return {".claude/skills"};
    case Agent::codex:
        return {".agents/skills", ".codex/skills"};
    case Agent::gemini:
        return {".agents/skills", ".gemini/skills"};
    }
    return {};
}

// Claude Code keeps the plugins it installed in ~/.claude/plugins/cache/
// <marketplace>/<plugin>/<version>/; a plugin's skills are in its skills/.
constexpr std::string_view kClaudePlugins = ".claude/plugins/cache";
constexpr std::size_t kMaxListed = 200;

std::vector<fs::path> subfolders(const fs::path &folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && found.size() < kMaxListed; it.increment(ec))
        if (it->is_directory(ec))
            found.push_back(it->path());
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<fs::path> pluginSkill(std::string_view id)
{
    for (const auto &marketplace : subfolders(homeFolder() / kClaudePlugins))
        for (const auto &plugin : subfolders(marketplace))
            for (const auto &version : subfolders(plugin))
                if (present(version / "skills", id))
                    return version / "skills" / id;
    return std::nullopt;
}

std::string tildeLabel(const fs::path &path)
{
    const fs::path relative = path.lexically_relative(homeFolder());
    if (!relative.empty() && *relative.begin() != "..")
        return "~/" + relative.string();
    return path.string();
}

// The name the `skills` CLI gives each agent (its docs/agents.md).
std::string_view skillsCliAgent(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return "claude-code";
    case Agent::codex:
        return "codex";
    case Agent::gemini:
        return "gemini-cli";
    }
    return "claude-code";
}

std::string_view agentTitle(Agent agent)
{
    switch (agent) {
    case Agent::claude:
        return "Claude Code";
    case Agent::codex:
        return "Codex";
    case Agent::gemini:
        return "Gemini CLI";
    }
    return "Your agent";
}

bool projectScope(const Input &in)
{
    const std::string scope = in.text("scope");
    if (scope != "global" && scope != "project")
        invalid("“scope” must be “global” or “project”.");
    return scope == "project";
}

CommunityInstallPlan planFor(const CommunitySkillEntry &skill, Agent agent, bool project)
{
    std::string command = std::string(kSkillsCli) + " " + skill.installRepository + " --skill " + skill.installSkill
                          + " -a " + std::string(skillsCliAgent(agent)) + (project ? "" : " -g") + " -y";
    const std::string where = project ? "for this project only: run it in the project's folder, which the task works in"
                                      : "for every project: run it from any folder; -g installs it in your user folder";
    std::string notes = "Install the “" + skill.title + "” agent skill by " + skill.maker + " for "
                        + std::string(agentTitle(agent)) + ", " + where + ".\n\n" + "Source: " + skill.source
                        + "\nRepository: https://github.com/" + skill.repository + "\n\n"
                        + "1. Read the install steps in the repository’s README.\n"
                        + "2. Run the maker’s installer:\n   " + command + "\n"
                        + "3. Ask the user before anything beyond that, then list what it added (the skill’s folder "
                          "and files).\n\n"
                        + "Install only this skill, and run no other script from the repository.";
    return {.title = skill.title, .command = std::move(command), .source = skill.source, .notes = std::move(notes)};
}

} // namespace

bool isSkillId(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    const auto lowerOrDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!lowerOrDigit(id.front()))
        return false;
    return std::all_of(id.begin(), id.end(), [&](char c) { return lowerOrDigit(c) || c == '-'; });
}

std::optional<ShippedSkill> shippedSkill(const fs::path &resources, std::string_view id)
{
    if (!isSkillId(id))
        return std::nullopt;
    const fs::path folder = resources / "skills" / id;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec)))
        return std::nullopt;
    const auto text = readFrontMatterText(folder / "SKILL.md");
    if (!text)
        return std::nullopt;
    auto front = parseFrontMatter(*text);
    if (!front || front->name != id || !front->description)
        return std::nullopt;
    return ShippedSkill{.id = std::string(id),
                        .title = markdownTitle(*text).value_or(*front->name),
                        .description = std::move(*front->description),
                        .folder = folder};
}

std::vector<ShippedSkill> makerSkills(const fs::path &resources)
{
    std::vector<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it(resources / "skills", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name != kAppSkillId && isSkillId(name))
            ids.push_back(name);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<ShippedSkill> skills;
    for (const auto &id : ids)
        if (auto skill = shippedSkill(resources, id))
            skills.push_back(std::move(*skill));
    return skills;
}

std::optional<std::string> skillText(const ShippedSkill &skill)
{
    std::error_code ec;
    if (const auto size = fs::file_size(skill.folder / "SKILL.md", ec); ec || size > kMaxSkillText)
        return std::nullopt;
    try {
        return readWholeFile(skill.folder / "SKILL.md");
    } catch (const std::system_error &) {
        return std::nullopt;
    }
}

namespace ops {

Value listProductivitySkills(Ctx &ctx, const Input &)
{
    SkillCatalog catalog;
    for (auto &skill : makerSkills(ctx.state.resources))
        catalog.skills.push_back(
            {.id = std::move(skill.id), .title = std::move(skill.title), .description = std::move(skill.description)});
    return encode(catalog);
}

Value skillStatus(Ctx &ctx, const Input &in)
{
    const SkillAgent &agent = skillAgent(in);
    const fs::path folder = userFolder(agent);
    SkillInstallStatus status{.pathLabel = pathLabel(agent), .present = {}};
    for (const auto &skill : makerSkills(ctx.state.resources))
        status.present.push_back({.id = skill.id, .present = present(folder, skill.id)});
    status.present.push_back({.id = std::string(kAppSkillId), .present = present(folder, kAppSkillId)});
    return encode(status);
}

Value installSkills(Ctx &ctx, const Input &in)
{
    const SkillAgent &agent = skillAgent(in);
    const std::string id = in.text("id");
    requireLength("id", id, 200, "A skill id");
    const fs::path folder = userFolder(agent);
    SkillInstallReceipt receipt;
    if (id == "all") {
        for (const auto &skill : makerSkills(ctx.state.resources))
            if (!present(folder, skill.id))
                receipt.outcomes.push_back(install(skill, folder, pathLabel(agent), false));
        return encode(receipt);
    }
    // The id is only compared here; a path is made from the shipped skill's own.
    const auto skill = shippedSkill(ctx.state.resources, id);
    if (!skill) {
        receipt.outcomes.push_back({.id = id, .status = "failed", .message = std::string("Unknown skill.")});
        return encode(receipt);
    }
    receipt.outcomes.push_back(install(*skill, folder, pathLabel(agent), skill->id == kAppSkillId));
    return encode(receipt);
}

Value listCommunitySkills(Ctx &ctx, const Input &)
{
    const ShippedCatalog catalog = communityCatalog(ctx.state.resources);
    CommunityCatalog reply;
    for (const auto &[id, title] : catalog.categories)
        reply.categories.push_back({.id = id, .title = title});
    for (const auto &s : catalog.skills)
        reply.skills.push_back({.id = s.id,
                                .category = s.category,
                                .title = s.title,
                                .maker = s.maker,
                                .repository = s.repository,
                                .description = s.description,
                                .source = s.source});
    return encode(reply);
}

Value communitySkillStatus(Ctx &ctx, const Input &in)
{
    const Agent agent = skillAgent(in).agent;
    const auto folders = lookedIn(agent);
    CommunitySkillStatus status;
    for (const auto folder : folders)
        status.checked.push_back("~/" + std::string(folder));
    if (agent == Agent::claude)
        status.checked.push_back("~/" + std::string(kClaudePlugins));
    for (const auto &skill : communityCatalog(ctx.state.resources).skills) {
        CommunitySkillStatus::Entry entry{
            .id = skill.id, .installed = false, .via = std::nullopt, .location = std::nullopt};
        for (const auto folder : folders)
            if (present(homeFolder() / folder, skill.installSkill)) {
                entry.installed = true;
                entry.location = "~/" + std::string(folder) + "/" + skill.installSkill;
                break;
            }
        if (!entry.installed && agent == Agent::claude)
            if (const auto plugin = pluginSkill(skill.installSkill)) {
                entry.installed = true;
                entry.via = "plugin";
                entry.location = tildeLabel(*plugin);
            }
        status.skills.push_back(std::move(entry));
    }
    return encode(status);
}

Value communitySkillPlan(Ctx &ctx, const Input &in)
{
    const Agent agent = skillAgent(in).agent;
    const bool project = projectScope(in);
    const ShippedCatalog catalog = communityCatalog(ctx.state.resources);
    const CommunitySkillEntry *skill = findCommunitySkill(catalog, in.text("id"));
    if (!skill)
        return nullptr;
    return encode(planFor(*skill, agent, project));
}

Value installCommunitySkill(Ctx &ctx, const Input &in)
{
    const Agent agent = skillAgent(in).agent;
    const bool project = projectScope(in);
    const ShippedCatalog catalog = communityCatalog(ctx.state.resources);
    const CommunitySkillEntry *skill = findCommunitySkill(catalog, in.text("id"));
    if (!skill)
        notFound("Quillmere doesn’t know this community skill.");
    const CommunityInstallPlan plan = planFor(*skill, agent, project);
    // A task like any other sent to the agent: its start checks that the
    // agent can run before anything is stored.
    const Value task{{"boardId", in.text("boardId")},
                     {"title", "Install " + skill->title + " skill"},
                     {"notes", plan.notes},
                     {"definitionOfDone",
                      "The skill’s folder is in the agent’s skills folder and the agent listed what "
                      "it added."},
                     {"status", "Sent to agent"},
                     {"priority", "None"},
                     {"issueType", "Issue"},
                     {"agent", std::string(pairwell::json::textOf(agent))}};
    return createTask(ctx, Input(task));
}

} // namespace ops

} // namespace quillmere::workspace
