#include "pairwell/taskviews/TaskFile.h"

#include "pairwell/crypto/Crypto.h"
#include "pairwell/text/HexDigit.h"
#include "pairwell/text/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pairwell {

namespace {

[[noreturn]] void failWith(TaskFileError::Code code)
{
    throw TaskFileError(code);
}

[[noreturn]] void failSystem(const char *what, const std::filesystem::path &path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

bool isLowerHex(std::string_view text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool startsWithVideo(std::string_view contentType)
{
    static constexpr std::string_view kPrefix = "video/";
    if (contentType.size() < kPrefix.size())
        return false;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        char c = contentType[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kPrefix[i])
            return false;
    }
    return true;
}

// Closes its descriptor on every path out; an error while closing is ignored.
class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle() { ::close(m_fd); }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Folders that did not exist are made readable by the user alone.
void createPrivateFolders(const std::filesystem::path &folder)
{
    if (folder.empty() || std::filesystem::is_directory(folder))
        return;
    createPrivateFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            failSystem("cannot create folder", folder);
        return;
    }
    // The umask may have taken bits from the mode: set it whole.
    if (::chmod(folder.c_str(), 0700) != 0)
        failSystem("cannot restrict folder", folder);
}

// The copy's folder must be the file's own folder inside the cache: a folder
// swapped for a link elsewhere would make the write land outside it.
void requireInside(const std::filesystem::path &folder, const std::filesystem::path &fileFolder)
{
    std::error_code error;
    const auto cache = std::filesystem::canonical(folder, error);
    const auto actual = error ? cache : std::filesystem::canonical(fileFolder, error);
    if (error)
        throw std::filesystem::filesystem_error("cannot resolve cache folder", fileFolder, error);
    if (actual != cache / fileFolder.filename())
        throw std::filesystem::filesystem_error("cache folder leads outside the cache", fileFolder,
                                                std::make_error_code(std::errc::not_a_directory));
}

void writeAtomically(const std::filesystem::path &target, ByteSpan data)
{
    // Appended in steps: GCC 12 at -O3 warns falsely about the chained `+`.
    std::string leaf = ".";
    leaf += target.filename().native();
    leaf += ".XXXXXX";
    std::string pattern = (target.parent_path() / leaf).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        failSystem("cannot create temporary file", target);
    const std::filesystem::path temporary = pattern;
    bool ok = true;
    {
        const FileHandle handle(fd);
        ok = ::fchmod(fd, 0600) == 0; // readable by the user alone, whatever the umask
        for (std::size_t written = 0; ok && written < data.size();) {
            const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            written += ok ? static_cast<std::size_t>(n) : 0;
        }
        ok = ok && ::fsync(fd) == 0;
    }
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        failSystem("cannot write file", target);
    }
}

} // namespace

std::string TaskFileError::description() const
{
    switch (m_code) {
    case Code::invalidData:
        return "Quillmere couldn’t verify this file.";
    case Code::invalidName:
        return "Choose a file with a valid filename of up to 240 bytes.";
    case Code::regularFile:
        return "Choose a file.";
    case Code::tooLarge:
        return "Files can be up to 10 MB each.";
    case Code::unavailable:
        return "This file hasn’t downloaded yet. Try again after Quillmere syncs.";
    case Code::video:
        return "Video files cannot be attached.";
    case Code::unsupportedVideo:
        return "Choose an MP4, MOV or M4V video file.";
    case Code::updateComputer:
        return "Update Quillmere on your computer to attach files.";
    case Code::queueFull:
        return "Sync your queued files before attaching another file.";
    }
    return {};
}

void TaskFile::verify(ByteSpan data) const
{
    if (byteCount < 0 || data.size() != static_cast<std::uint64_t>(byteCount))
        failWith(TaskFileError::Code::invalidData);
    if (data.size() > static_cast<std::size_t>(TaskFilePayload::maxBytes))
        failWith(TaskFileError::Code::invalidData);
    if (lowerHex(crypto::sha256(data)) != sha256)
        failWith(TaskFileError::Code::invalidData);
}

std::string TaskFile::recordName(const Uuid &workspaceID) const
{
    const auto fileID = Uuid::parse(id);
    if (!fileID || sha256.size() != 64 || !isLowerHex(sha256))
        failWith(TaskFileError::Code::invalidData);
    return "file-" + workspaceID.text() + "-" + fileID->text() + "-" + sha256;
}

