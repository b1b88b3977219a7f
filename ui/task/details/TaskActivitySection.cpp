#include "ui/task/details/TaskActivitySection.h"

#include "model/WorkspaceModel.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/task/TaskActivityView.h"
#include "ui/task/details/PanelSheet.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

struct TaskActivityPanel::Pages
{
    std::string taskId;
    std::optional<std::string> commentId;
    std::optional<pairwell::TaskActivityPage> page;
};

namespace {

QCoro::Task<void> loadPage(WorkspaceModel *model, std::shared_ptr<TaskActivityPanel::Pages> pages,
                           QPointer<TaskActivityView> view, std::optional<std::int64_t> before)
{
    auto request = ops::listTaskActivity(pages->taskId, before, pages->commentId);
    pairwell::TaskActivityPage received = co_await model->send(std::move(request));
    if (before && pages->page)
        pages->page = pages->page->merging(received);
    else
        pages->page = std::move(received);
    if (view)
        view->setPage(pages->page);
}

} // namespace

TaskActivitySection::TaskActivitySection(WorkspaceModel &model, std::string taskId, QWidget *parent)
    : QWidget(parent), m_model(model), m_taskId(std::move(taskId))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new RoleLabel(QStringLiteral("Activity"), TextStyle::headline, RoleLabel::Role::text, this));
    m_button = new QPushButton(QStringLiteral("View activity"), this);
    m_button->setObjectName(QStringLiteral("taskActivity"));
    setButtonSymbol(m_button, QStringLiteral("clock.arrow.circlepath"));
    column->addWidget(m_button, 0, Qt::AlignLeft);
    connect(m_button, &QPushButton::clicked, this, &TaskActivitySection::open);
}

void TaskActivitySection::open()
{
    auto *sheet = new PanelSheet(m_model, 600, 0, 0);
    sheet->setObjectName(QStringLiteral("activitySheet"));
    sheet->setMinimumHeight(650);
    auto *panel = new TaskActivityPanel(m_model, m_taskId, std::nullopt, sheet);
    sheet->content()->addWidget(panel, 1);
    connect(panel, &TaskActivityPanel::closeRequested, sheet, &PanelSheet::putAway);
    sheet->present(this);
}

TaskActivityPanel::TaskActivityPanel(WorkspaceModel &model, std::string taskId, std::optional<std::string> commentId,
                                     QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_pages(std::make_shared<Pages>(Pages{.taskId = std::move(taskId), .commentId = commentId, .page = {}}))
{
    setMinimumSize(600, 650);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    WorkspaceModel *host = &model;
    std::shared_ptr<Pages> pages = m_pages;
    auto view = std::make_shared<QPointer<TaskActivityView>>();
    QPointer<TaskActivityPanel> self(this);
    m_view = new TaskActivityView(
        std::nullopt, false, commentId,
        [host, pages, view](std::optional<std::int64_t> before) { return loadPage(host, pages, *view, before); },
        [self](const pairwell::TaskActivityImage &image) {
            if (self)
                self->openImage(image.id);
        },
        this);
    *view = m_view;
    column->addWidget(m_view, 1);
    m_error = new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::danger, this);
    m_error->hide();
    column->addWidget(m_error);
    connect(m_view, &TaskActivityView::closeRequested, this, &TaskActivityPanel::closeRequested);
}

void TaskActivityPanel::openImage(std::string imageId)
{
    QPointer<TaskActivityPanel> self(this);
    WorkspaceModel *model = &m_model;
    [](QPointer<TaskActivityPanel> self, WorkspaceModel *model, std::string imageId) -> QCoro::Task<> {
        try {
            auto request = ops::readCommentImage(imageId);
            std::optional<DraftImage> image = co_await model->send(std::move(request));
            if (self && image)
                showImage(*model, *image, self, QStringLiteral("Close"));
        } catch (...) {
            if (self) {
                // The message stays, also after a later image opens.
                self->m_error->setText(shownText(describeFailure(std::current_exception())));
                self->m_error->show();
            }
        }
    }(self, model, std::move(imageId));
}

void TaskActivityPanel::showImage(WorkspaceModel &model, const DraftImage &image, QWidget *from,
                                  const QString &doneTitle)
{
    auto *sheet = new PanelSheet(model, 680, 18, 16);
    sheet->setObjectName(QStringLiteral("imageSheet"));
    auto *done = new QPushButton(doneTitle, sheet);
    sheet->content()->addWidget(new sheets::SheetTitle(
        shownText(image.name),
        {.style = TextStyle::headline, .caption = {}, .close = done}, sheet));
    QObject::connect(done, &QPushButton::clicked, sheet, &PanelSheet::putAway);
    const auto bytes = image.bytes();
    QPixmap picture;
    if (bytes && picture.loadFromData(bytes->data(), uint(bytes->size()))) {
        auto *label = new QLabel(sheet);
        label->setPixmap(picture.scaled(QSize(644, 520), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        label->setAccessibleName(QString::fromStdString(image.name));
        sheet->content()->addWidget(label, 0, Qt::AlignCenter);
    }
    sheet->present(from);
}

} // namespace quillmere::task

#include "moc_TaskActivitySection.cpp"
