#include "service/records/WorkspaceSearchResults.h"
#include "workspace-service/Boards.h"
#include "workspace-service/CommentRows.h"
#include "workspace-service/OperationHandlers.h"
#include "workspace-service/Tasks.h"

#include <QString>
#include <QStringList>

#include <unordered_map>

namespace quillmere::workspace::ops {

namespace {

constexpr std::size_t kMaxHits = 40;

QString folded(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toCaseFolded();
}

// A short piece of `text` around its first match of `word`, on one line.
std::string excerpt(const QString &original, const QString &foldedText, const QString &word)
{
    const qsizetype at = foldedText.indexOf(word);
    if (at < 0)
        return {};
    const qsizetype from = std::max<qsizetype>(0, at - 60);
    const qsizetype to = std::min<qsizetype>(original.size(), at + word.size() + 120);
    QString piece = original.mid(from, to - from).simplified();
    if (from > 0)
        piece.prepend(QStringLiteral("…"));
    if (to < original.size())
        piece.append(QStringLiteral("…"));
    return piece.toStdString();
}

bool containsAll(const QStringList &fields, const QStringList &words)
{
    for (const QString &w : words) {
        bool found = false;
        for (const QString &f : fields)
            if (f.contains(w)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

struct TaskInfo
{
    std::string key, title, project;
    std::optional<std::string> archivedAt;
};

Value hit(std::string id, const char *kind, const std::string &taskId, const TaskInfo &t, std::string excerptText,
          const std::string &savedAt)
{
    return encode(WorkspaceSearchHit{.id = std::move(id),
                                     .kind = kind,
                                     .taskId = taskId,
                                     .taskKey = t.key,
                                     .taskTitle = t.title,
                                     .project = t.project,
                                     .archivedAt = t.archivedAt,
                                     .title = "",
                                     .excerpt = std::move(excerptText),
                                     .savedAt = savedAt});
}

} // namespace

Value workspaceFind(Ctx &ctx, const Input &in)
{
    const std::string query = trimmed(in.text("query"));
    if (query.empty())
        invalid("Type something to search for.");
    if (utf16Length(query) > 120)
        invalid("Enter up to 120 characters.");
    const QStringList words = folded(query).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString whole = folded(query);

    Value titleHits = Value::array(), otherHits = Value::array(), comments = Value::array();
    bool more = false;
    std::unordered_map<std::string, std::string> projects;
    auto &b = sql::select<BoardRow>(ctx.db);
    b.bind();
    while (b.step()) {
        BoardRow board = sql::read<BoardRow>(b);
        projects.emplace(std::move(board.id), std::move(board.name));
    }
    std::unordered_map<std::string, TaskInfo> infos;
    auto &q = sql::select<TaskRow, "WHERE deleted = 0 ORDER BY updated_at DESC, id">(ctx.db);
    q.bind();
    while (q.step()) {
        const TaskRow task = sql::read<TaskRow>(q);
        const auto project = projects.find(task.boardId);
        if (project == projects.end())
            continue;
        const std::string &id = task.id;
        TaskInfo info{.key = task.taskKey.value_or(""),
                      .title = task.title,
                      .project = project->second,
                      .archivedAt = task.archivedAt};
        const QString title = folded(info.title), key = folded(info.key);
        const QString notes = QString::fromStdString(task.notes), dod = QString::fromStdString(task.definitionOfDone),
                      plan = QString::fromStdString(task.planMarkdown.value_or(""));
        const QStringList fields{title, key, notes.toCaseFolded(), dod.toCaseFolded(), plan.toCaseFolded()};
        if (containsAll(fields, words)) {
            std::string text;
            if (!title.contains(words.front()) && !key.contains(words.front()))
                for (int i = 2; i < 5 && text.empty(); ++i)
                    text = excerpt(i == 2 ? notes : i == 3 ? dod : plan, fields[i], words.front());
            const bool strong = title.contains(whole) || key.contains(whole);
            Value &bucket = strong ? titleHits : otherHits;
            if (titleHits.size() + otherHits.size() < kMaxHits)
                bucket.push_back(hit(id, "task", id, info, std::move(text), task.updatedAt));
            else
                more = true;
        }
        infos.emplace(id, std::move(info));
    }
    auto &c = sql::select<CommentRow, "WHERE delivery <> 'withdrawn' ORDER BY created_at DESC, id">(ctx.db);
    c.bind();
    while (c.step()) {
        const CommentRow comment = sql::read<CommentRow>(c);
        const auto info = infos.find(comment.taskId);
        if (info == infos.end())
            continue;
        const QString text = QString::fromStdString(comment.text);
        const QString foldedText = text.toCaseFolded();
        if (!containsAll({foldedText}, words))
            continue;
        if (comments.size() < kMaxHits)
            comments.push_back(hit(comment.id, "comment", comment.taskId, info->second,
                                   excerpt(text, foldedText, words.front()), comment.createdAt));
        else
            more = true;
    }
    for (auto &h : otherHits)
        titleHits.push_back(std::move(h));
    return Value{{"tasks", std::move(titleHits)}, {"conversation", std::move(comments)}, {"more", more}};
}

} // namespace quillmere::workspace::ops
