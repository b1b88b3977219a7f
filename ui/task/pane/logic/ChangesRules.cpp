#include "ui/task/pane/logic/ChangesRules.h"

#include "pairwell/text/CountText.h"

#include <algorithm>

namespace quillmere::task {

namespace {

QString text(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

ChangesContent changesContent(const std::optional<TaskChangesResult> &result, const std::optional<QString> &error)
{
    using Kind = ChangesContent::Kind;
    if (!result) {
        if (!error)
            return {.kind = Kind::loading, .notice = std::nullopt};
        return {.kind = Kind::notice,
                .notice = PaneNotice{QStringLiteral("exclamationmark.triangle"), QStringLiteral("Changes didn’t load"),
                                     *error}};
    }
    // A folder outside git shows as such even when files are listed.
    if (!result->repository) {
        const QString message =
            result->folder ? folderName(*result->folder)
                                 + QStringLiteral(" isn’t a git repository, so Quillmere can’t compare it with where "
                                                  "the agent started.")
                           : QStringLiteral("Choose a working folder for this project to see what the agent changed.");
        return {.kind = Kind::notice,
                .notice = PaneNotice{QStringLiteral("folder.badge.questionmark"),
                                     QStringLiteral("Changes need a git folder"), message}};
    }
    if (result->files.empty()) {
        const QString folder = result->folder ? folderName(*result->folder) : QStringLiteral("the working folder");
        return {.kind = Kind::summaryWithNotice,
                .notice =
                    PaneNotice{QStringLiteral("checkmark.circle"), QStringLiteral("No changes yet"),
                               QStringLiteral("Files the agent edits in ") + folder + QStringLiteral(" appear here.")}};
    }
    return {.kind = Kind::files, .notice = std::nullopt};
}

QString folderName(const std::string &folder)
{
    std::string_view path(folder);
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return QStringLiteral("/");
    const auto slash = path.rfind('/');
    if (slash != std::string_view::npos)
        path.remove_prefix(slash + 1);
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

QString sinceText(const std::optional<std::string> &base)
{
    if (!base)
        return QStringLiteral("Uncommitted · read-only");
    return QStringLiteral("Since ") + text(*base).left(7) + QStringLiteral(" · read-only");
}

std::int64_t fileCount(const TaskChangesResult &result)
{
    return std::int64_t(result.files.size()) + std::max<std::int64_t>(result.unlisted.value_or(0), 0);
}

std::optional<QString> unlistedText(const TaskChangesResult &result)
{
    if (result.unlisted.value_or(0) <= 0)
        return std::nullopt;
    return text(pairwell::countText(*result.unlisted, "more new file isn’t listed.", "more new files aren’t listed."));
}

std::optional<std::string> keptSelection(const std::optional<std::string> &selected,
                                         const std::vector<TaskChangeFile> &files)
{
    const auto listed = [&](const TaskChangeFile &f) { return selected && f.key() == *selected; };
    if (std::any_of(files.begin(), files.end(), listed))
        return selected;
    const auto text = std::find_if(files.begin(), files.end(), [](const TaskChangeFile &f) { return !f.binary; });
    if (text != files.end())
        return text->key();
    if (!files.empty())
        return files.front().key();
    return std::nullopt;
}

int fileListHeight(std::size_t files)
{
    return int(std::min<std::size_t>(files * 43 + 12, 230));
}

DiffArea diffArea(const TaskChangesResult &result, const std::map<std::string, std::string> &patches,
                  const std::optional<std::string> &selected)
{
    using Kind = DiffArea::Kind;
    if (!selected)
        return {};
    const auto file = std::find_if(result.files.begin(), result.files.end(),
                                   [&](const TaskChangeFile &f) { return f.key() == *selected; });
    if (file == result.files.end())
        return {};
    if (file->binary)
        return {.kind = Kind::notice,
                .notice = PaneNotice{QStringLiteral("doc"), QStringLiteral("Binary file"),
                                     QStringLiteral("Quillmere doesn’t preview binary or very large files.")},
                .patch = nullptr};
    if (const auto it = patches.find(file->key()); it != patches.end())
        return {.kind = Kind::patch, .notice = std::nullopt, .patch = &it->second};
    const QString why =
        result.truncated
            ? QStringLiteral("This diff is too large to show here. Open the folder in your editor to read it.")
            : QStringLiteral("No line changes for this file.");
    return {.kind = Kind::notice,
            .notice = PaneNotice{QStringLiteral("scissors"), QStringLiteral("Diff not shown"), why},
            .patch = nullptr};
}

ShownDiff shownDiff(std::string_view patch)
{
    ShownDiff shown;
    for (const auto &line : pairwell::UnifiedDiff::lines(patch)) {
        if (line.kind == pairwell::UnifiedDiff::Kind::header)
            continue;
        shown.longest =
            std::max(shown.longest, QString::fromUtf8(line.text.data(), qsizetype(line.text.size())).size());
        shown.lines.push_back(line);
    }
    return shown;
}

int diffContentWidth(qsizetype longestLine, int available)
{
    return std::max(available, int(longestLine) * 7 + 28);
}

} // namespace quillmere::task
