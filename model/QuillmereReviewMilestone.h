#pragma once

#include <QObject>

class QSettings;

// Decides when the app may invite the user, once, to review it: after three
// qualifying activities, never again once the invitation was taken. Without a
// settings store it counts within one run and writes nothing.
class QuillmereReviewMilestone : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int activityCount READ activityCount NOTIFY activityCountChanged)
    Q_PROPERTY(bool requested READ requested NOTIFY requestedChanged)
    Q_PROPERTY(bool isDue READ isDue NOTIFY isDueChanged)

public:
    static constexpr auto kActivityCountKey = "Quillmere.reviewActivityCount";
    static constexpr auto kRequestedKey = "Quillmere.reviewRequested";

    // defaults is not owned and must outlive the milestone.
    explicit QuillmereReviewMilestone(QSettings *defaults, QObject *parent = nullptr);

    int activityCount() const { return m_activityCount; }
    bool requested() const { return m_requested; }
    bool isDue() const { return m_activityCount >= 3 && !m_requested; }

    void recordActivity();
    // True when the caller should show the invitation now; true at most once.
    bool takeRequest();

signals:
    void activityCountChanged(int count);
    void requestedChanged(bool requested);
    void isDueChanged(bool due);

private:
    QSettings *m_defaults;
    int m_activityCount = 0;
    bool m_requested = false;
};
