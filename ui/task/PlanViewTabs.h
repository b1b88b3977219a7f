#pragma once

#include <QWidget>

class QPushButton;
class QVariantAnimation;

namespace quillmere::task {

// The plan editor's switch between the rendered preview (0) and the Markdown
// source (1). The highlight glides to the chosen tab unless the window asks
// for reduced motion (reducesMotion).
class PlanViewTabs : public QWidget
{
    Q_OBJECT

public:
    explicit PlanViewTabs(QWidget *parent = nullptr);

    int selection() const { return m_selection; }
    void setSelection(int selection);
    QPushButton *tab(int value) const;

    QSize sizeHint() const override;

signals:
    void selectionChanged(int selection);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF tabRect(int value) const;
    void restyle();

    int m_selection = 0;
    QPushButton *m_tabs[2];
    QVariantAnimation *m_glide;
    QRectF m_highlight;
};

} // namespace quillmere::task
