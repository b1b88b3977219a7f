#include "pairwell/taskviews/TaskFile.h"

#include "pairwell/json/Write.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <variant>

using namespace pairwell;

namespace {

const json::Bytes kContent{'h', 'e', 'l', 'l', 'o'};
// sha256("hello")
constexpr const char *kHelloHash = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

TaskFile helloFile()
{
    return TaskFile{.id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                    .taskId = "task-1",
                    .name = "notes.txt",
                    .contentType = "text/plain",
                    .byteCount = 5,
                    .sha256 = kHelloHash,
                    .createdAt = "2026-12-14T05:44:11.123Z"};
}

TaskFileError::Code codeOf(const auto &call)
{
    try {
        call();
    } catch (const TaskFileError &e) {
        return e.code();
    }
    ADD_FAILURE() << "no TaskFileError";
    return TaskFileError::Code::queueFull;
}

class TempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "taskfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path m_folder;
};

} // namespace

TEST(TaskFileCoding, RoundTripsAllSevenKeysAndRequiresEach)
{
    const TaskFile file = helloFile();
    const std::string text = json::write(encode(file), {.escapeSlashes = false});
    EXPECT_EQ(text, R"({"byteCount":5,"contentType":"text/plain","createdAt":"2026-12-14T05:44:11.123Z",)"
                    R"("id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","name":"notes.txt","sha256":")"
                        + std::string(kHelloHash) + R"(","taskId":"task-1"})");
    EXPECT_EQ(json::decodeAs<TaskFile>(json::parse(text)), file);

    for (const char *key : {"id", "taskId", "name", "contentType", "byteCount", "sha256", "createdAt"}) {
        SCOPED_TRACE(key);
        json::Value v = encode(file);
        v.erase(key);
        EXPECT_THROW(json::decodeAs<TaskFile>(v), json::DecodeError);
        v[key] = json::Value::array();
        EXPECT_THROW(json::decodeAs<TaskFile>(v), json::DecodeError);
    }
    json::Value spelledID = encode(file);
    spelledID.erase("taskId");
    spelledID["taskID"] = "task-1";
    EXPECT_THROW(json::decodeAs<TaskFile>(spelledID), json::DecodeError);
}

TEST(TaskFilePayloadCoding, CarriesBytesAsPaddedBase64)
{
    const TaskFilePayload payload{.name = "a/b", .contentType = "text/plain", .bytes = {'f'}};
    EXPECT_EQ(json::write(encode(payload), {.escapeSlashes = false}),
              R"({"bytes":"Zg==","contentType":"text/plain","name":"a/b"})");
    EXPECT_EQ(json::decodeAs<TaskFilePayload>(encode(payload)), payload);
    EXPECT_THROW(json::decodeAs<TaskFilePayload>(json::parse(R"({"bytes":"Zg","contentType":"x","name":"n"})")),
                 json::DecodeError);
    EXPECT_THROW(json::decodeAs<TaskFilePayload>(json::parse(R"({"contentType":"x","name":"n"})")), json::DecodeError);
}

TEST(TaskFileNames, AcceptOnlyUsableFileNames)
{
    const std::string twoByte = "\u00E9";
    std::string of120TwoByte, of121TwoByte;
    for (int i = 0; i < 120; ++i)
        of120TwoByte += twoByte;
    of121TwoByte = of120TwoByte + twoByte;
    const struct
    {
        std::string name;
        bool ok;
    } cases[] = {
        {std::string(240, 'a'), true},
        {std::string(241, 'a'), false},
        {of120TwoByte, true},
        {of121TwoByte, false},
        {"   ", false},
        {"\u00A0\u2028", false},
        {"", false},
        {" notes.txt ", true},
        {".", false},
        {"..", false},
        {"...", true},
        {"a/b", false},
        {"a\\b", false},
        {"a:b", false},
        {"a\tb", false},
        {"a\nb", false},
        {"a\u200Bb", false}, // zero-width space, a format character
        {"a\u00ADb", false},
        {"\xFF\xFE", false}, // not UTF-8
        {"r\u00E9sum\u00E9 \U0001F600.pdf", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ok)
            EXPECT_NO_THROW(TaskFilePayload::validateName(c.name));
        else
            EXPECT_EQ(codeOf([&] { TaskFilePayload::validateName(c.name); }), TaskFileError::Code::invalidName);
    }
}

