#pragma once

#include "pairwell/taskviews/TaskFile.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <filesystem>

namespace quillmere::task {

// The system's type of a file from its name alone (shared-mime-info by
// extension), so classification never reads a refused video.
pairwell::FileTypeLookup systemFileTypes();

// A chosen file read and checked off the GUI thread. Throws
// pairwell::TaskFileError or std::filesystem::filesystem_error.
QCoro::Task<pairwell::TaskFilePayload> importTaskFile(std::filesystem::path path, bool allowVideo);

// Where attachment previews are cached: "Quillmere/TaskFiles" in the user's
// cache folder.
std::filesystem::path taskFilesCacheFolder();

// The byte count as file managers show it, in decimal units ("12.3 kB").
QString fileSizeLabel(std::int64_t bytes);

} // namespace quillmere::task
