#pragma once

// Puts the fake agent on a temporary PATH as `claude`, `codex` and `gemini`
// and writes the scenario it plays. One per test:
//
//     FakeAgent fake;
//     fake.script({{{"expect", {{"method", "initialize"}}}}, {{"out", {{"id", 0}, {"result", {}}}}}});
//     process.setProcessEnvironment(fake.environment());
//     … fake.records() holds each start's argv, cwd and environment.

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quillmere::test {

class FakeAgent
{
public:
    using Json = nlohmann::json;

    FakeAgent();

    // The scenario, one step per element; `persona` ("claude", "codex",
    // "gemini") gives that command its own scenario, otherwise all share it.
    void script(const std::vector<Json> &steps, const std::string &persona = {});
    void scriptText(const std::string &jsonl, const std::string &persona = {});

    std::string binFolder() const;
    // The folder first, then the PATH the test runs with.
    std::string path() const;
    // `base` with PATH and the fake's own variables set.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // One entry per start: {persona, protocol, argv, cwd, env, pid}, and
    // {grandchild, parent} for each grandchild it spawned. Secret variables
    // appear as "sha256:<hex>".
    std::vector<Json> records() const;
    // Every process it recorded, in the order recorded: each start's pid,
    // each grandchild's and each escapee's.
    std::vector<pid_t> pids() const;
    std::string recordFile() const;

private:
    std::string scriptFile(const std::string &persona) const;

    QTemporaryDir m_dir;
    std::vector<std::string> m_personas;
};

} // namespace quillmere::test
