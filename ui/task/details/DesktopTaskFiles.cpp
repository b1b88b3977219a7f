#include "ui/task/details/DesktopTaskFiles.h"

#include "model/WorkspaceModel.h"
#include "service/BuildInfo.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/task/details/preview/AttachmentPreview.h"
#include "ui/task/details/preview/AttachmentPreviewSheet.h"
#include "ui/task/TaskControls.h"
#include "ui/task/logic/TaskFileImport.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/ElidedLabel.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace FilePurpose = quillmere::theme::FilePurpose;

namespace quillmere::task {

using namespace theme;

namespace {

// A file of the list: its symbol, its name on one line shortened in the
// middle (the extension stays readable), and its size, muted.
class TaskFileButton : public QPushButton
{
public:
    TaskFileButton(const pairwell::TaskFile &file, bool opening, QWidget *parent) : QPushButton(parent)
    {
        setGlassAction(this, GlassAction{.prominent = false,
                                         .height = 28,
                                         .cornerRadius = 8,
                                         .usesAccentOutline = false,
                                         .destructive = false});
        const QString name = shownText(file.name);
        const QString size = task::fileSizeLabel(file.byteCount);
        setObjectName(QStringLiteral("taskFile-") + QString::fromStdString(file.name));
        setAccessibleName(name + QStringLiteral(", ") + size);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        auto *symbol = new SymbolView(opening ? QStringLiteral("arrow.down.circle") : QStringLiteral("doc"),
                                      RoleLabel::Role::text, 12, this);
        symbol->setObjectName(QStringLiteral("taskFileSymbol"));
        row->addWidget(symbol);
        auto *title = new ElidedLabel(RoleLabel::Role::text, TextStyle::callout, Qt::ElideMiddle, this);
        title->setObjectName(QStringLiteral("taskFileName"));
        title->setFullText(name);
        row->addWidget(title, 1);
        auto *bytes = new RoleLabel(size, TextStyle::caption, RoleLabel::Role::muted, this);
        bytes->setObjectName(QStringLiteral("taskFileSize"));
        bytes->setWordWrap(false);
        row->addWidget(bytes);
        for (QWidget *part : {static_cast<QWidget *>(symbol), static_cast<QWidget *>(title),
                              static_cast<QWidget *>(bytes)})
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

} // namespace

DesktopTaskFiles::DesktopTaskFiles(WorkspaceModel &model, std::string taskId, bool closable, QWidget *parent)
    : QWidget(parent), m_model(model), m_taskId(std::move(taskId)), m_closable(closable)
{
    setObjectName(QStringLiteral("taskFiles"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    QPushButton *close = nullptr;
    if (closable) {
        close = new QPushButton(QStringLiteral("Close"), this);
        connect(close, &QPushButton::clicked, this, &DesktopTaskFiles::closeRequested);
    }
    column->addWidget(new sheets::SheetTitle(
        QStringLiteral("Files"),
        {.style = TextStyle::headline, .caption = {}, .close = close}, this));
    auto *rows = new QWidget(this);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    if (closable) {
        auto *scroll = new ThemedScrollView(Qt::Vertical, this);
        scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
        scroll->setWidgetResizable(true);
        scroll->setWidget(rows);
        scroll->setObjectName(QStringLiteral("taskFilesScroll"));
        column->addWidget(scroll);
        m_scroll = scroll;
    } else {
        column->addWidget(rows);
    }
    m_add = new QPushButton(QStringLiteral("Add file…"), this);
    m_add->setObjectName(QStringLiteral("addTaskFile"));
    setButtonSymbol(m_add, QStringLiteral("paperclip"));
    column->addWidget(m_add, 0, Qt::AlignLeft);
    m_error = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this);
    m_error->hide();
    column->addWidget(m_error);
    connect(m_add, &QPushButton::clicked, this, [this] {
        auto *dialog = fileDialog(window(), QString(), FilePurpose::taskFiles);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, &DesktopTaskFiles::attach);
        dialog->open();
    });
    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, [this] {
        const auto revision = m_model.store().workspace() ? std::optional(m_model.store().workspace()->revision) : std::nullopt;
        if (revision != m_revision) {
            m_revision = revision;
            load();
        }
    });
    m_revision = model.store().workspace() ? std::optional(model.store().workspace()->revision) : std::nullopt;
    load();
    rebuild();
}

QString DesktopTaskFiles::error() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

void DesktopTaskFiles::setError(const std::optional<std::string> &error)
{
    m_error->setVisible(error.has_value());
    m_error->setText(shownText(error.value_or("")));
}

void DesktopTaskFiles::load()
{
    // A newer revision replaces the load: the older reply, or its failure, is dropped.
    const std::uint64_t generation = ++m_generation;
    [](QPointer<DesktopTaskFiles> self, WorkspaceModel *model, std::string taskId,
       std::uint64_t generation) -> QCoro::Task<> {
        try {
            auto request = ops::listTaskFiles(taskId);
            TaskFileList list = co_await model->send(std::move(request));
            if (!self || self->m_generation != generation)
                co_return;
            self->m_attachments = std::move(list.attachments);
            self->rebuild();
            emit self->listed();
        } catch (...) {
            if (self && self->m_generation == generation)
                self->setError(describeFailure(std::current_exception()));
        }
    }(QPointer<DesktopTaskFiles>(this), &m_model, m_taskId, generation);
}

void DesktopTaskFiles::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const pairwell::TaskFile &file : m_attachments) {
        auto *row = new TaskFileButton(file, m_opening == file.id, this);
        row->setEnabled(!m_opening);
        connect(row, &QPushButton::clicked, this, [this, file] { open(file); });
        m_rows->addWidget(row);
    }
    if (m_scroll) {
        if (m_attachments.size() > 7)
            m_scroll->setFixedHeight(224);
        else
            m_scroll->setFixedHeight(m_rows->parentWidget()->sizeHint().height());
    }
    m_add->setText(m_adding ? QStringLiteral("Attaching…") : QStringLiteral("Add file…"));
    m_add->setEnabled(!m_adding);
}

