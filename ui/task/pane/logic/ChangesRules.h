#pragma once

#include "service/records/TaskWork.h"
#include "ui/task/pane/logic/WorkPaneRules.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::task {

// What the Changes tab shows for its state, decided in this order: waiting
// for the first reply, its failure, a folder that is no git repository, a
// repository without changes (under the summary line), the files.
struct ChangesContent
{
    enum class Kind { loading, notice, summaryWithNotice, files };
    Kind kind = Kind::loading;
    std::optional<PaneNotice> notice;

    friend bool operator==(const ChangesContent &, const ChangesContent &) = default;
};
ChangesContent changesContent(const std::optional<TaskChangesResult> &result, const std::optional<QString> &error);

// The last component of a folder's path, a trailing slash ignored.
QString folderName(const std::string &folder);
// "Since 1a2b3c4 · read-only", or "Uncommitted · read-only" without a base.
QString sinceText(const std::optional<std::string> &base);

// The count of files the summary shows: the listed ones and those past the
// service's cap.
std::int64_t fileCount(const TaskChangesResult &result);
// Under the summary while files are past the service's cap:
// "2 more new files aren’t listed."; none otherwise.
std::optional<QString> unlistedText(const TaskChangesResult &result);

// The selection after a reply, a file's key (`TaskChangeFile::key`): kept
// while that file is listed, else the first text file, else the first file,
// else none.
std::optional<std::string> keptSelection(const std::optional<std::string> &selected,
                                         const std::vector<TaskChangeFile> &files);

// The file list's height: a row of 43 per file and 12 of insets, at most 230.
int fileListHeight(std::size_t files);

// What the area under the file list shows for the selected file.
struct DiffArea
{
    enum class Kind { nothing, notice, patch };
    Kind kind = Kind::nothing;
    std::optional<PaneNotice> notice;
    const std::string *patch = nullptr; // into the patches given, for `patch`
};
DiffArea diffArea(const TaskChangesResult &result, const std::map<std::string, std::string> &patches,
                  const std::optional<std::string> &selected);

// The lines a patch shows (its header lines left out) and the length in
// characters of the longest of them.
struct ShownDiff
{
    std::vector<pairwell::UnifiedDiff::Line> lines; // point into the patch
    qsizetype longest = 0;
};
ShownDiff shownDiff(std::string_view patch);
// Estimated from characters instead of measured text: 7 per character and
// 28 of padding, never narrower than the space there is.
int diffContentWidth(qsizetype longestLine, int available);

} // namespace quillmere::task
