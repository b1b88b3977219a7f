#include "ui/task/details/DueDateControl.h"

#include "ui/board/logic/CalendarDay.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"

#include <QCalendarWidget>
#include <QIcon>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace CalendarDay = quillmere::board::CalendarDay;
namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

DueDateControl::DueDateControl(QWidget *parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("dueDate"));
    setAccessibleName(QStringLiteral("Due date"));
    setAccessibleDescription(QStringLiteral("Opens a calendar"));
    connect(this, &QPushButton::clicked, this, &DueDateControl::openCalendar);
    updateLabel();
}

void DueDateControl::setDue(std::optional<std::string> due)
{
    if (due == m_due)
        return;
    m_due = std::move(due);
    updateLabel();
}

void DueDateControl::updateLabel()
{
    const QString label = m_due ? CalendarDay::label(QString::fromStdString(*m_due)) : QString();
    setText(m_due ? label : QStringLiteral("Set due date"));
    // The screen reader hears the value after the name.
    setAccessibleDescription((m_due ? label : QStringLiteral("No due date")) + QStringLiteral(". Opens a calendar"));
    setIcon(QIcon(icons::symbolPixmap(QStringLiteral("calendar"), 13, paletteOf(this).actionAccent(), devicePixelRatioF())));
}

QCalendarWidget *DueDateControl::calendar() const
{
    return m_popup ? m_popup->findChild<QCalendarWidget *>() : nullptr;
}

void DueDateControl::openCalendar()
{
    delete m_popup.data();
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("dueDatePopup"));
    popup->setFixedWidth(238 + 26);
    QPalette shade = popup->palette();
    shade.setColor(QPalette::Window, paletteOf(this).panelShade());
    popup->setPalette(shade);
    popup->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(popup);
    column->setContentsMargins(13, 13, 13, 13);
    column->setSpacing(10);
    auto *calendar = new QCalendarWidget(popup);
    calendar->setAccessibleName(QStringLiteral("Due date"));
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    const auto day = m_due ? CalendarDay::date(QString::fromStdString(*m_due)) : std::nullopt;
    calendar->setSelectedDate(day ? day->date() : QDate::currentDate());
    column->addWidget(calendar);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), popup);
    auto *save = new QPushButton(QStringLiteral("Save"), popup);
    save->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addLayout(row);
    connect(cancel, &QPushButton::clicked, popup, &QWidget::close);
    connect(save, &QPushButton::clicked, this, [this, popup, calendar] {
        const std::string key = CalendarDay::key(calendar->selectedDate()).toStdString();
        popup->close();
        emit picked(key);
    });
    connect(calendar, &QCalendarWidget::activated, save, &QPushButton::click);
    popup->adjustSize();
    // Above the button, with its arrow on the bottom edge.
    const QPoint below = mapToGlobal(QPoint(0, 0));
    popup->move(below.x(), below.y() - popup->height() - 4);
    m_popup = popup;
    popup->show();
    calendar->setFocus();
}

} // namespace quillmere::task

#include "moc_DueDateControl.cpp"
