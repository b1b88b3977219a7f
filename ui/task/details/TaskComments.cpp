#include "ui/task/details/TaskComments.h"

#include "model/WorkspaceModel.h"
#include "pairwell/taskviews/TaskRevisionRequestCopy.h"
#include "ui/task/details/CommentCard.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/task/details/TaskActivitySection.h"
#include "ui/task/details/logic/RevisionRequests.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

namespace FilePurpose = quillmere::theme::FilePurpose;

namespace quillmere::task {

using namespace theme;
using namespace details;
namespace RR = details::RevisionRequests;
namespace Copy = pairwell::TaskRevisionRequestCopy;

namespace {

QPushButton *linkButton(const QString &title, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(textFont(TextStyle::caption));
    return button;
}

QString text(const char *s)
{
    return QString::fromUtf8(s);
}

// Reads and prepares the chosen files off the GUI thread; the first failure
// ends the whole batch.
std::vector<DraftImage> prepareBatch(const QStringList &paths)
{
    std::vector<DraftImage> prepared;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.exists() && info.size() > RR::kMaxChosenFileBytes)
            throw ServiceFailure(error_code::image, RR::kFileTooLarge, false, std::nullopt);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ServiceFailure(error_code::image, file.errorString().toStdString(), false, std::nullopt);
        prepared.push_back(RR::prepareImage(file.readAll(), info.fileName().toStdString()));
    }
    return prepared;
}

} // namespace

TaskComments::TaskComments(WorkspaceModel &model, WorkItem item, QWidget *parent)
    : QWidget(parent), m_model(model), m_item(std::move(item)), m_draft([this](bool dirty) { emit dirtyChanged(dirty); })
{
    setObjectName(QStringLiteral("taskComments"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    auto *header = new QHBoxLayout;
    header->addWidget(new RoleLabel(text(Copy::heading), TextStyle::headline, RoleLabel::Role::text, this));
    header->addStretch(1);
    m_check = linkButton(QStringLiteral("Check now"), this);
    header->addWidget(m_check);
    column->addLayout(header);
    connect(m_check, &QPushButton::clicked, this, &TaskComments::checkNow);

    m_empty =
        new RoleLabel(QStringLiteral("No revision requests yet."), TextStyle::caption, RoleLabel::Role::muted, this);
    column->addWidget(m_empty);
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(9);
    column->addLayout(m_cards);

    m_composer = new QWidget(this);
    auto *composer = new QVBoxLayout(m_composer);
    composer->setContentsMargins(0, 0, 0, 0);
    composer->setSpacing(9);
    m_field = new QPlainTextEdit(m_composer);
    m_field->setPlaceholderText(text(Copy::example));
    m_field->setAccessibleName(text(Copy::field));
    m_field->setAccessibleDescription(text(Copy::example));
    m_field->setFixedHeight(68);
    m_field->setTabChangesFocus(true);
    composer->addWidget(m_field);
    m_thumbnails = new QHBoxLayout;
    composer->addLayout(m_thumbnails);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(5);
    m_attach = new IconButton(QStringLiteral("paperclip"), QStringLiteral("Attach screenshots"), m_composer);
    m_paste = new IconButton(QStringLiteral("clipboard"), QStringLiteral("Paste screenshot"), m_composer);
    m_discard = linkButton(QStringLiteral("Cancel"), m_composer);
    m_send = new QPushButton(text(Copy::send), m_composer);
    actions->addWidget(m_attach);
    actions->addWidget(m_paste);
    actions->addWidget(m_discard);
    actions->addStretch(1);
    actions->addWidget(m_send);
    composer->addLayout(actions);
    column->addWidget(m_composer);
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        m_draft.setText(m_field->toPlainText().toStdString());
        refresh();
    });
    connect(m_attach, &IconButton::clicked, this, &TaskComments::attach);
    connect(m_paste, &IconButton::clicked, this, &TaskComments::paste);
    connect(m_discard, &QPushButton::clicked, this, &TaskComments::closeComposer);
    connect(m_send, &QPushButton::clicked, this, &TaskComments::post);

    m_add = new QPushButton(text(Copy::add), this);
    setButtonSymbol(m_add, QStringLiteral("plus"));
    column->addWidget(m_add, 0, Qt::AlignLeft);
    connect(m_add, &QPushButton::clicked, this, &TaskComments::openComposer);
    m_hint = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this);
    column->addWidget(m_hint);
    m_feedback = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this);
    m_feedback->setObjectName(QStringLiteral("commentFeedback"));
    m_feedback->hide();
    column->addWidget(m_feedback);

    connect(&model.store(), &WorkspaceStore::workspaceChanged, this, [this] {
        const auto revision = m_model.store().workspace() ? std::optional(m_model.store().workspace()->revision) : std::nullopt;
        if (revision != m_loadedRevision) {
            m_loadedRevision = revision;
            load();
        }
        refresh();
    });
    m_loadedRevision = model.store().workspace() ? std::optional(model.store().workspace()->revision) : std::nullopt;
    load();
    refresh();
}

