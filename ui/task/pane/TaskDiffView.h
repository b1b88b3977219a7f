#pragma once

#include "pairwell/taskviews/TaskChanges.h"

#include <QTextEdit>

#include <string>
#include <vector>

namespace quillmere::task {

// One file's patch, read-only and selectable: the lines from the first hunk
// on, never wrapped, each on the background of its kind painted across the
// whole content width.
class TaskDiffView : public QTextEdit
{
    Q_OBJECT

public:
    explicit TaskDiffView(std::string patch, QWidget *parent = nullptr);

    // The larger of the visible width and the longest line's estimate.
    int contentWidth() const;
    QStringList shownLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fill();
    void fitWidth();

    std::string m_patch;
    std::vector<pairwell::UnifiedDiff::Kind> m_kinds; // one per block
    qsizetype m_longest = 0;
};

} // namespace quillmere::task
