#include "service/BuildInfo.h"

#include "service/ServiceBundle.h"
#include "service/WorkspaceLog.h"

#include <QFile>

namespace quillmere {

BuildInfo::BuildInfo(pairwell::json::Value facts) : m_facts(std::move(facts))
{
    if (!m_facts.is_object())
        m_facts = pairwell::json::Value::object();
}

BuildInfo BuildInfo::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto facts = pairwell::json::Value::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!facts.is_object()) {
        qCWarning(lcWorkspaceStartup, "The build facts in %s are not a JSON object; using none.", qPrintable(path));
        return {};
    }
    return BuildInfo(std::move(facts));
}

namespace {

const BuildInfo *g_override = nullptr;

} // namespace

const BuildInfo &BuildInfo::application()
{
    if (g_override)
        return *g_override;
    static const BuildInfo info = ServiceBundle::forApplication().info;
    return info;
}

BuildInfo::ApplicationOverride::ApplicationOverride(BuildInfo facts)
    : m_facts(std::make_unique<const BuildInfo>(std::move(facts))), m_previous(g_override)
{
    g_override = m_facts.get();
}

BuildInfo::ApplicationOverride::~ApplicationOverride()
{
    g_override = m_previous;
}

std::optional<std::string> BuildInfo::text(std::string_view key) const
{
    const auto it = m_facts.find(key);
    if (it == m_facts.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool BuildInfo::flag(std::string_view key) const
{
    const auto it = m_facts.find(key);
    return it != m_facts.end() && it->is_boolean() && it->get<bool>();
}

std::string BuildInfo::version() const
{
    return text("CFBundleShortVersionString").value_or("0.1.0");
}

bool BuildInfo::isQaBuild() const
{
    const auto id = identifier();
    return id && id->starts_with(kQaPrefix);
}

bool BuildInfo::isLocalReleaseCandidate() const
{
    return identifier() == kLocalReleaseCandidate;
}

bool BuildInfo::localAgentToolsEnabled() const
{
    return isLocalReleaseCandidate() || flag("QuillmereLocalAgentTools");
}

bool BuildInfo::taskVideoEnabled(const QProcessEnvironment &environment) const
{
    return localAgentToolsEnabled()
           || (isQaBuild() && environment.value(QStringLiteral("QUILLMERE_TASK_VIDEO_PREVIEW")) == QLatin1String("1"));
}

bool isLocalReleaseCandidate()
{
    return BuildInfo::application().isLocalReleaseCandidate();
}

bool localAgentToolsEnabled()
{
    return BuildInfo::application().localAgentToolsEnabled();
}

bool taskVideoEnabled()
{
    return BuildInfo::application().taskVideoEnabled(QProcessEnvironment::systemEnvironment());
}

} // namespace quillmere