TEST(TaskFileChecks, VerifyAndRecordNameRefuseAnythingButTheExactFile)
{
    const TaskFile file = helloFile();
    EXPECT_NO_THROW(file.verify(kContent));
    TaskFile upper = file;
    std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(), ::toupper);
    TaskFile tooLong = file;
    tooLong.byteCount = TaskFilePayload::maxBytes + 1;
    const json::Bytes big(static_cast<std::size_t>(tooLong.byteCount), 0);
    EXPECT_EQ(codeOf([&] { file.verify(json::Bytes{'h', 'e', 'l', 'l'}); }), TaskFileError::Code::invalidData);
    EXPECT_EQ(codeOf([&] { file.verify(json::Bytes{'h', 'e', 'l', 'l', 'O'}); }), TaskFileError::Code::invalidData);
    EXPECT_EQ(codeOf([&] { upper.verify(kContent); }), TaskFileError::Code::invalidData);
    EXPECT_EQ(codeOf([&] { tooLong.verify(big); }), TaskFileError::Code::invalidData);

    const Uuid workspace = *Uuid::parse("00000000-0000-4000-8000-0000000000AB");
    const std::string name = file.recordName(workspace);
    EXPECT_EQ(name, "file-00000000-0000-4000-8000-0000000000AB-6BA7B810-9DAD-11D1-80B4-00C04FD430C8-"
                        + std::string(kHelloHash));
    EXPECT_EQ(name.size(), 143u);
    TaskFile shortHash = file, notUuid = file;
    shortHash.sha256.pop_back();
    notUuid.id = "attachment-1";
    for (const TaskFile &bad : {upper, shortHash, notUuid})
        EXPECT_EQ(codeOf([&] { (void)bad.recordName(workspace); }), TaskFileError::Code::invalidData);
}

TEST(TaskFileLabels, VideoByContentType)
{
    for (const auto &[type, video] : std::initializer_list<std::pair<const char *, bool>>{
             {"video/mp4", true}, {"VIDEO/QuickTime", true}, {"application/mp4", false}, {"vide", false}}) {
        TaskFile file = helloFile();
        file.contentType = type;
        EXPECT_EQ(file.isVideo(), video) << type;
        EXPECT_EQ((TaskFilePayload{.name = "x", .contentType = type, .bytes = {}}.isVideo()), video) << type;
    }
}

// The sentences users read, word for word, typographic apostrophes included
// ("your Mac" reads "your computer" on Linux).
TEST(TaskFileErrors, DescribeEachCase)
{
    using C = TaskFileError::Code;
    const std::pair<C, const char *> cases[] = {
        {C::invalidData, "Quillmere couldn’t verify this file."},
        {C::invalidName, "Choose a file with a valid filename of up to 240 bytes."},
        {C::regularFile, "Choose a file."},
        {C::tooLarge, "Files can be up to 10 MB each."},
        {C::unavailable, "This file hasn’t downloaded yet. Try again after Quillmere syncs."},
        {C::video, "Video files cannot be attached."},
        {C::unsupportedVideo, "Choose an MP4, MOV or M4V video file."},
        {C::updateComputer, "Update Quillmere on your computer to attach files."},
        {C::queueFull, "Sync your queued files before attaching another file."},
    };
    for (const auto &[code, sentence] : cases)
        EXPECT_EQ(TaskFileError(code).description(), sentence);
}

using TaskFileCache = TempFolder;

TEST_F(TaskFileCache, PreviewWritesAVerifiedCopyInAPrivateFolder)
{
    const TaskFile file = helloFile();
    const auto path = file.preview(kContent, m_folder / "Quillmere" / "TaskFiles");
    EXPECT_EQ(path, m_folder / "Quillmere" / "TaskFiles" / "6BA7B810-9DAD-11D1-80B4-00C04FD430C8" / "notes.txt");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    for (const auto &folder : {path.parent_path(), path.parent_path().parent_path()}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
    // A second copy replaces the first; bad data or a bad name writes nothing.
    EXPECT_NO_THROW(file.preview(kContent, m_folder / "Quillmere" / "TaskFiles"));
    EXPECT_EQ(codeOf([&] { file.preview(json::Bytes{'x'}, m_folder / "other"); }), TaskFileError::Code::invalidData);
    TaskFile escaping = file;
    escaping.name = "../../evil";
    EXPECT_EQ(codeOf([&] { escaping.preview(kContent, m_folder / "other"); }), TaskFileError::Code::invalidName);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "other"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
    struct stat copy
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 0777, 0600u);
}

