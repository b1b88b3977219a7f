#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace quillmere::task {

// A restartable single-shot timer: starting it again moves its deadline.
// Views take one so tests can fire it by hand.
class DraftTimer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

class QtDraftTimer : public DraftTimer
{
    Q_OBJECT

public:
    explicit QtDraftTimer(QObject *parent = nullptr);

    void start(std::chrono::milliseconds interval) override;
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

// Fired by the test; remembers each interval it was started with.
class ManualDraftTimer : public DraftTimer
{
    Q_OBJECT

public:
    using DraftTimer::DraftTimer;

    void start(std::chrono::milliseconds interval) override
    {
        m_active = true;
        ++m_starts;
        m_interval = interval;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

    // Fires when started and not stopped since.
    void fire()
    {
        if (!m_active)
            return;
        m_active = false;
        emit timeout();
    }
    int starts() const { return m_starts; }
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    bool m_active = false;
    int m_starts = 0;
    std::chrono::milliseconds m_interval{0};
};

} // namespace quillmere::task
