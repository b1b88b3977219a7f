#include "ui/settings/logic/BackupSectionState.h"

#include "model/WorkspaceModel.h"
#include "service/ops/Operations.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPointer>

namespace quillmere::settings {

namespace {

// "SQLite format 3" and its NUL.
constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

} // namespace

QString backupFileName(const QDateTime &moment)
{
    const QDate day = moment.toLocalTime().date();
    return QStringLiteral("Quillmere-%1.json").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

bool legacyWorkspaceAvailable(const QString &profile)
{
    const QString parent = QFileInfo(QDir::cleanPath(profile)).absolutePath();
    QFile file(parent + QStringLiteral("/Quillmere Prototype/quillmere.sqlite"));
    // A folder opens on Linux and then fails to read, which counts as absent.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(sizeof kSqliteHeader);
    return head.size() == qsizetype(sizeof kSqliteHeader) &&
           std::equal(head.begin(), head.end(), std::begin(kSqliteHeader));
}

BackupSectionState::BackupSectionState(WorkspaceModel &model, BackupPanels panels, QObject *parent)
    : ActionState(parent), m_model(model), m_panels(std::move(panels))
{
}

void BackupSectionState::run(std::function<QCoro::Task<>()> action)
{
    assign(m_note, std::optional<std::string>{});
    runAction(std::move(action));
}

bool BackupSectionState::refuseWhileDirty(const char *error)
{
    if (!m_model.window().draftDirty())
        return false;
    m_model.window().setBanner(kUnsavedBanner);
    setError(std::string(error));
    return true;
}

void BackupSectionState::exportBackup()
{
    run([this] { return exportAction(); });
}

void BackupSectionState::importBackup()
{
    if (refuseWhileDirty("Save or discard your task changes before restoring."))
        return;
    run([this] { return importAction(); });
}

void BackupSectionState::copyLegacyWorkspace()
{
    if (refuseWhileDirty("Save or discard your task changes before importing."))
        return;
    run([this] { return copyAction(); });
}

QCoro::Task<> BackupSectionState::exportAction()
{
    QPointer<BackupSectionState> self(this);
    const QString title = QStringLiteral("Export Quillmere Backup");
    const QString name = backupFileName(QDateTime::currentDateTime());
    const std::optional<QString> path = co_await m_panels.saveFile(title, name);
    if (!self || !path)
        co_return;
    WorkspaceModel *model = &m_model;
    // A failed refresh after the service wrote the file still counts as
    // saved: the model reports it through its connection state.
    const PathResponse reply = co_await model->send(ops::createBackup(path->toStdString()));
    if (self)
        self->assign(self->m_note, std::optional<std::string>("Backup saved: " + reply.path));
}

QCoro::Task<> BackupSectionState::importAction()
{
    QPointer<BackupSectionState> self(this);
    const QString title = QStringLiteral("Import / Restore Quillmere Backup");
    const QStringList filters{QStringLiteral("Quillmere backups (*.json *.quillmere *.sqlite)"),
                              QStringLiteral("JSON (*.json)"), QStringLiteral("Quillmere (*.quillmere)"),
                              QStringLiteral("SQLite (*.sqlite)")};
    const std::optional<QString> path = co_await m_panels.openFile(title, filters);
    if (!self || !path)
        co_return;
    WorkspaceModel *model = &m_model;
    std::string action = "restore_backup";
    std::optional<std::string> file = path->toStdString();
    co_await model->preview(std::move(action), std::move(file));
}

QCoro::Task<> BackupSectionState::copyAction()
{
    WorkspaceModel *model = &m_model;
    const Preview preview = co_await model->send(ops::previewLegacyImport());
    model->window().setSheet(WorkspaceSheet{.value = WorkspaceSheet::PreviewSheet{.preview = preview}});
}

} // namespace quillmere::settings

#include "moc_BackupSectionState.cpp"
