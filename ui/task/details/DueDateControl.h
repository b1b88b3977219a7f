#pragma once

#include <QPointer>
#include <QPushButton>

#include <optional>
#include <string>

class QCalendarWidget;

namespace quillmere::task {

// The due date of a draft: a button reading the day ("Today", "Mar 7") or
// "Set due date", opening a calendar in a popup whose "Save" writes the
// picked day as a day key and whose "Cancel" (or Escape) leaves it.
class DueDateControl : public QPushButton
{
    Q_OBJECT

public:
    explicit DueDateControl(QWidget *parent = nullptr);

    const std::optional<std::string> &due() const { return m_due; }
    void setDue(std::optional<std::string> due);
    // The calendar on show, for tests; null while closed.
    QCalendarWidget *calendar() const;
    void openCalendar();

signals:
    // The user saved a day in the calendar.
    void picked(const std::string &key);

private:
    void updateLabel();

    std::optional<std::string> m_due;
    QPointer<QWidget> m_popup;
};

} // namespace quillmere::task
