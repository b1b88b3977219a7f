// A stand-in for the command-line agents in tests. Installed as `claude`,
// `codex` and `gemini` (symlinks), it plays the scenario a test wrote, step
// by step; see README.md beside this file for the script format.

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Json = nlohmann::json;

constexpr int kExpectMismatch = 97;
constexpr int kInputClosed = 98;
constexpr int kBadScript = 96;

std::string g_persona;
std::map<std::string, Json> g_captures;
// Codex goals, which the app-server fake keeps itself whatever the scenario.
bool g_servesGoals = false;
Json g_initializeId;
std::map<std::string, Json> g_goals; // thread id → goal
int g_goalVersions = 0;

[[noreturn]] void die(int code, const std::string &message)
{
    std::cerr << "fake-agent: " << message << std::endl;
    std::_Exit(code);
}

std::string env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string upper(std::string s)
{
    for (auto &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool has(const std::vector<std::string> &args, const std::string &flag)
{
    for (const auto &a : args)
        if (a == flag)
            return true;
    return false;
}

std::string protocolOf(const std::vector<std::string> &args)
{
    if (g_persona == "claude")
        return has(args, "--input-format") ? "claude-stream-json" : "claude-print";
    if (g_persona == "codex")
        return has(args, "app-server") ? "codex-app-server" : has(args, "exec") ? "codex-exec" : "codex";
    if (g_persona == "gemini")
        return has(args, "--acp") || has(args, "--experimental-acp") ? "acp" : "gemini-print";
    return "unknown";
}

std::string sha256Hex(const std::string &text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    static const char *hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool secretName(const std::string &name)
{
    const std::string u = upper(name);
    for (const char *word : {"TOKEN", "SECRET", "KEY", "PASSWORD"})
        if (u.find(word) != std::string::npos)
            return true;
    return false;
}

void appendRecord(const Json &record)
{
    const std::string path = env("QUILLMERE_FAKE_AGENT_RECORD");
    if (path.empty())
        return;
    // One write of the whole line: a test reading the file meanwhile sees a
    // record whole or not at all, never part of one.
    const std::string line = record.dump() + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    ::close(fd);
}

// Where a SIGTERM is noted, kept where the handler can read it.
char g_sigtermRecord[4096];

// Notes {"sigterm":<pid>} in the record file and goes on: a test then knows
// the signal came and was outlived, rather than guessing after a pause. Only
// calls that are safe in a handler.
extern "C" void noteSigterm(int)
{
    const int saved = errno;
    char line[48] = "{\"sigterm\":";
    std::size_t length = 11;
    char digits[16];
    std::size_t count = 0;
    for (long pid = ::getpid(); pid > 0 && count < sizeof digits; pid /= 10)
        digits[count++] = char('0' + pid % 10);
    while (count > 0)
        line[length++] = digits[--count];
    line[length++] = '}';
    line[length++] = '\n';
    const int fd = ::open(g_sigtermRecord, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line, length);
        ::close(fd);
    }
    errno = saved;
}

void record(const std::vector<std::string> &args)
{
    Json environment = Json::object();
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
        // Secrets are kept as digests: tests compare them, the file never holds them.
        environment[name] = secretName(name) ? "sha256:" + sha256Hex(value) : value;
    }
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    appendRecord(Json{{"persona", g_persona}, {"protocol", protocolOf(args)}, {"argv", args}, {"cwd", cwd},
                      {"env", environment}, {"pid", ::getpid()}});
}

// "{{name}}" as a whole string becomes the captured value itself (a number
// stays a number); inside a longer string it becomes the value's text. A
// capture named `kept` is left alone (a flood's "{{i}}" is its own).
Json fill(const Json &value, const std::string &kept = {})
{
    if (value.is_string()) {
        std::string s = value.get<std::string>();
        if (s.size() > 4 && s.rfind("{{", 0) == 0 && s.find("}}") == s.size() - 2) {
            const auto it = g_captures.find(s.substr(2, s.size() - 4));
            if (it != g_captures.end() && it->first != kept)
                return it->second;
        }
        for (const auto &[name, captured] : g_captures) {
            if (name == kept)
                continue;
            const std::string key = "{{" + name + "}}";
            const std::string text = captured.is_string() ? captured.get<std::string>() : captured.dump();
            for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + text.size()))
                s.replace(at, key.size(), text);
        }
        return s;
    }
    if (value.is_array() || value.is_object()) {
        Json out = value;
        for (auto &item : out)
            item = fill(item, kept);
        return out;
    }
    return value;
}

