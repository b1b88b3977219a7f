#pragma once

#include <QAbstractButton>

namespace quillmere::theme {

// An on/off switch in palette colours with its label beside it. Checkable;
// the value is `isChecked()`, changes come through `toggled`.
class GlassToggle : public QAbstractButton
{
    Q_OBJECT

public:
    explicit GlassToggle(const QString &label = {}, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
};

} // namespace quillmere::theme
