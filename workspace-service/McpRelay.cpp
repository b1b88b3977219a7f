#include "workspace-service/McpRelay.h"

#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"
#include "service/records/JsonRpcCodes.h"
#include "workspace-service/LocalFiles.h"
#include "workspace-service/McpClient.h"
#include "workspace-service/ServiceLock.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace quillmere::workspace {

using pairwell::json::Value;

namespace {

constexpr const char *kNotRunning = "Quillmere isn’t running. Open Quillmere and turn on its agent connection.";
constexpr const char *kSwitchedOff = "Quillmere’s agent connection is off. Turn it on in Quillmere’s Settings.";
constexpr const char *kNoConnection =
    "Quillmere was started, but its agent connection didn’t come on in time. Open Quillmere and check Settings → "
    "Agent connection.";

std::string errorLine(const Value &id, jsonrpc::ErrorCode code, const std::string &message)
{
    return pairwell::json::write(
        Value{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", jsonrpc::codeOf(code)}, {"message", message}}}},
        {.escapeSlashes = false});
}

// The server's own error text where it gave one.
std::string serverMessage(const HttpReply &reply)
{
    try {
        const Value v = pairwell::json::parse(reply.body);
        if (v.contains("error") && v["error"].contains("message") && v["error"]["message"].is_string())
            return v["error"]["message"].get<std::string>();
    } catch (const std::exception &) {
    }
    return "Quillmere answered with HTTP " + std::to_string(reply.status) + ".";
}

// The connection while this user's server listens on its port.
std::optional<ConnectionFile> listening(const std::filesystem::path &profile)
{
    auto connection = readConnectionFile(profile);
    if (!connection || !connection->port || !localServerListens(*connection->port))
        return std::nullopt;
    return connection;
}

} // namespace

bool locksListFile(std::string_view table, unsigned major, unsigned minor, std::uint64_t inode)
{
    // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF": the file is MAJOR:MINOR:INODE,
    // the device numbers in hexadecimal.
    std::size_t at = 0;
    while (at < table.size()) {
        const std::size_t stop = std::min(table.find_first_of(" \t\n", at), table.size());
        const std::string_view word = table.substr(at, stop - at);
        at = table.find_first_not_of(" \t\n", stop);
        if (at == std::string_view::npos)
            at = table.size();
        const auto first = word.find(':');
        const auto second = first == std::string_view::npos ? first : word.find(':', first + 1);
        if (second == std::string_view::npos || first == 0)
            continue;
        unsigned wordMajor = 0, wordMinor = 0;
        std::uint64_t wordInode = 0;
        const char *begin = word.data();
        const auto a = std::from_chars(begin, begin + first, wordMajor, 16);
        const auto b = std::from_chars(begin + first + 1, begin + second, wordMinor, 16);
        const auto c = std::from_chars(begin + second + 1, begin + word.size(), wordInode);
        if (a.ec == std::errc() && a.ptr == begin + first && b.ec == std::errc() && b.ptr == begin + second
            && c.ec == std::errc() && c.ptr == begin + word.size() && wordMajor == major && wordMinor == minor
            && wordInode == inode)
            return true;
    }
    return false;
}

bool serviceHoldsProfile(const std::filesystem::path &profile)
{
    struct stat st
    {
    };
    if (::stat(ServiceLock::path(profile).c_str(), &st) != 0)
        return false;
    return locksListFile(readProcFile("/proc/locks"), ::major(st.st_dev), ::minor(st.st_dev), st.st_ino);
}

McpRelay::McpRelay(RelayOptions options) : m_options(std::move(options)) {}

McpRelay::~McpRelay()
{
    reapLaunchers();
}

void McpRelay::reapLaunchers()
{
    std::erase_if(m_launchers, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

std::optional<std::string> McpRelay::startApplication()
{
    // The app's own background mode: it starts a hidden instance for the
    // profile, or only wakes the one already running.
    const std::string program = m_options.application.string();
    const std::string profileVariable = "QUILLMERE_PROFILE=" + m_options.profile.string();
    std::vector<char *> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "QUILLMERE_PROFILE=", 18) != 0)
            environment.push_back(*entry);
    environment.push_back(const_cast<char *>(profileVariable.c_str()));
    environment.push_back(nullptr);
    const char *argv[] = {program.c_str(), "--background", nullptr};

    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_init(&attributes);
    // Our stdout is the agent client's channel: nothing of the app's may reach it.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own session: the agent client ending our process group leaves the
    // app. SIGPIPE back to its default: we ignore it, and the app's own
    // children must not inherit that.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, program.c_str(), &files, &attributes, const_cast<char *const *>(argv),
                                     environment.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return "Quillmere couldn’t be started (" + std::string(std::strerror(failed))
               + "). Open Quillmere and turn on its agent connection.";
    m_launchers.push_back(pid);

    const auto deadline = std::chrono::steady_clock::now() + m_options.launchWait;
    bool launcherDone = false;
    for (;;) {
        if (!launcherDone) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                launcherDone = true;
                std::erase(m_launchers, pid);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    return std::string("Quillmere couldn’t be started. Open Quillmere and turn on its agent "
                                       "connection.");
            }
        }
        if (listening(m_options.profile))
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::string(kNoConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<std::string> McpRelay::answer(std::string_view line)
{
    reapLaunchers();
    Value message;
    try {
        message = pairwell::json::parse(line);
    } catch (const pairwell::json::DecodeError &e) {
        return errorLine(nullptr, jsonrpc::ErrorCode::parseError,
                         e.kind() == pairwell::json::DecodeError::Kind::TooDeep
                             ? "The message nests arrays and objects deeper than "
                                   + std::to_string(pairwell::json::kMaxNestingDepth) + " levels."
                             : std::string("The message is not JSON."));
    }
    static const Value kNoId;
    const bool expectsReply = message.is_object() && message.contains("id") && message.contains("method");
    const Value &id = expectsReply ? message.at("id") : kNoId;
    auto connection = listening(m_options.profile);
    if (!connection) {
        // A notification never starts the app: nobody would hear the outcome.
        if (!expectsReply)
            return std::nullopt;
        if (serviceHoldsProfile(m_options.profile))
            return errorLine(id, jsonrpc::ErrorCode::serverError, kSwitchedOff);
        if (m_options.application.empty())
            return errorLine(id, jsonrpc::ErrorCode::serverError, kNotRunning);
        if (const auto failure = startApplication())
            return errorLine(id, jsonrpc::ErrorCode::serverError, *failure);
        connection = listening(m_options.profile);
        if (!connection)
            return errorLine(id, jsonrpc::ErrorCode::serverError, kNotRunning);
    }
    HttpReply reply;
    try {
        // Generous: a tool call waits for the workspace's own transaction.
        reply = postToLocalServer(*connection->port, connection->key, line, std::chrono::minutes(2));
    } catch (const LocalHttpError &) {
        // Never sent again: the message may have been applied before the connection broke.
        return expectsReply ? std::optional(errorLine(id, jsonrpc::ErrorCode::serverError, kNotRunning)) : std::nullopt;
    }
    if (reply.status == 202)
        return std::nullopt;
    if (reply.status == 200) {
        try {
            return pairwell::json::write(pairwell::json::parse(reply.body), {.escapeSlashes = false});
        } catch (const std::exception &) {
        }
    }
    return expectsReply ? std::optional(errorLine(id, jsonrpc::ErrorCode::serverError, serverMessage(reply)))
                        : std::nullopt;
}

int runMcpRelay(const RelayOptions &options)
{
    McpRelay relay(options);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (auto out = relay.answer(line)) {
            out->push_back('\n');
            std::cout.write(out->data(), std::streamsize(out->size()));
            std::cout.flush();
        }
    }
    return 0;
}

} // namespace quillmere::workspace
