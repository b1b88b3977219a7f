#pragma once

#include "service/records/AgentTools.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::agenttools {

// The actions a query shows: all of them for a blank query, else those whose
// invocation or description holds the trimmed query, case-folded; the
// catalog's order kept. Names and kinds are not searched.
std::vector<agent_actions::Action> matches(const std::optional<agent_actions::Catalog> &catalog, const QString &query);
// Only exactly "skill" is inserted; every other kind is a command, copied.
bool isSkill(const agent_actions::Action &action);

// The skills-and-commands sheet's state: one load as it opens, the query,
// and what Insert and Copy leave behind. An error, once set, stays for the
// sheet's life.
class AgentActionsFlow : public QObject
{
    Q_OBJECT

public:
    // A null reply is a catalog that never comes.
    using Load = std::function<QCoro::Task<std::optional<agent_actions::Catalog>>()>;
    // Puts text in front of the draft; false when the draft cannot take it.
    using Insert = std::function<bool(const std::string &invocation)>;
    // Puts text on the clipboard.
    using Copy = std::function<void(const QString &text)>;

    enum class Content { error, reading, rows, noActions, noMatches };

    static inline const QString kTooLong = QStringLiteral("The skill reference would make this draft too long.");

    AgentActionsFlow(Load load, Insert insert, Copy copy, QObject *parent = nullptr);

    // Reads the catalog once; the reply of a flow that has gone is dropped.
    void load();
    void setQuery(const QString &query);
    // Insert for a skill, Copy for a command. True when the sheet is done
    // (a skill went into the draft).
    bool activate(const agent_actions::Action &action);

    const QString &query() const { return m_query; }
    const std::optional<agent_actions::Catalog> &catalog() const { return m_catalog; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<std::string> &copied() const { return m_copied; }
    std::vector<agent_actions::Action> shown() const { return matches(m_catalog, m_query); }
    Content content() const;

signals:
    void changed();

private:
    static QCoro::Task<> read(QPointer<AgentActionsFlow> self, Load load);

    Load m_load;
    Insert m_insert;
    Copy m_copy;
    bool m_loading = false;
    QString m_query;
    std::optional<agent_actions::Catalog> m_catalog;
    std::optional<QString> m_error;
    std::optional<std::string> m_copied;
};

} // namespace quillmere::agenttools