void DesktopTaskFiles::attach(QString path)
{
    m_adding = true;
    setError(std::nullopt);
    rebuild();
    [](QPointer<DesktopTaskFiles> self, WorkspaceModel *model, std::string taskId, QString path) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            pairwell::TaskFilePayload payload = co_await task::importTaskFile(path.toStdString(), quillmere::taskVideoEnabled());
            auto request = ops::attachTaskFile(taskId, payload.name, payload.contentType,
                                               pairwell::json::base64Encode(payload.bytes));
            TaskFileAttached attached = co_await model->send(std::move(request));
            if (self && std::find(self->m_attachments.begin(), self->m_attachments.end(), attached.attachment) ==
                            self->m_attachments.end())
                self->m_attachments.push_back(attached.attachment);
        } catch (...) {
            failure = describeFailure(std::current_exception());
        }
        if (!self)
            co_return;
        self->m_adding = false;
        self->setError(failure);
        self->rebuild();
    }(QPointer<DesktopTaskFiles>(this), &m_model, m_taskId, std::move(path));
}

void DesktopTaskFiles::open(const pairwell::TaskFile &file)
{
    m_opening = file.id;
    setError(std::nullopt);
    rebuild();
    [](QPointer<DesktopTaskFiles> self, WorkspaceModel *model, std::string taskId,
       pairwell::TaskFile file) -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            auto request = ops::readTaskFile(taskId, file.id);
            TaskFileContents contents = co_await model->send(std::move(request));
            QByteArray bytes(reinterpret_cast<const char *>(contents.bytes.data()), qsizetype(contents.bytes.size()));
            details::AttachmentPreview preview =
                co_await details::AttachmentPreview::load(file, std::move(bytes), task::taskFilesCacheFolder());
            if (self)
                emit self->previewShown(attachmentPreviewSheet(*model, preview, self->m_previewDesktop, self));
        } catch (...) {
            failure = describeFailure(std::current_exception());
        }
        if (!self)
            co_return;
        self->m_opening.reset();
        self->setError(failure);
        self->rebuild();
    }(QPointer<DesktopTaskFiles>(this), &m_model, m_taskId, file);
}

QWidget *attachmentPreviewSheet(WorkspaceModel &model, const details::AttachmentPreview &preview,
                                AttachmentPreviewSheet::Desktop desktop, QWidget *from)
{
    auto *sheet = new AttachmentPreviewSheet(model, preview, std::move(desktop));
    sheet->present(from);
    return sheet;
}

} // namespace quillmere::task

#include "moc_DesktopTaskFiles.cpp"
