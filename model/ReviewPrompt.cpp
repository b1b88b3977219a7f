#include "model/ReviewPrompt.h"

#include "model/QuillmereReviewMilestone.h"

#include <QPointer>

namespace quillmere {

ReviewPrompt::ReviewPrompt(QuillmereReviewMilestone &milestone, std::function<bool()> eligible, Sleep sleep,
                           QObject *parent)
    : QObject(parent), m_milestone(milestone), m_eligible(std::move(eligible)), m_sleep(std::move(sleep))
{
    connect(&m_milestone, &QuillmereReviewMilestone::isDueChanged, this, &ReviewPrompt::reconsider);
}

bool ReviewPrompt::key() const
{
    return m_eligible() && m_milestone.isDue();
}

void ReviewPrompt::reconsider()
{
    const bool now = key();
    if (now == m_key)
        return;
    m_key = now;
    // The wait under way, if any, ends unheard.
    ++m_round;
    if (m_key)
        wait(m_round);
}

void ReviewPrompt::userActed()
{
    if (!m_key)
        return;
    ++m_round;
    wait(m_round);
}

QCoro::Task<> ReviewPrompt::wait(std::uint64_t round)
{
    QPointer<ReviewPrompt> self(this);
    const Sleep sleep = m_sleep;
    co_await sleep(kWait);
    if (!self || self->m_round != round || !self->key())
        co_return;
    if (self->m_milestone.takeRequest())
        emit self->invite();
}

} // namespace quillmere

#include "moc_ReviewPrompt.cpp"