void TaskComments::setItem(WorkItem item)
{
    m_item = std::move(item);
    refresh();
}

QString TaskComments::feedback() const
{
    return m_feedback->isVisible() ? m_feedback->text() : QString();
}

void TaskComments::setFeedback(const QString &message)
{
    m_feedback->setText(message);
    m_feedback->show();
}

QCoro::Task<> TaskComments::load()
{
    // A newer load makes the older one's reply stale: it is dropped.
    const std::uint64_t generation = ++m_loadGeneration;
    QPointer<TaskComments> self(this);
    WorkspaceModel *model = &m_model;
    auto request = ops::listTaskComments(m_item.id);
    try {
        CommentsResponse reply = co_await model->send(std::move(request));
        if (!self || self->m_loadGeneration != generation)
            co_return;
        self->m_comments = RR::ownRequests(reply.comments);
        self->showCards();
        emit self->loaded();
    } catch (...) {
        if (self && self->m_loadGeneration == generation)
            self->setFeedback(QString::fromStdString(describeFailure(std::current_exception())));
    }
}

void TaskComments::refresh()
{
    const auto delivery = RR::delivery(m_item, m_model.store().workspace() ? &*m_model.store().workspace() : nullptr);
    m_check->setVisible(delivery.live);
    m_hint->setText(delivery.live
                        ? QStringLiteral("Quillmere sends requests to the assigned agent at its next five-minute check.")
                        : QStringLiteral("Requests stay with this task for the next agent run."));
    m_empty->setVisible(m_comments.empty());
    m_composer->setVisible(m_composing);
    m_add->setVisible(!m_composing);
    const bool full = m_draft.images().size() >= std::size_t(RR::kMaxScreenshots);
    m_attach->setEnabled(!full);
    m_paste->setEnabled(!full);
    m_discard->setText(m_draft.hasDraft() ? QStringLiteral("Discard") : QStringLiteral("Cancel"));
    m_send->setText(m_draft.posting() ? QStringLiteral("Sending…") : text(Copy::send));
    m_send->setEnabled(m_draft.canSend());
    // Nothing in the panel reacts while a send is out.
    setEnabled(!m_draft.posting());
}

// Cards are kept by comment id and only told what changed: a thumbnail keeps
// its picture and a button its focus across the workspace's changes.
void TaskComments::showCards()
{
    std::vector<CommentCard *> earlier = std::move(m_cardViews);
    m_cardViews.clear();
    for (const WorkComment &comment : m_comments) {
        const auto found = std::find_if(earlier.begin(), earlier.end(), [&](const CommentCard *shown) {
            return shown && shown->comment().id == comment.id;
        });
        CommentCard *shown = found != earlier.end() ? std::exchange(*found, nullptr) : nullptr;
        if (shown)
            shown->setComment(comment);
        else
            shown = card(comment);
        m_cardViews.push_back(shown);
    }
    for (CommentCard *gone : earlier)
        delete gone;
    for (int i = 0; i < int(m_cardViews.size()); ++i) {
        CommentCard *shown = m_cardViews[std::size_t(i)];
        if (m_cards->indexOf(shown) == i)
            continue;
        m_cards->removeWidget(shown);
        m_cards->insertWidget(i, shown);
    }
    refresh();
}

CommentCard *TaskComments::card(const WorkComment &comment)
{
    auto *card = new CommentCard(m_model, comment, this);
    connect(card, &CommentCard::activityRequested, this, &TaskComments::openActivity);
    connect(card, &CommentCard::retryRequested, this, &TaskComments::retry);
    connect(card, &CommentCard::imageOpened, this, [this](const DraftImage &image) {
        TaskActivityPanel::showImage(m_model, image, this, QStringLiteral("Done"));
    });
    return card;
}

void TaskComments::openActivity(const std::string &commentId)
{
    auto *sheet = new PanelSheet(m_model, 600, 0, 0);
    auto *panel = new TaskActivityPanel(m_model, m_item.id, commentId, sheet);
    sheet->content()->addWidget(panel, 1);
    connect(panel, &TaskActivityPanel::closeRequested, sheet, &PanelSheet::putAway);
    sheet->present(this);
}

void TaskComments::openComposer()
{
    m_composing = true;
    refresh();
    m_field->setFocus();
}

void TaskComments::closeComposer()
{
    m_composing = false;
    m_field->clearFocus();
    m_draft.close();
    {
        const QSignalBlocker quiet(m_field);
        m_field->clear();
    }
    rebuildThumbnails();
    refresh();
}

