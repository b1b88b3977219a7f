#pragma once

#include "platform/apps/ApplicationLauncher.h"
#include "platform/apps/FileRevealer.h"
#include "tests/model/ModelHarness.h"
#include "ui/settings/logic/ConnectionSetupState.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::test {

inline json::Value connectionJson(bool enabled, bool running, std::optional<std::string> endpoint = std::nullopt,
                                  std::string error = {})
{
    return encode(Connection{.enabled = enabled,
                             .running = running,
                             .endpoint = std::move(endpoint),
                             .error = std::move(error),
                             .configFile = "/home/me/.config/quillmere/mcp.json"});
}

// Stand-ins for the clipboard, the two panels, the launcher and the file
// manager, recording what the setup asked of them.
struct FakeDesktop
{
    std::vector<QString> copied;
    std::vector<QString> secrets; // copied with the password-manager hint
    // What the panels answer; none is a cancel.
    std::optional<QString> folder;
    std::optional<QString> saveFile;
    std::vector<std::pair<QString, QString>> folderPanels;
    std::vector<std::pair<QString, QString>> savePanels;
    platform::FakeApplicationLauncher launcher;
    platform::FakeFileRevealer revealer;

    settings::ConnectionSetupDesktop desktop()
    {
        return {.copy = [this](const QString &text) { copied.push_back(text); },
                .copySecret =
                    [this](const QString &text) {
                        copied.push_back(text);
                        secrets.push_back(text);
                    },
                .chooseFolder = [this](QString title, QString prompt) -> QCoro::Task<std::optional<QString>> {
                    folderPanels.emplace_back(title, prompt);
                    co_return folder;
                },
                .chooseSaveFile = [this](QString title, QString name) -> QCoro::Task<std::optional<QString>> {
                    savePanels.emplace_back(title, name);
                    co_return saveFile;
                },
                .launcher = &launcher,
                .revealer = &revealer};
    }
};

} // namespace quillmere::test
