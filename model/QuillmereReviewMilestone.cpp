#include "model/QuillmereReviewMilestone.h"

#include <QSettings>

namespace quillmere {

namespace {
const QString kCountKey = QStringLiteral("Quillmere.reviewActivityCount");
const QString kRequestedKey = QStringLiteral("Quillmere.reviewRequested");
} // namespace

QuillmereReviewMilestone::QuillmereReviewMilestone(QSettings *defaults) : m_defaults(defaults)
{
    if (m_defaults) {
        m_count = m_defaults->value(kCountKey, 0).toInt();
        m_requested = m_defaults->value(kRequestedKey, false).toBool();
    }
}

void QuillmereReviewMilestone::recordActivity()
{
    if (m_requested || m_count >= kActivitiesBeforePrompt)
        return;
    ++m_count;
    if (m_defaults)
        m_defaults->setValue(kCountKey, m_count);
}

} // namespace quillmere
