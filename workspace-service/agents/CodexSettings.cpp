#include "workspace-service/agents/CodexSettings.h"

// Failures as values: a config.toml is the user's text, and a bad one is an
// answer of its own, not an exception.
#define TOML_EXCEPTIONS 0
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quillmere::agents {

namespace {

thread_local bool t_tomlInvariantBroken = false;

using namespace std::string_view_literals;

// The settings a job keeps: which model, through which provider, and how the
// user signs in. Anything else (servers, features, tools, hooks, notify,
// the shell's environment, profiles, projects, the sandbox and approval
// policy, a model catalogue) is left behind: what is not named here never
// reaches the job, whatever a later Codex adds.
constexpr std::array kKeptSettings = {
    "model"sv,
    "model_provider"sv,
    "model_providers"sv,
    "model_reasoning_effort"sv,
    "model_reasoning_summary"sv,
    "model_verbosity"sv,
    "model_context_window"sv,
    "model_supports_reasoning_summaries"sv,
    "openai_base_url"sv,
    "chatgpt_base_url"sv,
    "forced_login_method"sv,
    "forced_chatgpt_workspace_id"sv,
    "cli_auth_credentials_store"sv,
    "oss_provider"sv,
};

// Of each provider, where it is and how to sign in to it. Its own model
// catalogue would bring back the models' tool modes the job's catalogue
// leaves out, and its search tool is the model's.
constexpr std::array kKeptProviderSettings = {
    "name"sv,
    "base_url"sv,
    "env_key"sv,
    "env_key_instructions"sv,
    "experimental_bearer_token"sv,
    "auth"sv,
    "aws"sv,
    "gateway_oauth"sv,
    "wire_api"sv,
    "query_params"sv,
    "http_headers"sv,
    "env_http_headers"sv,
    "request_max_retries"sv,
    "stream_max_retries"sv,
    "stream_idle_timeout_ms"sv,
    "websocket_connect_timeout_ms"sv,
    "requires_openai_auth"sv,
    "supports_websockets"sv,
};

// Codex's login files: refreshing a login rewrites them, so the job shares
// the user's own rather than a copy the user's Codex would never see.
constexpr std::array kLoginFiles = {"auth.json"sv, "gateway_oauth.json"sv};

template <std::size_t N> bool named(const std::array<std::string_view, N> &names, std::string_view key)
{
    return std::find(names.begin(), names.end(), key) != names.end();
}

// How deep tables and arrays nest, counted without recursion (dotted keys
// nest as deep as the file is long), stopping past the limit.
std::size_t depthOf(const toml::table &root)
{
    std::vector<std::pair<const toml::node *, std::size_t>> stack{{&root, 1}};
    std::size_t deepest = 0;
    while (!stack.empty() && deepest <= kMaxCodexConfigDepth) {
        const toml::node *node = stack.back().first;
        const std::size_t depth = stack.back().second;
        stack.pop_back();
        deepest = std::max(deepest, depth);
        const auto visit = [&](const toml::node &child) {
            if (child.is_table() || child.is_array())
                stack.emplace_back(&child, depth + 1);
        };
        if (const auto *table = node->as_table())
            for (const auto &[key, child] : *table)
                visit(child);
        else if (const auto *array = node->as_array())
            for (const auto &child : *array)
                visit(child);
    }
    return deepest;
}

// An upper bound of how deep the text nests tables and arrays, read before
// toml++ parses it: its parser recurses once per level, and dotted keys nest
// as deep as a file is long. Each bracket and brace open outside strings and
// comments counts, and each dot of the last table header and of the current
// key (a number's too: a little over); a comma or a line break ends a key.
// Keys split by commas may hide part of a path, but only so much as stays
// under the bound squared.
std::size_t nestingBound(std::string_view text)
{
    enum class In { plain, basic, literal, multiBasic, multiLiteral, comment };
    In in = In::plain;
    std::size_t open = 0, dots = 0, headerDots = 0, deepest = 0;
    bool header = false;
    bool lineStart = true;
    // A run of quotes closing a multi-line string: up to two of them belong
    // to the string, the last three close it.
    const auto closes = [&](std::size_t &i, char quote) {
        std::size_t run = 0;
        while (i + run < text.size() && text[i + run] == quote)
            ++run;
        if (run < 3)
            return false;
        i += run - 1;
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (in) {
        case In::comment:
            if (c == '\n')
                in = In::plain;
            else
                continue;
            break;
        case In::basic:
            if (c == '\\')
                ++i;
            else if (c == '"' || c == '\n')
                in = In::plain;
            if (c != '\n')
                continue;
            break;
        case In::literal:
            if (c == '\'' || c == '\n')
                in = In::plain;
            if (c != '\n')
                continue;
            break;
        case In::multiBasic:
            if (c == '\\')
                ++i;
            else if (c == '"' && closes(i, '"'))
                in = In::plain;
            continue;
        case In::multiLiteral:
            if (c == '\'' && closes(i, '\''))
                in = In::plain;
            continue;
        case In::plain:
            break;
        }
        const bool startsLine = lineStart;
        lineStart = c == '\n' || (lineStart && (c == ' ' || c == '\t' || c == '\r'));
        switch (c) {
        case '#':
            in = In::comment;
            break;
        case '"':
        case '\'':
            in = text.substr(i, 3) == std::string(3, c) ? (c == '"' ? In::multiBasic : In::multiLiteral)
                                                        : (c == '"' ? In::basic : In::literal);
            if (in == In::multiBasic || in == In::multiLiteral)
                i += 2;
            break;
        case '[':
            if (startsLine && open == 0) {
                header = true;
                headerDots = 0;
                dots = 0;
            }
            ++open;
            break;
        case '{':
            ++open;
            break;
        case ']':
        case '}':
            if (open > 0)
                --open;
            if (header && open == 0) {
                header = false;
                headerDots = dots;
                dots = 0;
            }
            break;
        case '.':
            ++dots;
            break;
        case '\n':
            // A header does not go on past its line.
            if (header) {
                header = false;
                open = 0;
                headerDots = dots;
            }
            dots = 0;
            break;
        case ',':
            if (!header)
                dots = 0;
            break;
        default:
            break;
        }
        deepest = std::max(deepest, 1 + open + (header ? dots : headerDots + dots));
        if (deepest > kMaxCodexConfigDepth)
            break;
    }
    return deepest;
}

toml::table keptProvider(const toml::table &provider)
{
    toml::table kept;
    for (const auto &[key, value] : provider)
        if (named(kKeptProviderSettings, key.str()))
            kept.insert(key, value);
    return kept;
}

toml::table kept(const toml::table &user)
{
    toml::table out;
    for (const auto &[key, value] : user) {
        if (!named(kKeptSettings, key.str()))
            continue;
        if (key.str() != "model_providers") {
            out.insert(key, value);
            continue;
        }
        // Codex reads only tables of tables here; anything else it refuses.
        const auto *providers = value.as_table();
        if (!providers)
            continue;
        toml::table keptProviders;
        for (const auto &[name, provider] : *providers)
            if (const auto *table = provider.as_table())
                keptProviders.insert(name, keptProvider(*table));
        out.insert(key, std::move(keptProviders));
    }
    return out;
}

// TOML text for what a job keeps, written here rather than by toml++'s
// formatter: 3.3.0 writes a key holding a quote, a tab or a line break bare
// (which no reader takes back), and sizes integers and floats of inline
// tables with arithmetic that overflows. Every key is quoted, every table
// inline, every string a basic one.
void writeString(std::string &out, std::string_view text)
{
    out += '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(c));
            out += escape;
        } else
            out += char(c); // toml++ read it as well-formed UTF-8
    }
    out += '"';
}

