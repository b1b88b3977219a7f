#include "ui/task/inspector/logic/AgentAccess.h"

#include "pairwell/json/Dates.h"
#include "service/ServiceFailure.h"
#include "ui/theme/core/DateText.h"

namespace DateText = quillmere::theme::DateText;

namespace quillmere::task::inspector {

AgentAccess::AgentAccess(Call call, Copy copy, QString taskLabel, QObject *parent)
    : QObject(parent), m_call(std::move(call)), m_copy(std::move(copy)), m_taskLabel(std::move(taskLabel))
{
}

void AgentAccess::load(Action action)
{
    m_busy = true;
    m_copied = false;
    m_error.reset();
    emit changed();
    run(QPointer<AgentAccess>(this), m_call, action);
}

QCoro::Task<> AgentAccess::run(QPointer<AgentAccess> self, Call call, Action action)
{
    std::optional<ConnectionState> reply;
    std::optional<QString> failure;
    try {
        reply = co_await call(action);
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    if (!self)
        co_return;
    if (reply)
        self->apply(*reply);
    else
        self->m_error = std::move(failure); // the expiry shown stays
    self->m_busy = false;
    emit self->changed();
}

void AgentAccess::apply(const ConnectionState &reply)
{
    m_expiresAt = reply.expiresAt;
    if (!reply.value)
        return;
    m_copied = m_copy(QString::fromStdString(*reply.value));
    if (!m_copied)
        m_error = QStringLiteral("The configuration could not be copied. Replace it to try again.");
}

std::optional<QDateTime> AgentAccess::expiry() const
{
    if (!m_expiresAt)
        return std::nullopt;
    const auto t = pairwell::json::parseIso8601(*m_expiresAt);
    if (!t)
        return std::nullopt;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t->time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

QString AgentAccess::description(const QLocale &locale) const
{
    if (const auto when = expiry())
        return QStringLiteral("A local MCP client can start, message, or stop work on ") + m_taskLabel
               + QStringLiteral(" until ") + locale.toString(when->time(), DateText::shortTimeFormat(locale))
               + QStringLiteral(".");
    return QStringLiteral("Grant a local MCP client one hour to start, message, or stop work on ") + m_taskLabel
           + QStringLiteral(". Quillmere copies the HTTP configuration.");
}

QString AgentAccess::primaryTitle() const
{
    return m_expiresAt ? QStringLiteral("Replace and copy") : QStringLiteral("Grant and copy");
}

} // namespace quillmere::task::inspector

#include "moc_AgentAccess.cpp"
