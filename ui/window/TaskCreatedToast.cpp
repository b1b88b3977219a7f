#include "ui/window/TaskCreatedToast.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"
#include "ui/window/PageParts.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace icons = quillmere::theme::icons;

namespace quillmere::window {

using namespace theme;

TaskCreatedToast::TaskCreatedToast(WorkspaceModel &model, quillmere::WorkItem task, QWidget *parent)
    : QWidget(parent), m_model(model), m_task(std::move(task)),
      m_open(new QPushButton(QStringLiteral("Open task"), this))
{
    setObjectName(QStringLiteral("taskCreatedToast"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    auto *check = new QLabel(this);
    check->setPixmap(icons::symbolPixmap(QStringLiteral("checkmark.circle.fill"), 15, paletteOf(parent).done(),
                                         devicePixelRatioF()));
    row->addWidget(check);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *heading = new QLabel(QStringLiteral("Task created"), this);
    heading->setFont(textFont(TextStyle::headline));
    QString line = shownText(m_task.title);
    if (m_task.taskKey)
        line = shownText(*m_task.taskKey) + QStringLiteral(" · ") + line;
    const QString detail = shownText(m_model.store().projectName(m_task.boardId)) + QStringLiteral(" · ")
                           + QString::fromUtf8(quillmere::label(m_task.priority));
    texts->addWidget(heading);
    for (const QString &text : {line, detail}) {
        auto *label = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this);
        constexpr int kLineWidth = 250;
        label->setMaximumWidth(kLineWidth);
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, kLineWidth));
        label->setToolTip(shownToolTip(text));
        label->setObjectName(text == line ? QStringLiteral("toastTaskLine") : QStringLiteral("toastDetailLine"));
        texts->addWidget(label);
    }
    row->addLayout(texts);
    row->addWidget(m_open);
    auto *dismiss = new IconButton(QStringLiteral("xmark"), QStringLiteral("Dismiss notification"), this);
    dismiss->setObjectName(QStringLiteral("toastDismiss"));
    row->addWidget(dismiss);

    connect(m_open, &QPushButton::clicked, this, [this] {
        emit opening(isAncestorOf(QApplication::focusWidget()));
        m_model.openCreatedTask(m_task.id);
    });
    connect(dismiss, &QAbstractButton::clicked, this, [this] { m_model.window().setCreatedTask(std::nullopt); });
    // Drags that start on the buttons still swipe the card.
    m_open->installEventFilter(this);
    dismiss->installEventFilter(this);

    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
}

void TaskCreatedToast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    paintSurface(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, palette.panelShade(), palette);
}

void TaskCreatedToast::dragTo(QPoint translation)
{
    if (!m_dragging) {
        if (std::hypot(translation.x(), translation.y()) < kDragStart)
            return;
        m_dragging = true;
        m_home = pos();
    }
    m_drag = translation.x();
    move(m_home.x() + m_drag, m_home.y());
}

void TaskCreatedToast::endDrag(QPoint translation)
{
    const bool wasDragging = m_dragging;
    if (m_dragging)
        move(m_home);
    m_dragging = false;
    m_drag = 0;
    if (!wasDragging || std::abs(translation.x()) <= kDismissDistance)
        return;
    // Only this card's task: a newer creation keeps its own card.
    const auto &created = m_model.window().createdTask();
    if (created && created->id == m_task.id)
        m_model.window().setCreatedTask(std::nullopt);
}

void TaskCreatedToast::mousePressEvent(QMouseEvent *event)
{
    m_pressing = true;
    m_pressed = event->globalPosition().toPoint();
}

void TaskCreatedToast::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressing)
        dragTo(event->globalPosition().toPoint() - m_pressed);
}

void TaskCreatedToast::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressing)
        return;
    m_pressing = false;
    endDrag(event->globalPosition().toPoint() - m_pressed);
}

bool TaskCreatedToast::eventFilter(QObject *watched, QEvent *event)
{
    // Every event of the watched button comes here: it is a mouse event
    // only in the mouse cases.
    const auto mouse = [event] { return static_cast<QMouseEvent *>(event); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pressing = true;
        m_pressed = mouse()->globalPosition().toPoint();
        break;
    case QEvent::MouseMove:
        if (m_pressing)
            dragTo(mouse()->globalPosition().toPoint() - m_pressed);
        // A drag swallows the button's click.
        if (m_dragging)
            static_cast<QAbstractButton *>(watched)->setDown(false);
        break;
    case QEvent::MouseButtonRelease:
        if (m_pressing) {
            m_pressing = false;
            const bool dragged = m_dragging;
            endDrag(mouse()->globalPosition().toPoint() - m_pressed);
            if (dragged)
                return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quillmere::window

#include "moc_TaskCreatedToast.cpp"
