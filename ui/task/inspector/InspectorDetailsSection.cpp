#include "ui/task/inspector/InspectorDetailsSection.h"

#include "ui/sheets/SheetOverlay.h"
#include "ui/task/details/DesktopTaskFiles.h"
#include "ui/task/details/TaskDetails.h"
#include "ui/task/details/TaskEditFields.h"
#include "ui/task/details/TitleField.h"
#include "ui/task/details/logic/TaskEditSession.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

namespace {

constexpr int kSpacing = 17;
constexpr QSize kPopover{346, 620};

} // namespace

InspectorDetailsSection::InspectorDetailsSection(WorkspaceModel &model, WorkItem task, platform::FileRevealer *revealer,
                                                 QWidget *parent)
    : QWidget(parent), m_model(model), m_task(std::move(task)), m_revealer(revealer),
      m_files(new DesktopTaskFiles(m_model, m_task.id, false, this)),
      m_button(new QPushButton(QStringLiteral("Task details"), this))
{
    m_files->setPreviewDesktop({.revealer = m_revealer, .open = {}});
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(m_files);
    m_button->setObjectName(QStringLiteral("taskInspectorDetails"));
    m_button->setAccessibleName(m_button->text());
    // Tinted by the theme the button is drawn in (see the plan section).
    theme::setButtonSymbol(m_button, QStringLiteral("slider.horizontal.3"));
    connect(m_button, &QPushButton::clicked, this, &InspectorDetailsSection::openDetails);
    column->addWidget(m_button, 0, Qt::AlignLeft);
}

InspectorDetailsSection::~InspectorDetailsSection()
{
    // The popover lives in the window, not in the section.
    closeDetails();
}

void InspectorDetailsSection::setTask(const WorkItem &task)
{
    m_task = task;
    if (m_panel)
        m_panel->setItem(m_task);
}

void InspectorDetailsSection::openDetails()
{
    if (m_popover) {
        m_popover->raise();
        m_panel->fields()->titleField()->setFocus(Qt::PopupFocusReason);
        return;
    }
    // The full details are an editor with sheets of their own (plan, files,
    // trash): the popover is a panel inside the window rather than a popup
    // window, so those sheets cover the window and a click in them does not
    // tear the editor away mid-edit.
    QWidget *frame = window();
    auto *popover = new QFrame(frame);
    popover->setObjectName(QStringLiteral("taskInspectorDetailsPopover"));
    popover->setAccessibleName(QStringLiteral("Task details"));
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(1, 1, 1, 1);
    m_panel = new TaskDetails(m_model, m_task, popover);
    m_panel->files()->setPreviewDesktop({.revealer = m_revealer, .open = {}});
    layout->addWidget(m_panel);
    m_popover = popover;

    // Beside the button on its leading side, kept inside the window.
    constexpr int kMargin = 8;
    const QRect button(m_button->mapTo(frame, QPoint(0, 0)), m_button->size());
    const int height = std::min(kPopover.height(), frame->height() - 2 * kMargin);
    int x = button.left() - kPopover.width() - kMargin;
    if (x < kMargin)
        x = std::min(button.right() + kMargin, frame->width() - kPopover.width() - kMargin);
    const int y =
        std::clamp(button.center().y() - height / 2, kMargin, std::max(kMargin, frame->height() - height - kMargin));
    popover->setGeometry(std::max(0, x), y, kPopover.width(), height);
    popover->show();
    popover->raise();
    qApp->installEventFilter(this);
    m_panel->fields()->titleField()->setFocus(Qt::PopupFocusReason);
}

TaskDetails *InspectorDetailsSection::detailsPanel() const
{
    return m_panel;
}

bool InspectorDetailsSection::closeDetails()
{
    if (!m_popover)
        return false;
    qApp->removeEventFilter(this);
    // The panel may be in its own click handler (its close button): its
    // edits go out now and the widgets once that handler has returned.
    if (m_panel)
        m_panel->editor().leave();
    QWidget *popover = m_popover;
    m_popover = nullptr;
    m_panel = nullptr;
    popover->hide();
    popover->deleteLater();
    if (isVisible())
        m_button->setFocus(Qt::OtherFocusReason);
    return true;
}

void InspectorDetailsSection::hideEvent(QHideEvent *event)
{
    // Another tab of the work pane, or the pane closed: the popover goes
    // with the inspector it came from. A minimised window keeps it.
    if (!event->spontaneous())
        closeDetails();
    QWidget::hideEvent(event);
}

bool InspectorDetailsSection::eventFilter(QObject *watched, QEvent *event)
{
    // A press elsewhere in the window puts the popover away, as a popover
    // goes; presses in a sheet (one the details opened) do not.
    if (event->type() == QEvent::MouseButtonPress && m_popover && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        const bool inside = m_popover == target || m_popover->isAncestorOf(target);
        bool inSheet = false;
        for (QWidget *w = target; w && !inSheet; w = w->parentWidget())
            inSheet = qobject_cast<sheets::SheetOverlay *>(w) != nullptr;
        if (!inside && !inSheet && target->window() == m_popover->window() && target != m_button)
            closeDetails();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere::task

#include "moc_InspectorDetailsSection.cpp"
