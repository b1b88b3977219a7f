#include "ui/task/sheets/logic/DraftTextFlow.h"

#include "pairwell/json/Uuid.h"
#include "service/ServiceFailure.h"

namespace quillmere::task {

namespace {

bool breaksLine(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

DraftTextFlow::DraftTextFlow(Draft draft, Withdraw withdraw, NewId newId, QObject *parent)
    : QObject(parent), m_draft(std::move(draft)), m_withdraw(std::move(withdraw)),
      m_newId(newId ? std::move(newId) : NewId(pairwell::newUuidText))
{
}

void DraftTextFlow::setKind(Kind kind)
{
    m_kind = kind;
    m_result.clear();
    m_hasResult = false;
    m_error.reset();
    emit changed();
}

void DraftTextFlow::setApplying(bool applying)
{
    m_applying = applying;
    emit changed();
}

void DraftTextFlow::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    emit changed();
}

bool DraftTextFlow::canGenerate() const
{
    return !m_requestId && !m_applying && !m_context.trimmed().isEmpty() && m_context.size() <= kMaxContext;
}

bool DraftTextFlow::canUseResult() const
{
    if (m_requestId || m_applying)
        return false;
    const QString text = m_result.trimmed();
    if (text.isEmpty())
        return false;
    if (m_kind == Kind::title)
        return text.size() <= 150 && std::none_of(text.begin(), text.end(), breaksLine);
    return text.size() <= 4000;
}

void DraftTextFlow::generate()
{
    if (!canGenerate())
        return;
    const std::string id = m_newId();
    m_requestId = id;
    m_error.reset();
    emit changed();
    run(QPointer<DraftTextFlow>(this), m_draft, id, m_kind, m_context);
}

QCoro::Task<> DraftTextFlow::run(QPointer<DraftTextFlow> self, Draft draft, std::string id, Kind kind,
                                 QString context)
{
    std::optional<std::string> text;
    std::optional<QString> failure;
    try {
        text = co_await draft(id, kind, std::move(context));
    } catch (...) {
        failure = QString::fromStdString(describeFailure(std::current_exception()));
    }
    // Withdrawn or superseded: the answer belongs to no request shown.
    if (!self || self->m_requestId != id)
        co_return;
    if (text) {
        self->m_result = QString::fromStdString(*text);
        self->m_hasResult = true;
    } else {
        self->m_error = std::move(failure);
    }
    self->m_requestId.reset();
    emit self->changed();
}

void DraftTextFlow::cancel()
{
    if (!m_requestId)
        return;
    const std::string id = *m_requestId;
    m_requestId.reset();
    emit changed();
    m_withdraw(id);
}

std::optional<QString> DraftTextFlow::message() const
{
    if (m_error)
        return m_error;
    if (m_context.size() > kMaxContext)
        return QStringLiteral("Shorten the context to 6,000 characters.");
    return std::nullopt;
}

} // namespace quillmere::task

#include "moc_DraftTextFlow.cpp"