// `exact` also refuses members the pattern does not name, at every depth.
bool matches(const Json &pattern, const Json &actual, bool exact = false)
{
    if (pattern.is_string() && pattern.get<std::string>() == "*")
        return true;
    if (pattern.is_object()) {
        if (!actual.is_object() || (exact && actual.size() != pattern.size()))
            return false;
        for (const auto &[key, want] : pattern.items())
            if (!actual.contains(key) || !matches(want, actual[key], exact))
                return false;
        return true;
    }
    if (pattern.is_array()) {
        if (!actual.is_array() || actual.size() != pattern.size())
            return false;
        for (std::size_t i = 0; i < pattern.size(); ++i)
            if (!matches(pattern[i], actual[i], exact))
                return false;
        return true;
    }
    return pattern == actual;
}

void writeOut(const std::string &bytes)
{
    std::cout << bytes;
    std::cout.flush();
}

Json goalError(const Json &id, const std::string &message)
{
    return Json{{"id", id}, {"error", {{"code", -32600}, {"message", message}}}};
}

// The goals outlive the process, as Codex keeps them with its threads: in
// the file QUILLMERE_FAKE_AGENT_GOALS_FILE names, when it names one.
void loadGoals()
{
    std::ifstream in(env("QUILLMERE_FAKE_AGENT_GOALS_FILE"));
    const Json kept = in ? Json::parse(in, nullptr, false) : Json();
    if (!kept.is_object())
        return;
    g_goals.clear();
    if (kept.contains("goals") && kept["goals"].is_object())
        for (const auto &[thread, goal] : kept["goals"].items())
            g_goals[thread] = goal;
    g_goalVersions = kept.value("versions", 0);
}

void saveGoals()
{
    const std::string path = env("QUILLMERE_FAKE_AGENT_GOALS_FILE");
    if (path.empty())
        return;
    Json goals = Json::object();
    for (const auto &[thread, goal] : g_goals)
        goals[thread] = goal;
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary, std::ios::trunc) << Json{{"goals", goals}, {"versions", g_goalVersions}}.dump();
    std::filesystem::rename(temporary, path);
}

// A goal request answered here, between the scenario's steps: a change is
// never confirmed in its own answer (the goal there is null); the next read
// shows it with a new version. True when the line was one.
bool answeredGoal(const std::string &line)
{
    if (!g_servesGoals)
        return false;
    const Json request = Json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("method") || !request["method"].is_string())
        return false;
    const std::string method = request["method"];
    if (method == "initialize" && request.contains("id"))
        g_initializeId = request["id"];
    if (method != "thread/goal/get" && method != "thread/goal/set")
        return false;
    loadGoals();
    const Json id = request.value("id", Json());
    const Json params = request.contains("params") && request["params"].is_object() ? request["params"] : Json::object();
    const std::string thread =
        params.contains("threadId") && params["threadId"].is_string() ? params["threadId"].get<std::string>() : "";
    const auto found = g_goals.find(thread);
    Json reply;
    if (method == "thread/goal/get") {
        reply = Json{{"id", id}, {"result", {{"goal", found == g_goals.end() ? Json() : found->second}}}};
    } else {
        const std::string action = params.value("action", "");
        if (action == "start" && found == g_goals.end()) {
            Json goal{{"objective", params.value("objective", "")},
                      {"status", "active"},
                      {"tokensUsed", 0},
                      {"timeUsedSeconds", 0}};
            if (params.contains("tokenBudget"))
                goal["tokenBudget"] = params["tokenBudget"];
            g_goals[thread] = goal;
        } else if ((action == "pause" || action == "resume") && found != g_goals.end()) {
            found->second["status"] = action == "pause" ? "paused" : "active";
        } else {
            writeOut(goalError(id, "No goal change “" + action + "” for this thread.").dump() + "\n");
            return true;
        }
        g_goals[thread]["version"] = "fake-" + std::to_string(++g_goalVersions);
        saveGoals();
        reply = Json{{"id", id}, {"result", {{"goal", nullptr}}}};
    }
    writeOut(reply.dump() + "\n");
    return true;
}

// The app-server's answer to `initialize` says it keeps goals, unless the
// scenario says otherwise.
Json advertisingGoals(Json out)
{
    if (!g_servesGoals || g_initializeId.is_null() || !out.is_object() || out.value("id", Json()) != g_initializeId
        || !out.contains("result") || !out["result"].is_object())
        return out;
    Json &capabilities = out["result"]["capabilities"];
    if (capabilities.is_null())
        capabilities = Json::object();
    if (capabilities.is_object() && !capabilities.contains("threadGoals"))
        capabilities["threadGoals"] = true;
    return out;
}

std::string readLine(const Json &wanted)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && !answeredGoal(line))
            return line;
    }
    die(kInputClosed, "stdin closed while expecting " + wanted.dump());
}

