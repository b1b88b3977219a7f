#pragma once

// The real quillmere-service as a child on two pipes, spoken to as the app
// speaks to it. Needs QUILLMERE_SERVICE_EXE and QUILLMERE_SERVICE_SHARE.
#include "pairwell/json/Json.h"
#include "pairwell/json/Write.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace quillmere::bench {

class ServiceChild
{
public:
    // `environment` as NAME=value entries; none passes this process's own.
    explicit ServiceChild(const std::filesystem::path &profile, std::vector<std::string> environment = {})
    {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string entry = QUILLMERE_SERVICE_SHARE "/service.json", p = profile.string();
        const char *argv[] = {QUILLMERE_SERVICE_EXE, entry.c_str(), p.c_str(), "/bin/true", "1.0", "hidden", nullptr};
        std::vector<char *> envp;
        for (auto &variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        char **env = environment.empty() ? environ : envp.data();
        if (posix_spawn(&m_pid, QUILLMERE_SERVICE_EXE, &actions, nullptr, const_cast<char **>(argv), env) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        line(); // "ready"
    }

    ~ServiceChild()
    {
        ::close(m_in);
        ::close(m_out);
        ::waitpid(m_pid, nullptr, 0);
    }

    ServiceChild(const ServiceChild &) = delete;
    ServiceChild &operator=(const ServiceChild &) = delete;

    // The reply text of one request, unparsed; the short event lines of an
    // idle service are read past.
    std::string callText(const std::string &name, const pairwell::json::Value &input = pairwell::json::Value::object())
    {
        send(name, input);
        for (;;) {
            // Events begin with their "event" key; replies carry none.
            std::string text = line();
            if (!text.starts_with("{\"event\""))
                return text;
        }
    }

    // The reply to one request, matched by its id past any events.
    pairwell::json::Value call(const std::string &name,
                               const pairwell::json::Value &input = pairwell::json::Value::object())
    {
        const std::string id = send(name, input);
        for (;;) {
            const pairwell::json::Value v = pairwell::json::parse(line());
            if (v.contains("id") && v["id"] == id)
                return v;
        }
    }

    // For replies that overlap: sends a request and returns its id; the
    // lines, replies and events alike, come from `nextLine` in their order.
    std::string request(const std::string &name, const pairwell::json::Value &input = pairwell::json::Value::object())
    {
        return send(name, input);
    }
    std::string nextLine() { return line(); }

    // Peak resident memory of the child, in KiB.
    long peakKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string key;
        long value = 0;
        while (status >> key)
            if (key == "VmHWM:" && status >> value)
                return value;
        return 0;
    }

    // The child's processor time so far, all its threads, user and system:
    // unlike a rate, it hardly moves with what else the machine runs.
    double cpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields 14 and 15 (utime, stime), counted after the name's ")".
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i < 14 && fields >> field; ++i) {
        }
        long long user = 0, system = 0;
        fields >> user >> system;
        return double(user + system) / double(::sysconf(_SC_CLK_TCK));
    }

private:
    std::string send(const std::string &name, const pairwell::json::Value &input)
    {
        const std::string id = std::to_string(++m_next);
        const std::string request =
            pairwell::json::write(pairwell::json::Value{{"id", id}, {"name", name}, {"input", input}}) + "\n";
        for (std::size_t done = 0; done < request.size();) {
            const ssize_t n = ::write(m_in, request.data() + done, request.size() - done);
            if (n <= 0)
                std::abort();
            done += std::size_t(n);
        }
        return id;
    }

    // Each byte is looked at once: a 6 MB reply arrives in about a hundred
    // reads, and scanning the whole buffer after each would cost more than
    // the reply's transfer.
    std::string line()
    {
        for (;;) {
            if (const auto nl = m_buffer.find('\n', m_scanned); nl != std::string::npos) {
                std::string text = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                m_scanned = 0;
                return text;
            }
            m_scanned = m_buffer.size();
            char chunk[1 << 16];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                std::abort();
            m_buffer.append(chunk, std::size_t(n));
        }
    }

    pid_t m_pid = 0;
    int m_in = -1, m_out = -1;
    int m_next = 0;
    std::string m_buffer;
    std::size_t m_scanned = 0; // leading bytes of m_buffer known to hold no newline
};

} // namespace quillmere::bench
