#pragma once

#include "model/ModelRecords.h"
#include "service/records/WorkItem.h"
#include "service/records/WorkspaceSearchResults.h"

#include <QRect>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::window {

// What the main window decides from the model, kept apart from the widgets
// so tests reach it without a window.

// The first live task of the snapshot with the selected id.
const WorkItem *selectedTask(const WorkspaceModel &model);
// A live, unarchived selected task: the window shows the task screen.
bool taskIsOpen(const WorkspaceModel &model);

enum class ContentState { locked, startupError, workspace, opening };
ContentState contentState(const WorkspaceModel &model);

// Where the task-created card goes: the bottom-trailing corner of `content`,
// `margin` in from its edges, and above every one of `bottomRows` (the
// composer, the assistant's request row) that it would otherwise cover.
QRect toastGeometry(const QSize &toast, const QRect &content, const std::vector<QRect> &bottomRows, int margin);

// An agent run in one of the states that count as work in progress.
bool hasActiveRun(const WorkspaceModel &model);

// Whether the first-run onboarding may be offered now.
bool canOfferOnboarding(const WorkspaceModel &model);

// Archive: live archived tasks in snapshot order; the listed ones narrowed by
// the search and newest archive first (equal texts keep snapshot order).
std::vector<const WorkItem *> archivedTasks(const WorkspaceModel &model);
std::vector<const WorkItem *> archiveItems(const WorkspaceModel &model);
// Trash: deleted tasks narrowed by the search, most recently deleted first.
std::vector<const WorkItem *> trashItems(const WorkspaceModel &model);
bool hasDeletedTasks(const WorkspaceModel &model);

// "More actions for KEY · Title", or the title alone without a key.
std::string moreActionsLabel(const WorkItem &task);
// The trash row's delete control: "Permanently delete Title", key or none.
std::string purgeLabel(const WorkItem &task);
// The message of the alert that moves every archived task to Trash.
QString moveAllMessage(std::size_t count);

enum class SearchScope { all, tasks, conversation };
inline constexpr std::size_t kMaxSearchUnits = 120;

// The row's icon symbol.
std::string hitSymbol(const WorkspaceSearchHit &hit);
// The joined meta line; `formattedSavedAt` is the hit's date as shown, or
// empty when it has none.
std::string metaLine(const WorkspaceSearchHit &hit, const std::string &formattedSavedAt);
std::vector<WorkspaceSearchHit> visibleHits(const std::optional<WorkspaceSearchResults> &results, SearchScope scope);
// The selection after an arrow key; none when there are no hits (the key is
// then not handled).
std::optional<std::string> movedSelection(const std::vector<WorkspaceSearchHit> &hits,
                                          const std::optional<std::string> &selected, int delta);

// The first case-insensitive occurrence of `term` in `text`, as a range of
// UTF-16 units; none for an empty term or no match. Diacritics count.
struct TextRange
{
    int start = 0;
    int length = 0;
    friend bool operator==(const TextRange &, const TextRange &) = default;
};
std::optional<TextRange> highlightRange(const QString &text, const QString &term);

// The menu and toolbar commands that act on the model. Each is run after the
// window has been shown.
enum class WindowCommand { about, dashboard, settings, newTask, findTasks, toggleSidebar };
void runWindowCommand(WorkspaceModel &model, WindowCommand command);
// The sidebar button's label: the action its next click performs.
const char *sidebarToggleLabel(bool showsSidebar);

} // namespace quillmere::window