void TaskComments::post()
{
    const auto delivery = RR::delivery(m_item, m_model.store().workspace() ? &*m_model.store().workspace() : nullptr);
    std::optional<ops::Mutate> request = m_draft.beginPost(m_item.id, delivery.notify);
    if (!request)
        return;
    refresh();
    [](QPointer<TaskComments> self, WorkspaceModel *model, ops::Mutate request, bool savedForCheck) -> QCoro::Task<> {
        try {
            co_await model->send(std::move(request));
        } catch (...) {
            if (!self)
                co_return;
            self->setFeedback(QString::fromStdString(describeFailure(std::current_exception())));
            self->m_draft.postFailed();
            self->refresh();
            co_return;
        }
        if (!self)
            co_return;
        self->closeComposer();
        self->setFeedback(savedForCheck ? QStringLiteral("Revision request saved for the next agent check.")
                                        : QStringLiteral("Revision request saved for the next agent run."));
        // The panel stays inert until the list shows the request just sent.
        co_await self->load();
        if (!self)
            co_return;
        self->m_draft.postSucceeded();
        self->refresh();
    }(QPointer<TaskComments>(this), &m_model, std::move(*request), delivery.savedForCheck);
}

void TaskComments::paste()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QByteArray bytes;
    if (data && data->hasFormat(QStringLiteral("image/png")))
        bytes = data->data(QStringLiteral("image/png"));
    else if (data && data->hasFormat(QStringLiteral("image/tiff")))
        bytes = data->data(QStringLiteral("image/tiff"));
    else if (data && data->hasImage()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        qvariant_cast<QImage>(data->imageData()).save(&buffer, "PNG");
    }
    try {
        if (bytes.isEmpty())
            throw ServiceFailure(error_code::image, RR::kNothingToPaste, false, std::nullopt);
        m_draft.addImages({RR::prepareImage(bytes, "Clipboard screenshot.png")});
        rebuildThumbnails();
    } catch (const ServiceFailure &failure) {
        setFeedback(QString::fromStdString(failure.message));
    }
    refresh();
}

void TaskComments::attach()
{
    auto *dialog = fileDialog(window(), QStringLiteral("Attach screenshots to your revision request"),
                              FilePurpose::screenshots);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("Screenshots (*.png *.jpg *.jpeg *.webp)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::filesSelected, this, &TaskComments::attachFiles);
    dialog->open();
}

void TaskComments::attachFiles(const QStringList &paths)
{
    if (paths.size() > RR::kMaxScreenshots - int(m_draft.images().size())) {
        m_model.show(ServiceFailure(error_code::image, RR::kTooMany, false, std::nullopt));
        return;
    }
    QPointer<TaskComments> self(this);
    m_model.perform([self, paths]() -> QCoro::Task<> {
        QFuture<std::vector<DraftImage>> work = QtConcurrent::run(prepareBatch, paths);
        std::vector<DraftImage> prepared = co_await work;
        if (self)
            self->addPrepared(std::move(prepared));
    });
}

void TaskComments::addPrepared(std::vector<DraftImage> images)
{
    if (images.size() > std::size_t(RR::kMaxScreenshots) - m_draft.images().size())
        return;
    m_draft.addImages(std::move(images));
    rebuildThumbnails();
    refresh();
}

void TaskComments::rebuildThumbnails()
{
    while (QLayoutItem *item = m_thumbnails->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const DraftImage &image : m_draft.images()) {
        auto *cell = new QWidget(m_composer);
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        QPixmap picture;
        const auto bytes = image.bytes();
        if (bytes && picture.loadFromData(bytes->data(), uint(bytes->size()))) {
            auto *thumb = new QLabel(cell);
            thumb->setPixmap(picture.scaled(QSize(63, 43), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            thumb->setAccessibleName(QString::fromStdString(image.name));
            column->addWidget(thumb, 0, Qt::AlignCenter);
        }
        auto *remove = linkButton(QStringLiteral("Remove"), cell);
        remove->setAccessibleDescription(QString::fromStdString(image.name));
        column->addWidget(remove, 0, Qt::AlignCenter);
        const pairwell::Uuid id = image.id;
        connect(remove, &QPushButton::clicked, this, [this, id] {
            m_draft.removeImage(id);
            rebuildThumbnails();
            refresh();
        });
        m_thumbnails->addWidget(cell);
    }
    m_thumbnails->addStretch(1);
}

void TaskComments::checkNow()
{
    QPointer<TaskComments> self(this);
    WorkspaceModel *model = &m_model;
    m_model.perform([self, model]() -> QCoro::Task<> {
        auto request = ops::checkTaskComments();
        CommentCheck check = co_await model->send(std::move(request));
        if (!self)
            co_return;
        self->setFeedback(check.queued == 0 ? QStringLiteral("No pending revision requests.")
                                            : QStringLiteral("Revision requests queued."));
        co_await self->load();
    });
}

void TaskComments::retry(const std::string &commentId)
{
    QPointer<TaskComments> self(this);
    WorkspaceModel *model = &m_model;
    m_model.perform([self, model, commentId]() -> QCoro::Task<> {
        auto request = ops::retryTaskComment(commentId);
        co_await model->send(std::move(request));
        if (self)
            co_await self->load();
    });
}

} // namespace quillmere::task

#include "moc_TaskComments.cpp"