void expect(const Json &step)
{
    const Json pattern = fill(step["expect"]);
    const std::string line = readLine(pattern);
    const Json actual = Json::parse(line, nullptr, false);
    if (actual.is_discarded() || !matches(pattern, actual, step.value("exact", false)))
        die(kExpectMismatch, "expected " + pattern.dump() + "\n  got " + line);
    if (step.contains("capture"))
        for (const auto &[name, pointer] : step["capture"].items())
            g_captures[name] = actual.value(Json::json_pointer(pointer.get<std::string>()), Json());
}

void spawnGrandchild()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stays in our process group, holding nothing open: only a group kill ends it.
        std::fclose(stdin);
        std::fclose(stdout);
        for (int i = 0; i < 3600; ++i)
            ::sleep(1);
        std::_Exit(0);
    }
    appendRecord(Json{{"grandchild", pid}, {"parent", ::getpid()}});
}

// A process that leaves the run the way a daemon does: a session of its own,
// its parent gone at once, the run marker dropped, none of the agent's pipes
// held. It records its pid itself, before the agent goes on.
void spawnEscapee()
{
    int recorded[2];
    if (::pipe2(recorded, O_CLOEXEC) != 0)
        die(kBadScript, "no pipe for the escaped process");
    const pid_t middle = ::fork();
    if (middle != 0) {
        ::close(recorded[1]);
        ::waitpid(middle, nullptr, 0);
        char byte;
        while (::read(recorded[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(recorded[0]);
        return;
    }
    ::setsid();
    if (::fork() != 0)
        std::_Exit(0);
    appendRecord(Json{{"escaped", ::getpid()}});
    while (::write(recorded[1], "r", 1) < 0 && errno == EINTR) {
    }
    std::vector<char *> environment;
    for (char **entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "QUILLMERE_RUN_ID=", 17) != 0)
            environment.push_back(*entry);
    environment.push_back(nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    for (const int fd : {0, 1, 2})
        ::dup2(null, fd);
    char sleep[] = "sleep", hour[] = "3600";
    char *argv[] = {sleep, hour, nullptr};
    ::execve("/bin/sleep", argv, environment.data());
    std::_Exit(127);
}

void flood(const Json &setup)
{
    const long count = setup.value("count", 1000L);
    const Json filled = fill(setup.value("line", Json("{}")), "i");
    const std::string line = filled.is_string() ? filled.get<std::string>() : filled.dump();
    std::string buffer;
    for (long i = 0; i < count; ++i) {
        std::string copy = line;
        for (auto at = copy.find("{{i}}"); at != std::string::npos; at = copy.find("{{i}}"))
            copy.replace(at, 5, std::to_string(i));
        buffer += copy + "\n";
        if (buffer.size() > 65536) {
            writeOut(buffer);
            buffer.clear();
        }
    }
    writeOut(buffer);
}

// The line with its string "{{deep}}" replaced by arrays nested `depth` deep.
void deepLine(const Json &setup)
{
    const std::size_t depth = setup.value("depth", std::size_t(100000));
    std::string line = fill(setup["line"]).dump();
    const std::string marker = "\"{{deep}}\"";
    const auto at = line.find(marker);
    if (at == std::string::npos)
        die(kBadScript, "a deepLine needs \"{{deep}}\" in its line");
    line.replace(at, marker.size(), std::string(depth, '[') + std::string(depth, ']'));
    writeOut(line + "\n");
}

std::string fromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

void play(const Json &step)
{
    if (step.contains("out")) {
        const Json out = advertisingGoals(fill(step["out"]));
        writeOut((out.is_string() ? out.get<std::string>() : out.dump()) + "\n");
    } else if (step.contains("raw")) {
        writeOut(fill(step["raw"]).get<std::string>());
    } else if (step.contains("rawHex")) {
        writeOut(fromHex(step["rawHex"].get<std::string>()));
    } else if (step.contains("err")) {
        std::cerr << fill(step["err"]).get<std::string>() << std::endl;
    } else if (step.contains("expect")) {
        expect(step);
    } else if (step.contains("waitEof")) {
        // With "report", what still arrives goes to stderr (the run's log),
        // so a test sees what the agent was sent after its last expectation.
        const bool report = step.value("report", false);
        std::string line;
        while (std::getline(std::cin, line))
            if (!answeredGoal(line) && report)
                std::cerr << "fake-agent: read " << line << std::endl;
        if (report)
            std::cerr << "fake-agent: input ended" << std::endl;
    } else if (step.contains("sleepMs")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step["sleepMs"].get<int>()));
    } else if (step.contains("waitFile")) {
        // Until the test says the moment has come, however long it takes to
        // get there; the run's own end (a signal) is what ends a test that
        // never says.
        const std::filesystem::path file = fill(step["waitFile"]).get<std::string>();
        while (!std::filesystem::exists(file))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (step.contains("exit")) {
        std::cout.flush();
        std::_Exit(step["exit"].get<int>());
    } else if (step.contains("signal")) {
        std::cout.flush();
        std::signal(step["signal"].get<int>(), SIG_DFL);
        std::raise(step["signal"].get<int>());
    } else if (step.contains("ignoreSigterm")) {
        std::signal(SIGTERM, SIG_IGN);
    } else if (step.contains("noteSigterm")) {
        // Outlives SIGTERM as "ignoreSigterm" does, noting each (as does a
        // grandchild started after it).
        const std::string path = env("QUILLMERE_FAKE_AGENT_RECORD");
        if (path.empty() || path.size() >= sizeof g_sigtermRecord)
            die(kBadScript, "noteSigterm needs QUILLMERE_FAKE_AGENT_RECORD");
        std::memcpy(g_sigtermRecord, path.c_str(), path.size() + 1);
        struct sigaction action = {};
        action.sa_handler = noteSigterm;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    } else if (step.contains("note")) {
        // A mark in the record file: how far the agent got.
        appendRecord(Json{{"note", fill(step["note"])}});
    } else if (step.contains("grandchild")) {
        spawnGrandchild();
    } else if (step.contains("escape")) {
        spawnEscapee();
    } else if (step.contains("killParent")) {
        // What started it goes, as an agent could make it go.
        ::kill(::getppid(), SIGKILL);
    } else if (step.contains("flood")) {
        flood(step["flood"]);
    } else if (step.contains("longLine")) {
        writeOut("{\"type\":\"pad\",\"pad\":\"" + std::string(step["longLine"].get<std::size_t>(), 'x') + "\"}\n");
    } else if (step.contains("deepLine")) {
        deepLine(step["deepLine"]);
    } else if (step.contains("writeFile")) {
        // An agent's edit, in the folder it was started in.
        const Json &file = step["writeFile"];
        std::ofstream out(file["path"].get<std::string>(), std::ios::binary | std::ios::trunc);
        out << file["text"].get<std::string>();
        if (!out.flush())
            die(kBadScript, "cannot write " + file["path"].get<std::string>());
    } else if (step.contains("readAll")) {
        // A one-shot prompt: all of stdin, kept for later steps.
        std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        g_captures[step["readAll"].get<std::string>()] = text;
    } else if (step.contains("describeCwd")) {
        // What the folder it was started in holds, and who may enter it.
        std::size_t entries = 0;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec))
            ++entries;
        const auto perms = std::filesystem::status(".", ec).permissions();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", unsigned(perms) & 0777u);
        g_captures[step["describeCwd"].get<std::string>()] = Json{{"entries", entries}, {"mode", mode}};
    } else if (step.contains("closeOutput")) {
        std::cout.flush();
        ::close(STDOUT_FILENO);
    } else {
        die(kBadScript, "unknown step " + step.dump());
    }
}

