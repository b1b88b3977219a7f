#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>

namespace quillmere::task {

// The drafted-text sheet's state: one request in flight at a time under a
// fresh id; a reply or failure that no longer matches the id in flight (it
// was withdrawn, or another was asked for) is dropped; withdrawing sends the
// id of the request it withdraws.
class DraftTextFlow : public QObject
{
    Q_OBJECT

public:
    enum class Kind { title, summary, commit };
    using Draft = std::function<QCoro::Task<std::string>(std::string requestId, Kind kind, QString context)>;
    using Withdraw = std::function<void(std::string requestId)>;
    using NewId = std::function<std::string()>;

    static constexpr qsizetype kMaxContext = 6000;

    DraftTextFlow(Draft draft, Withdraw withdraw, NewId newId = {}, QObject *parent = nullptr);

    void setKind(Kind kind);
    void setContext(const QString &context) { m_context = context; }
    void setResult(const QString &result) { m_result = result; }
    void setApplying(bool applying);
    // A failure of using the result (saving the title, inserting the summary).
    void setError(std::optional<QString> error);

    bool canGenerate() const;
    bool canUseResult() const;
    void generate();
    void cancel();

    Kind kind() const { return m_kind; }
    const std::optional<std::string> &requestId() const { return m_requestId; }
    bool drafting() const { return m_requestId.has_value(); }
    const QString &result() const { return m_result; }
    bool hasResult() const { return m_hasResult; }
    const std::optional<QString> &error() const { return m_error; }
    // The message line: the error, else the context's limit when exceeded.
    std::optional<QString> message() const;
    // The text "use" takes: the result trimmed.
    QString usedText() const { return m_result.trimmed(); }

signals:
    void changed();

private:
    static QCoro::Task<> run(QPointer<DraftTextFlow> self, Draft draft, std::string id, Kind kind, QString context);

    Draft m_draft;
    Withdraw m_withdraw;
    NewId m_newId;
    Kind m_kind = Kind::title;
    QString m_context;
    QString m_result;
    bool m_hasResult = false;
    bool m_applying = false;
    std::optional<std::string> m_requestId;
    std::optional<QString> m_error;
};

} // namespace quillmere::task
