#include "ui/task/logic/TaskFileImport.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <exception>
#include <variant>

namespace quillmere::task {

namespace {

bool isVideoType(const QMimeType &type)
{
    if (type.name().startsWith(QLatin1String("video/")))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(),
                       [](const QString &name) { return name.startsWith(QLatin1String("video/")); });
}

} // namespace

pairwell::FileTypeLookup systemFileTypes()
{
    return [](const std::filesystem::path &file, std::string_view) -> std::optional<pairwell::FileTypeInfo> {
        const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForFile(QString::fromStdString(file.filename().string()),
                                                        QMimeDatabase::MatchExtension);
        if (!type.isValid() || type.isDefault())
            return std::nullopt;
        const bool video = isVideoType(type);
        return pairwell::FileTypeInfo{.mimeType = type.name().toStdString(), .isMovie = video, .isVideo = video};
    };
}

QCoro::Task<pairwell::TaskFilePayload> importTaskFile(std::filesystem::path path, bool allowVideo)
{
    using Outcome = std::variant<pairwell::TaskFilePayload, std::exception_ptr>;
    QFuture<Outcome> work = QtConcurrent::run([path = std::move(path), allowVideo]() -> Outcome {
        try {
            return pairwell::TaskFilePayload::importFile(path, allowVideo, systemFileTypes());
        } catch (...) {
            return std::current_exception();
        }
    });
    Outcome outcome = co_await work;
    if (auto *failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    co_return std::move(std::get<pairwell::TaskFilePayload>(outcome));
}

std::filesystem::path taskFilesCacheFolder()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return std::filesystem::path(cache.toStdString()) / "Quillmere" / "TaskFiles";
}

QString fileSizeLabel(std::int64_t bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace quillmere::task
