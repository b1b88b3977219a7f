#include "tests/fuzz/FuzzWorkspace.h"

#include "pairwell/json/Json.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace quillmere::fuzz {

namespace {

namespace json = pairwell::json;

// Enough for the state to matter (tasks, boards, previews to confirm), few
// enough that the store stays small and every input stays fast.
constexpr std::size_t kInputsPerProfile = 2000;

void replaceAll(std::string &text, std::string_view from, std::string_view to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Walks the document with a stack of its own: a deeply nested input must
// reach the service, not overflow the harness.
bool staysInside(const json::Value &document, const std::string &root)
{
    std::vector<const json::Value *> pending{&document};
    while (!pending.empty()) {
        const json::Value *v = pending.back();
        pending.pop_back();
        if (v->is_string()) {
            const auto &s = v->get_ref<const std::string &>();
            if (s.find("..") != std::string::npos || (s.starts_with('/') && !s.starts_with(root + '/')))
                return false;
        } else if (v->is_structured()) {
            for (const auto &child : *v)
                pending.push_back(&child);
        }
    }
    return true;
}

// In memory where the system offers it: every committed request syncs the
// store, and on a disk those syncs would set the pace of the whole run.
std::filesystem::path baseFolder()
{
    std::error_code ec;
    if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK) == 0 && std::filesystem::is_directory("/dev/shm", ec))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

} // namespace

void withoutLeakCheck(int *argc, char ***argv)
{
    static std::vector<char *> args;
    static char flag[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + (*argc > 0 ? 1 : 0), flag);
    args.push_back(nullptr);
    *argc = int(args.size() - 1);
    *argv = args.data();
}

FuzzWorkspace &FuzzWorkspace::instance()
{
    static FuzzWorkspace workspace;
    return workspace;
}

FuzzWorkspace::FuzzWorkspace()
{
    std::string pattern = (baseFolder() / "quillmere-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    m_root = pattern;
    const auto home = m_root / "home";
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("PATH", "", 1);
    // The working folder stays: libFuzzer writes its corpus and crash files
    // relative to it. Operations take absolute paths only.
    open();
}

FuzzWorkspace::~FuzzWorkspace()
{
    m_service.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void FuzzWorkspace::open()
{
    m_service.reset();
    const auto profile = m_root / "profile";
    std::filesystem::remove_all(profile);
    m_service = std::make_unique<workspace::WorkspaceService>(
        workspace::WorkspaceService::Options{.profile = profile,
                                             .appVersion = "1.0",
                                             .toolFolders = {},
                                             .servesAgents = false,
                                             .announce = {},
                                             .executable = "/nonexistent/quillmere-service"});
    m_inputs = 0;
    ++m_generation;
}

workspace::WorkspaceService &FuzzWorkspace::service()
{
    if (++m_inputs > kInputsPerProfile)
        open();
    return *m_service;
}

std::optional<std::string> FuzzWorkspace::confined(std::string_view requestText) const
{
    std::string out(requestText);
    replaceAll(out, "..", "._");
    replaceAll(out, "\"/", "\"" + m_root.string() + "/");
    const json::Value document = json::Value::parse(out, nullptr, /*allow_exceptions=*/false);
    if (!document.is_discarded() && !staysInside(document, m_root.string()))
        return std::nullopt;
    return out;
}

} // namespace quillmere::fuzz
