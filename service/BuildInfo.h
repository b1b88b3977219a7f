#pragma once

#include "pairwell/json/Json.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

// The build facts installed with the app in share/quillmere/info.json: its
// identifier, version, update feed and build flags. A missing or unreadable
// file gives no facts: an ordinary build of version "0.1.0".
class BuildInfo
{
public:
    static constexpr std::string_view kQaPrefix = "com.zembrosia.quillmere.qa.";
    static constexpr std::string_view kLocalReleaseCandidate = "com.zembrosia.quillmere.qa.v1-1";

    BuildInfo() = default;
    explicit BuildInfo(pairwell::json::Value facts);
    static BuildInfo load(const QString &path);
    // The facts installed beside the running executable, read once; while
    // an `ApplicationOverride` lives, the facts it holds.
    static const BuildInfo &application();

    // Runs the app's own views as another flavour (a QA build, say) in a
    // test's process, whose installed facts are the ordinary build's.
    class ApplicationOverride
    {
    public:
        explicit ApplicationOverride(BuildInfo facts);
        ~ApplicationOverride();
        ApplicationOverride(const ApplicationOverride &) = delete;
        ApplicationOverride &operator=(const ApplicationOverride &) = delete;

    private:
        std::unique_ptr<const BuildInfo> m_facts;
        const BuildInfo *m_previous;
    };

    // A fact that is text; none when absent or of another type.
    std::optional<std::string> text(std::string_view key) const;
    // A fact that is the Boolean true; absent or of another type is false.
    bool flag(std::string_view key) const;

    std::optional<std::string> identifier() const { return text("CFBundleIdentifier"); }
    std::string version() const;

    bool isQaBuild() const;
    bool isLocalReleaseCandidate() const;
    bool localAgentToolsEnabled() const;
    bool taskVideoEnabled(const QProcessEnvironment &environment) const;

private:
    pairwell::json::Value m_facts = pairwell::json::Value::object();
};

// The build switches of the running app; the environment is read each time.
bool isLocalReleaseCandidate();
bool localAgentToolsEnabled();
bool taskVideoEnabled();

} // namespace quillmere
