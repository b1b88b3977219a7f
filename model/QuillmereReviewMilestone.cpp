#include "model/QuillmereReviewMilestone.h"

#include <QSettings>

QuillmereReviewMilestone::QuillmereReviewMilestone(QSettings *defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
    if (!m_defaults)
        return;
    // A value of the wrong type reads as absent, as user defaults would.
    bool ok = false;
    const int count = m_defaults->value(kActivityCountKey).toInt(&ok);
    m_activityCount = ok ? count : 0;
    m_requested = m_defaults->value(kRequestedKey, false).toBool();
}

void QuillmereReviewMilestone::recordActivity()
{
    if (m_requested || m_activityCount > 2)
        return;
    const bool wasDue = isDue();
    ++m_activityCount;
    if (m_defaults)
        m_defaults->setValue(kActivityCountKey, m_activityCount);
    emit activityCountChanged(m_activityCount);
    if (isDue() != wasDue)
        emit isDueChanged(isDue());
}

bool QuillmereReviewMilestone::takeRequest()
{
    if (!isDue())
        return false;
    m_requested = true;
    if (m_defaults)
        m_defaults->setValue(kRequestedKey, true);
    emit requestedChanged(true);
    emit isDueChanged(false);
    return true;
}

#include "moc_QuillmereReviewMilestone.cpp"
