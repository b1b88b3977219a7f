#pragma once

// The workspace service as the service targets run it: on a temporary
// profile, with HOME and the XDG folders inside that profile, no agent tools
// on PATH and the agent connection off, so nothing is started, opened or
// written outside the profile. The service and its store live across inputs,
// as in the real process, and are replaced by a fresh profile every few
// thousand inputs so that the state stays bounded.

#include "workspace-service/WorkspaceService.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::fuzz {

// The service targets keep state across inputs on purpose, which libFuzzer's
// leak check would take for leaks and scan the heap after nearly every input;
// their LLVMFuzzerInitialize turns it off with this.
void withoutLeakCheck(int *argc, char ***argv);

class FuzzWorkspace
{
public:
    static FuzzWorkspace &instance();

    // The service for the next input.
    workspace::WorkspaceService &service();
    // Changes whenever service() starts a fresh profile: holders of the old
    // service must let go of it.
    std::size_t generation() const { return m_generation; }
    const std::filesystem::path &root() const { return m_root; }

    // The request text with every absolute path moved under the profile's
    // folder and every ".." defused; none when what remains could still name
    // a place outside it (escaped forms), so the input is skipped.
    std::optional<std::string> confined(std::string_view requestText) const;

private:
    FuzzWorkspace();
    ~FuzzWorkspace();
    void open();

    std::filesystem::path m_root;
    std::unique_ptr<workspace::WorkspaceService> m_service;
    std::size_t m_inputs = 0;
    std::size_t m_generation = 0;
};

} // namespace quillmere::fuzz
