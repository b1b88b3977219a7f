#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <map>
#include <vector>

namespace quillmere::platform {

// What became of a request to open an application.
struct LaunchOutcome
{
    enum class Kind { opened, notInstalled, failed };
    Kind kind = Kind::opened;
    // The system's description of a failed launch; empty otherwise.
    QString description;

    friend bool operator==(const LaunchOutcome &, const LaunchOutcome &) = default;
};

// Opens applications known to the rest of the app by the other platform's
// bundle identifiers ("com.apple.Terminal", "com.openai.codex", …).
class ApplicationLauncher
{
public:
    virtual ~ApplicationLauncher() = default;

    // Finds the application installed for the identifier and starts it,
    // detached. Unknown identifiers and missing applications are
    // `notInstalled`.
    virtual QCoro::Task<LaunchOutcome> open(QString appIdentifier) = 0;
    // Whether anything is installed that `open` would start: a button that
    // would only say "not installed" is better not offered.
    virtual bool isInstalled(const QString &appIdentifier) const = 0;
};

// Answers every identifier from a table and records what was asked (tests).
class FakeApplicationLauncher : public ApplicationLauncher
{
public:
    QCoro::Task<LaunchOutcome> open(QString appIdentifier) override;
    bool isInstalled(const QString &appIdentifier) const override;

    // Identifiers without an entry are not installed.
    std::map<QString, LaunchOutcome> outcomes;
    std::vector<QString> opened;
};

} // namespace quillmere::platform
