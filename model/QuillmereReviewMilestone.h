#pragma once

class QSettings;

namespace quillmere {

// Counts user activities toward the store-review prompt. With a settings
// store the count and the requested flag persist; without one they live in
// memory only.
class QuillmereReviewMilestone
{
public:
    static constexpr int kActivitiesBeforePrompt = 3;

    explicit QuillmereReviewMilestone(QSettings *defaults);

    void recordActivity();
    bool isDue() const { return m_count >= kActivitiesBeforePrompt && !m_requested; }
    int activityCount() const { return m_count; }

private:
    QSettings *m_defaults;
    int m_count = 0;
    bool m_requested = false;
};

} // namespace quillmere