std::string versionText()
{
    if (const std::string v = env("QUILLMERE_FAKE_AGENT_VERSION"); !v.empty())
        return v;
    if (g_persona == "claude")
        return "2.1.328 (Claude Code)";
    if (g_persona == "codex")
        return "codex-cli 0.169.0";
    return "0.61.0";
}

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::string self = argv[0];
    g_persona = self.substr(self.find_last_of('/') + 1);
    if (const std::string forced = env("QUILLMERE_FAKE_AGENT_PERSONA"); !forced.empty())
        g_persona = forced;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (has(args, "--version")) {
        if (const std::string ms = env("QUILLMERE_FAKE_AGENT_VERSION_DELAY_MS"); !ms.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(ms)));
        std::cout << versionText() << std::endl;
        return 0;
    }
    record(args);
    g_servesGoals = protocolOf(args) == "codex-app-server" && env("QUILLMERE_FAKE_AGENT_GOALS") != "0";

    std::string path = env(("QUILLMERE_FAKE_AGENT_SCRIPT_" + upper(g_persona)).c_str());
    if (path.empty())
        path = env("QUILLMERE_FAKE_AGENT_SCRIPT");
    std::ifstream script(path);
    if (path.empty() || !script)
        die(kBadScript, "no scenario for " + g_persona + " (set QUILLMERE_FAKE_AGENT_SCRIPT)");
    std::string line;
    while (std::getline(script, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const Json step = Json::parse(line, nullptr, false);
        if (step.is_discarded() || !step.is_object())
            die(kBadScript, "a step must be one JSON object per line: " + line);
        play(step);
    }
    std::cout.flush();
    return 0;
}