bool TaskFile::isVideo() const
{
    return startsWithVideo(contentType);
}

std::filesystem::path TaskFile::cachedPath(const std::filesystem::path &folder) const
{
    const auto fileID = Uuid::parse(id);
    if (!fileID)
        failWith(TaskFileError::Code::invalidData);
    TaskFilePayload::validateName(name);
    return folder / fileID->text() / name;
}

std::filesystem::path TaskFile::preview(ByteSpan data, const std::filesystem::path &folder) const
{
    verify(data);
    const std::filesystem::path path = cachedPath(folder);
    createPrivateFolders(path.parent_path());
    requireInside(folder, path.parent_path());
    writeAtomically(path, data);
    return path;
}

bool TaskFilePayload::isVideo() const
{
    return startsWithVideo(contentType);
}

void TaskFilePayload::validateName(std::string_view name)
{
    const auto codePoints = unicode::decodeUtf8(name);
    if (!codePoints)
        failWith(TaskFileError::Code::invalidName);
    bool blank = true;
    for (const char32_t c : *codePoints)
        blank = blank && unicode::isWhitespaceOrNewline(c);
    if (blank || name == "." || name == ".." || name.size() > 240)
        failWith(TaskFileError::Code::invalidName);
    for (const char32_t c : *codePoints)
        if (c == U'/' || c == U'\\' || c == U':' || unicode::isControl(c))
            failWith(TaskFileError::Code::invalidName);
}

json::Bytes TaskFilePayload::readBytes(const std::filesystem::path &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failSystem("cannot open file", path);
    const FileHandle handle(fd);
    // One byte past the limit tells a file that is too large without reading it all.
    const std::size_t limit = static_cast<std::size_t>(maxBytes) + 1;
    json::Bytes bytes(limit);
    std::size_t size = 0;
    while (size < limit) {
        const ssize_t n = ::read(handle.fd(), bytes.data() + size, limit - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failSystem("cannot read file", path);
        if (n == 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    if (size > static_cast<std::size_t>(maxBytes))
        failWith(TaskFileError::Code::tooLarge);
    bytes.resize(size);
    bytes.shrink_to_fit();
    return bytes;
}

std::string TaskFilePayload::importContentType(std::string_view extension, const std::optional<FileTypeInfo> &type,
                                               bool allowVideo)
{
    static constexpr std::string_view kOctetStream = "application/octet-stream";
    const auto mimeOr = [&](std::string_view fallback) {
        return type && type->mimeType ? *type->mimeType : std::string(fallback);
    };
    // An MPEG-2 transport stream shares its extension with TypeScript sources,
    // which are never videos.
    if (extension == "ts") {
        if (type && type->mimeType == "video/mp2t")
            return std::string(kOctetStream);
        return mimeOr(kOctetStream);
    }
    bool listed = false;
    for (std::string_view rest = videoExtensions; !listed && !rest.empty();) {
        const std::size_t space = rest.find(' ');
        listed = rest.substr(0, space) == extension;
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    const bool video = listed || (type && (type->isMovie || type->isVideo));
    if (!video)
        return mimeOr(kOctetStream);
    if (!allowVideo)
        failWith(TaskFileError::Code::video);
    for (const auto &[ext, contentType] : videoTypes)
        if (ext == extension)
            return std::string(contentType);
    failWith(TaskFileError::Code::unsupportedVideo);
}

TaskFilePayload TaskFilePayload::importFile(const std::filesystem::path &path, bool allowVideo,
                                            const FileTypeLookup &typeOf)
{
    std::string name = path.filename().string();
    validateName(name);
    std::string extension = path.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    // Classification comes before any content is read, so a refused video is never read.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error)
        throw std::filesystem::filesystem_error("cannot read file", path, error);
    const std::optional<FileTypeInfo> type = typeOf ? typeOf(path, extension) : std::nullopt;
    if (!std::filesystem::is_regular_file(status))
        failWith(TaskFileError::Code::regularFile);
    std::string contentType = importContentType(extension, type, allowVideo);
    return TaskFilePayload{.name = std::move(name), .contentType = std::move(contentType), .bytes = readBytes(path)};
}

json::Value encode(const TaskFile &file)
{
    return json::encodeFields(file);
}

json::Value encode(const TaskFilePayload &payload)
{
    return json::encodeFields(payload);
}

} // namespace pairwell
