#include "workspace-service/LocalFiles.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere::workspace {

namespace {

[[noreturn]] void fail(const std::filesystem::path &path)
{
    throw std::system_error(errno, std::generic_category(), path.string());
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

void putLe(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

} // namespace

void makePrivateFolder(const std::filesystem::path &folder)
{
    std::filesystem::create_directories(folder.parent_path());
    // Made 0700 from the start, so it is never readable by others even for a moment.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        fail(folder);
    if (::chmod(folder.c_str(), 0700) != 0)
        fail(folder);
}

void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes, std::optional<mode_t> mode)
{
    if (!mode) {
        struct stat st
        {
        };
        mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    }
    // The name in steps: GCC 12 warns falsely about `"." + … + …` here at -O2.
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temp = (path.parent_path() / name).string();
    Descriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        fail(path);
    const auto discard = [&] {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        fail(path);
    };
    if (::fchmod(fd.get(), *mode) != 0)
        discard();
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            discard();
        done += std::size_t(n);
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
        discard();
    if (::rename(temp.c_str(), path.c_str()) != 0)
        discard();
    // The rename itself is durable only once the folder is.
    Descriptor dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

std::optional<std::string> readWholeFile(const std::filesystem::path &path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(path);
    }
    std::string out;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path);
        if (n == 0)
            return out;
        out.append(buffer, std::size_t(n));
    }
}

std::string readProcFile(const char *path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes)
        c = kCrcTable[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string storedZip(const std::vector<std::pair<std::string, std::string>> &entries)
{
    // 1980-01-01 00:00 in DOS form: the archive then never depends on the clock.
    constexpr std::uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;
    std::string out;
    std::string central;
    // Plain references, not a structured binding: clang 14 (the fuzz build)
    // cannot capture one in the lambda below.
    for (const auto &entry : entries) {
        const std::string &name = entry.first;
        const std::string &data = entry.second;
        const auto offset = std::uint32_t(out.size());
        const std::uint32_t crc = crc32(data);
        const auto header = [&](std::string &to, bool centralEntry) {
            putLe(to, centralEntry ? 0x02014b50 : 0x04034b50, 4);
            if (centralEntry)
                putLe(to, 20, 2); // made by
            putLe(to, 20, 2);     // needed to extract
            putLe(to, 0x0800, 2); // names are UTF-8
            putLe(to, 0, 2);      // stored
            putLe(to, 0, 2);      // time
            putLe(to, kDosDate, 2);
            putLe(to, crc, 4);
            putLe(to, std::uint32_t(data.size()), 4);
            putLe(to, std::uint32_t(data.size()), 4);
            putLe(to, std::uint32_t(name.size()), 2);
            putLe(to, 0, 2); // extra
            if (centralEntry) {
                putLe(to, 0, 2);           // comment
                putLe(to, 0, 2);           // disk
                putLe(to, 0, 2);           // internal attributes
                putLe(to, 0644u << 16, 4); // external attributes: a plain file
                putLe(to, offset, 4);
            }
            to += name;
        };
        header(out, false);
        out += data;
        header(central, true);
    }
    const auto centralOffset = std::uint32_t(out.size());
    out += central;
    putLe(out, 0x06054b50, 4);
    putLe(out, 0, 2);
    putLe(out, 0, 2);
    putLe(out, std::uint32_t(entries.size()), 2);
    putLe(out, std::uint32_t(entries.size()), 2);
    putLe(out, std::uint32_t(central.size()), 4);
    putLe(out, centralOffset, 4);
    putLe(out, 0, 2);
    return out;
}

std::string shellQuoted(std::string_view word)
{
    const bool plain = !word.empty()
                       && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                 "0123456789@%_+=:,./-")
                              == std::string_view::npos;
    if (plain)
        return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::filesystem::path homeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

} // namespace quillmere::workspace
