#pragma once

#include "service/records/EventNames.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <set>
#include <string>
#include <utility>

namespace quillmere::workspace {

// Events that arise between requests (agents at work), gathered over a short
// window: a run that reports a thousand lines a second still sends one
// "changed" and one "task-run" per task per window, never a flood.
class EventOutbox : public QObject
{
public:
    using Write = std::function<void(event::Name event, const std::string &taskId)>;

    explicit EventOutbox(Write write, QObject *parent = nullptr) : QObject(parent), m_write(std::move(write))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(kWindowMs);
        connect(&m_timer, &QTimer::timeout, this, &EventOutbox::flush);
    }

    void taskRun(const std::string &taskId)
    {
        m_tasks.insert(taskId);
        arm();
    }
    void changed()
    {
        m_changed = true;
        arm();
    }
    void flush()
    {
        const auto tasks = std::exchange(m_tasks, {});
        for (const auto &task : tasks)
            m_write(event::taskRun, task);
        if (std::exchange(m_changed, false))
            m_write(event::changed, {});
    }

    static constexpr int kWindowMs = 50;

private:
    void arm()
    {
        if (!m_timer.isActive())
            m_timer.start();
    }

    Write m_write;
    QTimer m_timer;
    std::set<std::string> m_tasks;
    bool m_changed = false;
};

} // namespace quillmere::workspace
