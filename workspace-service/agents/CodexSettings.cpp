#include "workspace-service/agents/CodexSettings.h"

#include "workspace-service/agents/Toml.h"

// The one file that compiles toml++: through Toml.h, or not at all.
#ifndef QUILLMERE_TOML_CONFIGURED
#error "toml++ is included through workspace-service/agents/Toml.h"
#endif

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
#include <unistd.h>
#include <utility>
#include <variant>
#include <vector>

namespace quillmere::agents {

namespace {
thread_local bool t_tomlInvariantBroken = false;
} // namespace

void noteTomlInvariantBroken() noexcept
{
    t_tomlInvariantBroken = true;
}

bool tomlInvariantBroken() noexcept
{
    return std::exchange(t_tomlInvariantBroken, false);
}

namespace {

using Json = nlohmann::json;
using namespace std::string_view_literals;

// The settings a job keeps: which model, through which provider, and how the
// user signs in (and, below, whether they turned analytics off). Anything
// else (servers, features, tools, hooks, notify, the shell's environment,
// profiles, projects, the sandbox and approval policy, a model catalogue) is
// left behind: what is not named here never reaches the job, whatever a
// later Codex adds.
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

// What a job keeps of `settings` (the file's top level, or the profile it
// selects), over what `out` holds already.
void keepSettings(const toml::table &settings, bool topLevel, toml::table &out)
{
    for (const auto &[key, value] : settings) {
        if (key.str() == "analytics") {
            // Whether the user turned Codex's analytics off, and nothing else
            // of them: a job that dropped it would send what they refused.
            const auto *analytics = value.as_table();
            if (const toml::node *enabled = analytics ? analytics->get("enabled") : nullptr) {
                toml::table keptAnalytics;
                keptAnalytics.insert("enabled", *enabled);
                out.insert_or_assign(key, std::move(keptAnalytics));
            }
            continue;
        }
        if (!named(kKeptSettings, key.str()))
            continue;
        if (key.str() != "model_providers") {
            out.insert_or_assign(key, value);
            continue;
        }
        // Codex reads providers at the top level only, and only tables of
        // tables there; anything else it refuses.
        const auto *providers = value.as_table();
        if (!topLevel || !providers)
            continue;
        toml::table keptProviders;
        for (const auto &[name, provider] : *providers)
            if (const auto *table = provider.as_table())
                keptProviders.insert(name, keptProvider(*table));
        out.insert_or_assign(key, std::move(keptProviders));
    }
}

toml::table kept(const toml::table &user)
{
    toml::table out;
    keepSettings(user, true, out);
    // The profile the file selects, applied over the rest as Codex applied
    // it before 0.169.0 (which refuses `profile` in config.toml): a model and
    // provider chosen there are the user's. The job's file names no profile.
    if (const auto *name = user["profile"].as_string())
        if (const auto *profile = user["profiles"][name->get()].as_table())
            keepSettings(*profile, false, out);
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

// A date, a time or a date-time as its TOML text.
template <typename T> std::string whenText(const T &when)
{
    std::ostringstream out;
    out << when;
    return std::move(out).str();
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
    else if (const auto *date = node.as_date())
        out += whenText(date->get());
    else if (const auto *time = node.as_time())
        out += whenText(time->get());
    else if (const auto *dateTime = node.as_date_time())
        out += whenText(dateTime->get());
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

// The text as toml++ reads it, within the bounds above, or why it cannot be.
std::variant<toml::table, std::string> parseWithinBounds(std::string_view text)
{
    if (text.size() > kMaxCodexConfig)
        return "it is larger than " + std::to_string(kMaxCodexConfig / (1024 * 1024)) + " MiB";
    const std::string deeper = "it nests deeper than " + std::to_string(kMaxCodexConfigDepth) + " levels";
    if (nestingBound(text) > kMaxCodexConfigDepth)
        return deeper;
    tomlInvariantBroken();
    toml::parse_result parsed = toml::parse(text);
    if (!parsed)
        return parseFailure(parsed.error());
    if (tomlInvariantBroken())
        return std::string("it isn’t valid TOML");
    // Arrays of tables nest a level the bound above does not see.
    if (depthOf(parsed.table()) > kMaxCodexConfigDepth)
        return deeper;
    return std::move(parsed).table();
}

// A table as JSON, as deep as the bounds above let it be.
Json jsonOf(const toml::node &node)
{
    if (const auto *table = node.as_table()) {
        Json object = Json::object();
        for (const auto &[key, value] : *table)
            object[std::string(key.str())] = jsonOf(value);
        return object;
    }
    if (const auto *array = node.as_array()) {
        Json items = Json::array();
        for (const auto &item : *array)
            items.push_back(jsonOf(item));
        return items;
    }
    if (const auto *text = node.as_string())
        return text->get();
    if (const auto *integer = node.as_integer())
        return integer->get();
    if (const auto *number = node.as_floating_point())
        return number->get();
    if (const auto *flag = node.as_boolean())
        return flag->get();
    if (const auto *date = node.as_date())
        return whenText(date->get());
    if (const auto *time = node.as_time())
        return whenText(time->get());
    if (const auto *dateTime = node.as_date_time())
        return whenText(dateTime->get());
    return nullptr;
}

} // namespace

KeptCodexConfig keepCodexConfig(std::string_view userToml)
{
    KeptCodexConfig out;
    auto parsed = parseWithinBounds(userToml);
    if (const auto *error = std::get_if<std::string>(&parsed)) {
        out.error = *error;
        return out;
    }
    const toml::table job = kept(std::get<toml::table>(parsed));
    out.namesModel = job["model"].is_string();
    out.toml = tomlText(job);
    return out;
}

CodexConfigJson codexConfigJson(std::string_view toml)
{
    auto parsed = parseWithinBounds(toml);
    if (const auto *error = std::get_if<std::string>(&parsed))
        return {.value = nullptr, .error = *error};
    return {.value = jsonOf(std::get<toml::table>(parsed)), .error = std::nullopt};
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
