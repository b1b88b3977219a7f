#pragma once

#include <QObject>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>

namespace quillmere {
struct BusyWork;
}

namespace quillmere::settings {

// What the settings sections' states share: one `changed` signal that
// follows every real change of their values.
class SectionState : public QObject
{
    Q_OBJECT

signals:
    void changed();

protected:
    using QObject::QObject;

    template <class T> void assign(T &member, T value)
    {
        if (member == value)
            return;
        member = std::move(value);
        emit changed();
    }
};

// A section whose user actions run one at a time through `runAction`: busy
// while one runs (the view disables itself, the only guard), its failure in
// `error`.
class ActionState : public SectionState
{
    Q_OBJECT

public:
    const std::optional<std::string> &error() const { return m_error; }
    bool busy() const { return m_busy; }

protected:
    using SectionState::SectionState;

    void setError(std::optional<std::string> error) { assign(m_error, std::move(error)); }
    void setBusy(bool busy) { assign(m_busy, busy); }
    // Marks the state busy and clears the error, then awaits `action`; a
    // failure lands in `error`, and the state is no longer busy once it ends.
    void runAction(std::function<QCoro::Task<>()> action);

private:
    friend quillmere::BusyWork;

    std::optional<std::string> m_error;
    bool m_busy = false;
};

} // namespace quillmere::settings
