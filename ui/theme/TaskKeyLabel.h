#pragma once

#include "ui/theme/TextStyle.h"

#include <QLabel>

#include <optional>
#include <string>

namespace quillmere::theme {

// A task's short key in monospaced type, selectable. Hidden (taking no
// space) when the task has no key; never wraps or truncates.
class TaskKeyLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TaskKeyLabel(TextStyle style = TextStyle::caption, QWidget *parent = nullptr);

    void setTaskKey(const std::optional<std::string> &key);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColor();
};

} // namespace quillmere::theme
