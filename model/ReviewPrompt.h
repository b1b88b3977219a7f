#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>

class QuillmereReviewMilestone;

namespace quillmere {

// Invites the user to review the app once the milestone is due and the
// window has been free for it (nothing open, nothing running) for 11 seconds
// without a break; any break starts the wait again from zero. On a desktop
// a key press or a click is a break too: a sheet that opened mid-sentence
// would take the next keys, and a space would press its focused button.
class ReviewPrompt : public QObject
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    static constexpr std::chrono::milliseconds kWait = std::chrono::seconds(11);

    // `milestone` must outlive the prompt; `eligible` says whether the
    // window may show a first-run prompt now.
    ReviewPrompt(QuillmereReviewMilestone &milestone, std::function<bool()> eligible, Sleep sleep,
                 QObject *parent = nullptr);

    // Something eligibility reads may have changed.
    void reconsider();
    // The user pressed a key or clicked in the window: a wait under way
    // starts again from zero.
    void userActed();
    bool waiting() const { return m_key; }

signals:
    // The milestone's request was taken: the invitation opens now.
    void invite();

private:
    bool key() const;
    QCoro::Task<> wait(std::uint64_t round);

    QuillmereReviewMilestone &m_milestone;
    std::function<bool()> m_eligible;
    Sleep m_sleep;
    bool m_key = false;
    std::uint64_t m_round = 0; // a new wait for every change of the key
};

} // namespace quillmere
