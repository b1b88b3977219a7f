#include "workspace-service/McpClient.h"

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "workspace-service/LocalFiles.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmere::workspace {

using pairwell::json::Value;

namespace {

class Socket
{
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

using Clock = std::chrono::steady_clock;

// Waits for `events` until the deadline; false when it passed.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{.fd = fd, .events = events, .revents = 0};
        const int n = ::poll(&p, 1, int(std::min<long long>(left, 60'000)));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

const char *kUnreachable = "Quillmere’s local connection didn’t answer.";

HttpReply parseReply(const std::string &raw)
{
    const auto headEnd = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.1 ") || raw.size() < 12 || headEnd == std::string::npos)
        throw LocalHttpError(kUnreachable);
    HttpReply reply;
    std::from_chars(raw.data() + 9, raw.data() + 12, reply.status);
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

} // namespace

std::filesystem::path connectionFilePath(const std::filesystem::path &profile)
{
    return profile / "mcp" / "connection.json";
}

std::string mcpEndpoint(std::uint16_t port)
{
    return "http://127.0.0.1:" + std::to_string(port) + "/mcp";
}

std::optional<ConnectionFile> readConnectionFile(const std::filesystem::path &profile)
{
    try {
        const auto text = readWholeFile(connectionFilePath(profile));
        if (!text)
            return std::nullopt;
        const Value v = pairwell::json::parse(*text);
        if (!v.is_object() || !v.contains("key") || !v["key"].is_string())
            return std::nullopt;
        ConnectionFile file{.key = v["key"].get<std::string>(), .port = std::nullopt};
        if (v.contains("port") && v["port"].is_number_unsigned() && v["port"].get<std::uint64_t>() > 0
            && v["port"].get<std::uint64_t>() <= 65535)
            file.port = std::uint16_t(v["port"].get<std::uint64_t>());
        return file;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void writeConnectionFile(const std::filesystem::path &profile, const ConnectionFile &file)
{
    const auto folder = connectionFilePath(profile).parent_path();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), folder.string());
    // A folder made before, or by someone else's umask, is narrowed again.
    if (::chmod(folder.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), folder.string());
    Value v{{"key", file.key}};
    if (file.port) {
        v["port"] = *file.port;
        v["endpoint"] = mcpEndpoint(*file.port);
    }
    writeFileAtomically(connectionFilePath(profile), pairwell::json::write(v, {.escapeSlashes = false}) + "\n", 0600);
}

std::optional<bool> loopbackListenerOwnedBy(std::string_view table, std::uint16_t port, unsigned uid)
{
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
    std::size_t start = table.find('\n'); // the header line
    while (start != std::string_view::npos && start + 1 < table.size()) {
        const std::size_t end = table.find('\n', start + 1);
        const std::string_view line = table.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        start = end;
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        std::string_view fields[8];
        std::size_t at = 0;
        for (auto &field : fields) {
            at = line.find_first_not_of(' ', at);
            if (at == std::string_view::npos)
                break;
            const std::size_t stop = std::min(line.find(' ', at), line.size());
            field = line.substr(at, stop - at);
            at = stop;
        }
        constexpr std::string_view kListen = "0A";
        if (fields[1] != local || fields[3] != kListen)
            continue;
        unsigned owner = 0;
        const auto [ptr, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), owner);
        return ec == std::errc() && ptr == fields[7].data() + fields[7].size() && owner == uid;
    }
    return std::nullopt;
}

bool localServerListens(std::uint16_t port)
{
    const std::string table = readProcFile("/proc/net/tcp");
    return table.empty() || loopbackListenerOwnedBy(table, port, ::getuid()) == true;
}

HttpReply postToLocalServer(std::uint16_t port, std::string_view key, std::string_view body,
                            std::chrono::milliseconds timeout)
{
    // After a crash the connection file may still name a port that another
    // user's program has taken since: the key must never be sent there.
    if (const std::string table = readProcFile("/proc/net/tcp"); !table.empty()) {
        if (loopbackListenerOwnedBy(table, port, ::getuid()) != true)
            throw LocalHttpError(kUnreachable);
    }
    const auto deadline = Clock::now() + timeout;
    Socket s;
    if (s.get() < 0)
        throw LocalHttpError(kUnreachable);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS || !waitFor(s.get(), POLLOUT, deadline))
            throw LocalHttpError(kUnreachable);
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            throw LocalHttpError(kUnreachable);
    }
    std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer "
                          + std::string(key)
                          + "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                            "Connection: close\r\nContent-Length: "
                          + std::to_string(body.size()) + "\r\n\r\n";
    request += body;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(s.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && waitFor(s.get(), POLLOUT, deadline))
            continue;
        throw LocalHttpError(kUnreachable);
    }
    std::string raw;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(s.get(), buffer, sizeof buffer, 0);
        if (n > 0) {
            raw.append(buffer, std::size_t(n));
            continue;
        }
        if (n == 0)
            return parseReply(raw);
        if ((errno == EAGAIN || errno == EINTR) && waitFor(s.get(), POLLIN, deadline))
            continue;
        throw LocalHttpError(kUnreachable);
    }
}

} // namespace quillmere::workspace
