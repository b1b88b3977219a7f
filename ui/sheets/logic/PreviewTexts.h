#pragma once

#include "service/records/Preview.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::sheets {

// A preview restores a backup only for the exact action "restore_backup";
// every other action, however close, removes tasks for good.
enum class PreviewKind { restore, deletion };

PreviewKind previewKind(std::string_view action);
std::string_view previewTitle(PreviewKind kind);
std::string_view confirmLabel(PreviewKind kind);
// The banner after a confirmation; a restore names the safety backup when
// the service saved one.
std::string_view confirmedBanner(PreviewKind kind, bool safetyBackupSaved);

// The first four names joined by " · ", then " and N more"; none without names.
std::optional<std::string> taskNamesLine(const std::vector<std::string> &names);
// The summary's path, except the service's own import staging folders.
std::optional<std::string> shownPath(const Preview::Summary &summary);

} // namespace quillmere::sheets
