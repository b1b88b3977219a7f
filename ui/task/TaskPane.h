#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <string>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace quillmere::task {

// The frame of the history and activity panes: a header row over a scrolling
// column that the pane rebuilds whenever its state changes.
class TaskPane : public QWidget
{
    Q_OBJECT

public:
    TaskPane(int columnSpacing, QWidget *parent = nullptr);

    QHBoxLayout *header() const { return m_header; }
    // The pane's title at the start of the header, on one line.
    void addTitle(const QString &title);
    QVBoxLayout *column() const { return m_column; }
    QWidget *columnWidget() const { return m_columnWidget; }
    // Removes every child of the column, keeping its final stretch.
    void clearColumn();

private:
    QHBoxLayout *m_header;
    QScrollArea *m_scroll;
    QWidget *m_columnWidget;
    QVBoxLayout *m_column;
};

// A card-shaped button holding other widgets (a revision row).
class CardButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CardButton(QWidget *parent = nullptr);
    // Lays out `content` inside with the given inset; its children ignore the mouse.
    void setContent(QWidget *content, int inset);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A closed-or-open group: a "Details"-style toggle above its content.
class Disclosure : public QWidget
{
    Q_OBJECT

public:
    Disclosure(QWidget *label, QWidget *content, bool open, QWidget *parent = nullptr);

    bool isOpen() const;
    QAbstractButton *toggle() const { return m_toggle; }

signals:
    void toggled(bool open);

private:
    QAbstractButton *m_toggle;
    QWidget *m_content;
};

QString toQString(const std::string &text);

} // namespace quillmere::task