TEST_F(TaskFileCache, RefusesAFileFolderThatLeadsOutside)
{
    const auto cache = m_folder / "cache";
    std::filesystem::create_directories(cache);
    std::filesystem::create_directories(m_folder / "elsewhere");
    std::filesystem::create_directory_symlink(m_folder / "elsewhere", cache / "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_THROW(helloFile().preview(kContent, cache), std::filesystem::filesystem_error);
    EXPECT_TRUE(std::filesystem::is_empty(m_folder / "elsewhere"));
    // A private umask does not leave the folders unusable, nor a lax one open.
    const mode_t old = ::umask(0777);
    EXPECT_NO_THROW(helloFile().preview(kContent, m_folder / "strict"));
    ::umask(old);
    struct stat info
    {
    };
    ASSERT_EQ(::stat((m_folder / "strict").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((m_folder / "strict" / "6BA7B810-9DAD-11D1-80B4-00C04FD430C8" / "notes.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(TaskFileCache, ReadBytesStopsOneBytePastTheLimit)
{
    const auto write = [&](const char *name, std::size_t size) {
        const auto path = m_folder / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        return path;
    };
    EXPECT_EQ(TaskFilePayload::readBytes(write("exact", TaskFilePayload::maxBytes)).size(),
              static_cast<std::size_t>(TaskFilePayload::maxBytes));
    EXPECT_EQ(codeOf([&] { TaskFilePayload::readBytes(write("over", TaskFilePayload::maxBytes + 1)); }),
              TaskFileError::Code::tooLarge);
    EXPECT_TRUE(TaskFilePayload::readBytes(write("empty", 0)).empty());
    EXPECT_THROW(TaskFilePayload::readBytes(m_folder / "missing"), std::filesystem::filesystem_error);
}

TEST(TaskFileImport, ContentTypeFollowsTheVideoRules)
{
    const FileTypeInfo movie{.mimeType = "video/quicktime", .isMovie = true, .isVideo = false};
    const FileTypeInfo stream{.mimeType = "video/mp2t", .isMovie = true, .isVideo = true};
    const FileTypeInfo text{.mimeType = "text/plain", .isMovie = false, .isVideo = false};
    const FileTypeInfo typeless{.mimeType = std::nullopt, .isMovie = false, .isVideo = false};
    using C = TaskFileError::Code;
    const struct
    {
        const char *extension;
        std::optional<FileTypeInfo> type;
        bool allowVideo;
        std::variant<const char *, C> expected;
    } cases[] = {
        {"ts", stream, false, "application/octet-stream"},
        {"ts", text, false, "text/plain"},
        {"ts", std::nullopt, true, "application/octet-stream"},
        {"mp4", std::nullopt, true, "video/mp4"},
        {"mov", text, true, "video/quicktime"},
        {"m4v", movie, true, "video/x-m4v"},
        {"mp4", std::nullopt, false, C::video},
        {"mkv", std::nullopt, true, C::unsupportedVideo},
        {"mkv", std::nullopt, false, C::video},
        {"", movie, true, C::unsupportedVideo},
        {"weird", movie, false, C::video},
        {"txt", text, false, "text/plain"},
        {"xyz", std::nullopt, false, "application/octet-stream"},
        {"bin", typeless, true, "application/octet-stream"},
        {"tsx", std::nullopt, false, "application/octet-stream"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        if (const auto *contentType = std::get_if<const char *>(&c.expected))
            EXPECT_EQ(TaskFilePayload::importContentType(c.extension, c.type, c.allowVideo), *contentType);
        else
            EXPECT_EQ(codeOf([&] { TaskFilePayload::importContentType(c.extension, c.type, c.allowVideo); }),
                      std::get<C>(c.expected));
    }
}

using TaskFileImportFiles = TempFolder;

TEST_F(TaskFileImportFiles, ChecksNameThenKindThenVideoThenSize)
{
    int lookups = 0;
    const FileTypeLookup typeOf = [&](const std::filesystem::path &, std::string_view extension) {
        ++lookups;
        return extension == "txt" ? std::optional<FileTypeInfo>(
                   FileTypeInfo{.mimeType = "text/plain", .isMovie = false, .isVideo = false})
                                  : std::nullopt;
    };
    const auto make = [&](const std::string &name, std::size_t size) {
        const auto path = m_folder / name;
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        return path;
    };
    const TaskFilePayload notes = TaskFilePayload::importFile(make(" notes.TXT ", 3), false, typeOf);
    EXPECT_EQ(notes,
              (TaskFilePayload{
                  .name = " notes.TXT ", .contentType = "application/octet-stream", .bytes = json::Bytes(3, 0)}));
    EXPECT_EQ(TaskFilePayload::importFile(make("a.txt", 1), false, typeOf).contentType, "text/plain");
    EXPECT_EQ(TaskFilePayload::importFile(make("clip.MP4", 2), true, typeOf).contentType, "video/mp4");

    using C = TaskFileError::Code;
    // A video that is not allowed reports so even when it is also too large.
    EXPECT_EQ(
        codeOf([&] { TaskFilePayload::importFile(make("big.mov", TaskFilePayload::maxBytes + 1), false, typeOf); }),
        C::video);
    EXPECT_EQ(
        codeOf([&] { TaskFilePayload::importFile(make("big.bin", TaskFilePayload::maxBytes + 1), false, typeOf); }),
        C::tooLarge);
    std::filesystem::create_directory(m_folder / "folder.txt");
    EXPECT_EQ(codeOf([&] { TaskFilePayload::importFile(m_folder / "folder.txt", false, typeOf); }), C::regularFile);
    lookups = 0;
    EXPECT_EQ(codeOf([&] { TaskFilePayload::importFile(make("a:b.txt", 1), false, typeOf); }), C::invalidName);
    EXPECT_EQ(lookups, 0);
    EXPECT_THROW(TaskFilePayload::importFile(m_folder / "missing.txt", false, typeOf),
                 std::filesystem::filesystem_error);
}
