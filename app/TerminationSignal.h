#pragma once

#include <QObject>

class QSocketNotifier;

namespace quillmere {

// Turns SIGTERM into a Qt signal on the GUI thread. The handler only writes
// one byte to a pipe (the one async-signal-safe thing worth doing there);
// the event loop reads it and emits `received`, so nothing runs inside the
// signal context and nothing calls exit() from within the event loop.
class TerminationSignal : public QObject
{
    Q_OBJECT

public:
    // Installs the handler; only one instance may exist at a time.
    explicit TerminationSignal(QObject *parent = nullptr);
    // Restores the default disposition.
    ~TerminationSignal() override;

signals:
    void received();

private:
    void drain();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace quillmere
