#pragma once

#include "service/records/TaskTools.h"

#include <QString>

#include <optional>

namespace quillmere::task::tools {

// The source sheet's texts and height for what has loaded so far.
inline constexpr int kSourceLoadingHeight = 148;

// 121 pt of frame and header, 18 pt per row (lines plus one row per 66
// characters, at most 13 rows), 18 pt more for a date line.
int sourceHeight(const std::optional<TaskSource> &source);

// The title before the entry has loaded.
QString sourceFallbackTitle(const QString &kind);

// The body: the entry's text, or its title when the text is empty.
QString sourceBody(const TaskSource &source);

} // namespace quillmere::task::tools
