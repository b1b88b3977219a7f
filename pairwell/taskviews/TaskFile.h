#pragma once

// A task's attached files: the record the workspace service returns, the
// file the user chose to attach, and the one error of the attachment road.

#include "pairwell/Error.h"
#include "pairwell/json/Base64.h"
#include "pairwell/json/Fields.h"
#include "pairwell/json/Uuid.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace pairwell {

class TaskFileError : public Error
{
public:
    enum class Code {
        invalidData,
        invalidName,
        regularFile,
        tooLarge,
        unavailable,
        video,
        unsupportedVideo,
        updateComputer,
        queueFull
    };

    explicit TaskFileError(Code code) : m_code(code) {}

    Code code() const { return m_code; }
    std::string description() const override;

    friend bool operator==(const TaskFileError &a, const TaskFileError &b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

using ByteSpan = std::span<const std::uint8_t>;

// What the system's type database says of a file: its MIME type (none when it
// has none) and whether the type is a movie or a video type.
struct FileTypeInfo
{
    std::optional<std::string> mimeType;
    bool isMovie = false;
    bool isVideo = false;

    friend bool operator==(const FileTypeInfo &, const FileTypeInfo &) = default;
};

// Looks a file's type up by its content or, failing that, by its lower-cased
// extension; none when the system knows no type. Platform layers supply it.
using FileTypeLookup =
    std::function<std::optional<FileTypeInfo>(const std::filesystem::path &file, std::string_view extension)>;

struct TaskFile
{
    std::string id; // a UUID in text form
    std::string taskId;
    std::string name;
    std::string contentType;
    std::int64_t byteCount = 0;
    std::string sha256;    // 64 lower-case hexadecimal digits
    std::string createdAt; // as the service wrote it; never parsed

    // Throws `invalidData` unless `data` is exactly this file's content.
    void verify(ByteSpan data) const;
    // "file-<WORKSPACE>-<FILE-UUID>-<sha256>", 143 characters; throws `invalidData`.
    std::string recordName(const Uuid &workspaceID) const;
    bool isVideo() const;
    // folder/<FILE-UUID>/<name>; throws `invalidData` or `invalidName`.
    std::filesystem::path cachedPath(const std::filesystem::path &folder) const;
    // Verifies the data and writes it atomically into the cache (folders 0700).
    // Throws `TaskFileError` or the file system's std::filesystem_error.
    std::filesystem::path preview(ByteSpan data, const std::filesystem::path &folder) const;

    friend bool operator==(const TaskFile &, const TaskFile &) = default;
};

struct TaskFilePayload
{
    static constexpr std::int64_t maxBytes = 10'485'760;
    static constexpr std::string_view videoExtensions =
        "3g2 3gp 3gpp asf avi dv f4v flv m2ts m4v mkv mov mp4 mpe mpeg mpg mts mxf ogv rm rmvb vob webm wmv";
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> videoTypes{{
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"m4v", "video/x-m4v"},
    }};

    std::string name;
    std::string contentType;
    json::Bytes bytes;

    bool isVideo() const;

    // Throws `invalidName` unless `name` is acceptable as a file name.
    static void validateName(std::string_view name);
    // The file's content, reading at most `maxBytes` + 1 bytes; throws
    // `tooLarge` or the file system's std::filesystem_error.
    static json::Bytes readBytes(const std::filesystem::path &path);
    // The content type an import records, from the lower-cased extension and
    // the system's type; throws `video` or `unsupportedVideo`.
    static std::string importContentType(std::string_view extension, const std::optional<FileTypeInfo> &type,
                                         bool allowVideo);
    // A file the user chose, checked in this order: name, regular file, video
    // rules, size. Blocks on the disk: run it off the GUI thread. Throws
    // `TaskFileError` or the file system's std::filesystem_error.
    static TaskFilePayload importFile(const std::filesystem::path &path, bool allowVideo, const FileTypeLookup &typeOf);

    friend bool operator==(const TaskFilePayload &, const TaskFilePayload &) = default;
};

constexpr auto fieldsOf(json::Tag<TaskFile>)
{
    using json::field;
    using T = TaskFile;
    return std::tuple{field("id", &T::id),
                      field("taskId", &T::taskId),
                      field("name", &T::name),
                      field("contentType", &T::contentType),
                      field("byteCount", &T::byteCount),
                      field("sha256", &T::sha256),
                      field("createdAt", &T::createdAt)};
}
json::Value encode(const TaskFile &file);
constexpr auto fieldsOf(json::Tag<TaskFilePayload>)
{
    using json::field;
    using T = TaskFilePayload;
    return std::tuple{field("name", &T::name), field("contentType", &T::contentType),
                      field("bytes", &T::bytes, json::base64)};
}
json::Value encode(const TaskFilePayload &payload);

} // namespace pairwell