void writeFloat(std::string &out, double value)
{
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char digits[32];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view text(digits, std::size_t(written.ptr - digits));
    out += text;
    // The shortest form of a whole number has no point, and would read as an integer.
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void writeValue(std::string &out, const toml::node &node)
{
    if (const auto *table = node.as_table()) {
        out += '{';
        bool first = true;
        for (const auto &[key, value] : *table) {
            out += first ? " " : ", ";
            first = false;
            writeString(out, key.str());
            out += " = ";
            writeValue(out, value);
        }
        out += first ? "}" : " }";
    } else if (const auto *array = node.as_array()) {
        out += '[';
        for (std::size_t i = 0; i < array->size(); ++i) {
            out += i == 0 ? "" : ", ";
            writeValue(out, *array->get(i));
        }
        out += ']';
    } else if (const auto *text = node.as_string())
        writeString(out, text->get());
    else if (const auto *integer = node.as_integer())
        out += std::to_string(integer->get());
    else if (const auto *number = node.as_floating_point())
        writeFloat(out, number->get());
    else if (const auto *flag = node.as_boolean())
        out += flag->get() ? "true" : "false";
    else {
        std::ostringstream when;
        if (const auto *date = node.as_date())
            when << date->get();
        else if (const auto *time = node.as_time())
            when << time->get();
        else if (const auto *dateTime = node.as_date_time())
            when << dateTime->get();
        out += std::move(when).str();
    }
}

std::string tomlText(const toml::table &table)
{
    std::string out;
    for (const auto &[key, value] : table) {
        writeString(out, key.str());
        out += " = ";
        writeValue(out, value);
        out += '\n';
    }
    return out;
}

std::string parseFailure(const toml::parse_error &error)
{
    const auto &at = error.source().begin;
    return "it isn’t valid TOML (line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": "
           + std::string(error.description()) + ")";
}

// What a read of the user's config.toml found: its bytes, or why not.
struct FileRead
{
    bool present = false;
    std::string bytes;
    std::string error;
};

FileRead readConfigFile(const std::filesystem::path &file)
{
    // Not blocking on a FIFO, and the type checked on what was opened: the
    // bytes kept are the bytes checked. A link is followed (dotfiles are
    // often linked in), to a regular file only.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? FileRead{} : FileRead{.present = true, .bytes = {}, .error = std::strerror(errno)};
    FileRead read{.present = true, .bytes = {}, .error = {}};
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        read.error = "it isn’t a regular file";
    else {
        // One byte past the limit tells a file that is too large.
        read.bytes.resize(kMaxCodexConfig + 1);
        std::size_t got = 0;
        while (got < read.bytes.size()) {
            const ssize_t n = ::read(fd, read.bytes.data() + got, read.bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                read.error = std::strerror(errno);
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        read.bytes.resize(got);
    }
    ::close(fd);
    return read;
}

bool isRegularFile(const std::filesystem::path &file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

} // namespace

void noteTomlInvariantBroken() noexcept
{
    t_tomlInvariantBroken = true;
}

bool tomlInvariantBroken() noexcept
{
    return std::exchange(t_tomlInvariantBroken, false);
}

KeptCodexConfig keepCodexConfig(std::string_view userToml)
{
    KeptCodexConfig out;
    if (userToml.size() > kMaxCodexConfig) {
        out.error = "it is larger than " + std::to_string(kMaxCodexConfig / (1024 * 1024)) + " MiB";
        return out;
    }
    const std::string deeper = "it nests deeper than " + std::to_string(kMaxCodexConfigDepth) + " levels";
    if (nestingBound(userToml) > kMaxCodexConfigDepth) {
        out.error = deeper;
        return out;
    }
    tomlInvariantBroken();
    toml::parse_result parsed = toml::parse(userToml);
    if (!parsed) {
        out.error = parseFailure(parsed.error());
        return out;
    }
    if (tomlInvariantBroken()) {
        out.error = "it isn’t valid TOML";
        return out;
    }
    // Arrays of tables nest a level the bound above does not see.
    const toml::table &user = parsed.table();
    if (depthOf(user) > kMaxCodexConfigDepth) {
        out.error = deeper;
        return out;
    }
    const toml::table job = kept(user);
    out.namesModel = job["model"].is_string();
    out.toml = tomlText(job);
    return out;
}

std::filesystem::path userCodexHome(const std::string &codexHome, const std::string &home)
{
    return codexHome.empty() ? std::filesystem::path(home) / ".codex" : std::filesystem::path(codexHome);
}

CodexUserRead readCodexUserSetup(const std::filesystem::path &folder)
{
    const std::filesystem::path file = folder / "config.toml";
    const auto refused = [&](const std::string &why) {
        return CodexUserRead{.setup = std::nullopt,
                             .error =
                                 "Quillmere couldn’t read your Codex settings (" + file.string() + "): " + why + "."};
    };
    CodexUserSetup setup;
    const FileRead read = readConfigFile(file);
    if (!read.error.empty())
        return refused(read.error);
    if (read.present) {
        KeptCodexConfig kept = keepCodexConfig(read.bytes);
        if (kept.error)
            return refused(*kept.error);
        setup.config = std::move(kept.toml);
        setup.namesModel = kept.namesModel;
    }
    for (const auto name : kLoginFiles)
        if (const auto login = folder / name; isRegularFile(login))
            setup.logins.push_back(login.string());
    return {.setup = std::move(setup), .error = {}};
}

} // namespace quillmere::agents
