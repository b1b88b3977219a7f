#include "workspace-service/agents/RuntimeProbe.h"

#include <QDir>
#include <QFileInfo>

#include <cctype>

namespace quillmere::agents {

namespace {

// QProcess looks the program up in the service's own PATH; the agent's
// environment may name other folders (a user's npm prefix).
QString resolve(const std::string &executable, const QProcessEnvironment &environment)
{
    const QString name = QString::fromStdString(executable);
    if (name.contains(QLatin1Char('/')))
        return name;
    for (const QString &folder : environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QFileInfo candidate(QDir(folder).filePath(name));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return {};
}

} // namespace

std::optional<std::string> parseVersion(std::string_view output)
{
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(output[i])) || (i > 0 && std::isdigit(static_cast<unsigned char>(output[i - 1]))))
            continue;
        std::size_t end = i;
        int dots = 0;
        while (end < output.size() && (std::isdigit(static_cast<unsigned char>(output[end])) || output[end] == '.')) {
            dots += output[end] == '.';
            ++end;
        }
        while (end > i && output[end - 1] == '.') {
            --end;
            --dots;
        }
        if (dots >= 1)
            return std::string(output.substr(i, end - i));
        i = end;
    }
    return std::nullopt;
}

RuntimeProbe::RuntimeProbe(Clock clock, std::chrono::milliseconds timeout, std::chrono::milliseconds lifetime)
    : m_clock(std::move(clock)), m_timeout(timeout), m_lifetime(lifetime)
{
}

std::optional<RuntimeInfo> RuntimeProbe::cached(const std::string &executable) const
{
    const auto it = m_cache.find(executable);
    if (it == m_cache.end() || m_clock() - it->second.at >= m_lifetime)
        return std::nullopt;
    return it->second.info;
}

QCoro::Task<RuntimeInfo> RuntimeProbe::status(std::string executable, QProcessEnvironment environment)
{
    if (const auto hit = cached(executable))
        co_return *hit;
    RuntimeInfo info;
    const QString program = resolve(executable, environment);
    if (!program.isEmpty()) {
        using Ending = workspace::CommandResult::Ending;
        // The command is named, not built inside the co_await: see "g++ 12 and
        // coroutines" in docs/architecture.md.
        workspace::CommandSpec spec{.program = program,
                                    .arguments = {QStringLiteral("--version")},
                                    .workingDirectory = {},
                                    .environment = std::move(environment),
                                    .input = {},
                                    .timeout = m_timeout,
                                    .outputCap = 64 * 1024};
        const workspace::CommandResult done = co_await m_runner.run(std::move(spec));
        if (done.ending == Ending::abandoned)
            co_return info; // the probe itself is going
        info.installed = done.ending != Ending::notStarted;
        if (done.ending == Ending::exited)
            info.version = parseVersion(std::string_view(done.output.constData(), std::size_t(done.output.size())));
    }
    m_cache[executable] = Entry{.info = info, .at = m_clock()};
    co_return info;
}

} // namespace quillmere::agents
