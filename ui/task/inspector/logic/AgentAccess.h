#pragma once

#include "service/ops/AgentOperations.h"
#include "service/records/TaskTools.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>

namespace quillmere::task::inspector {

// What the task's agent-connection popover shows: the access the last reply
// reported, whether a configuration reached the clipboard, and its one
// message line. The service hands out a configuration only when the user
// asks for one ("open"); whatever reply carries one is copied.
class AgentAccess : public QObject
{
    Q_OBJECT

public:
    using Action = ops::TaskConnectionAction;
    using Call = std::function<QCoro::Task<ConnectionState>(Action action)>;
    // Clears the clipboard, then writes the configuration marked as a secret;
    // false when the write failed.
    using Copy = std::function<bool(const QString &configuration)>;

    AgentAccess(Call call, Copy copy, QString taskLabel, QObject *parent = nullptr);

    void load(Action action);

    const std::optional<std::string> &expiresAt() const { return m_expiresAt; }
    bool copied() const { return m_copied; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

    // The description line: the expiry as a time of day when it parses, else
    // the offer of one hour.
    QString description(const QLocale &locale = QLocale()) const;
    // "Replace and copy" once any expiry is known, "Grant and copy" before.
    QString primaryTitle() const;
    bool offersRevoke() const { return m_expiresAt.has_value(); }
    std::optional<QDateTime> expiry() const;

signals:
    void changed();

private:
    static QCoro::Task<> run(QPointer<AgentAccess> self, Call call, Action action);
    void apply(const ConnectionState &reply);

    Call m_call;
    Copy m_copy;
    QString m_taskLabel;
    std::optional<std::string> m_expiresAt;
    bool m_copied = false;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace quillmere::task::inspector
