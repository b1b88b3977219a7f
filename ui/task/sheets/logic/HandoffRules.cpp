#include "ui/task/sheets/logic/HandoffRules.h"

#include "service/ops/OperationRequest.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace quillmere::task {

QString handoffExcerpt(const QString &text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        if (next > kMaxExcerptUnits)
            break;
        end = next;
    }
    return text.left(end).trimmed();
}

bool HandoffSelection::toggle(const std::string &id)
{
    if (m_ids.erase(id))
        return true;
    if (m_ids.size() >= kMaxHandoffReplies)
        return false;
    m_ids.insert(id);
    return true;
}

std::vector<std::string> HandoffSelection::oldestFirst(const std::vector<std::string> &newestFirst) const
{
    std::vector<std::string> out;
    for (const auto &id : newestFirst)
        if (contains(id))
            out.push_back(id);
    std::reverse(out.begin(), out.end());
    return out;
}

HandoffAttempts::HandoffAttempts(NewKey newKey) : m_newKey(newKey ? std::move(newKey) : NewKey(ops::appRequestKey)) {}

std::string HandoffAttempts::keyFor(const HandoffSubmission &submission)
{
    if (m_last && m_last->first == submission)
        return m_last->second;
    m_last.emplace(submission, m_newKey());
    return m_last->second;
}

} // namespace quillmere::task
