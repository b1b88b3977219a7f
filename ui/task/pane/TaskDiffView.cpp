#include "ui/task/pane/TaskDiffView.h"

#include "ui/task/pane/logic/ChangesRules.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>

namespace quillmere::task {

using namespace theme;

namespace {

using Kind = pairwell::UnifiedDiff::Kind;

constexpr TextStyle kStyle = TextStyle::callout; // fixed pitch
constexpr int kLineHeight = 18;
constexpr int kPadding = 12;
constexpr int kInset = 6;

QColor background(Kind kind, const Palette &palette)
{
    QColor color;
    switch (kind) {
    case Kind::hunk:
        color = palette.hoverShade();
        color.setAlphaF(0.6f);
        return color;
    case Kind::added:
        color = palette.done();
        color.setAlphaF(0.16f);
        return color;
    case Kind::removed:
        color = palette.danger();
        color.setAlphaF(0.14f);
        return color;
    default:
        return Qt::transparent;
    }
}

} // namespace

TaskDiffView::TaskDiffView(std::string patch, QWidget *parent) : QTextEdit(parent), m_patch(std::move(patch))
{
    setObjectName(QStringLiteral("taskDiffView"));
    setAccessibleName(QStringLiteral("Diff"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setWordWrapMode(QTextOption::NoWrap);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    setFont(codeFont(kStyle));
    fill();
}

void TaskDiffView::fill()
{
    const Palette palette = paletteOf(this);
    const ShownDiff shown = shownDiff(m_patch);
    m_longest = shown.longest;
    m_kinds.clear();
    document()->clear();
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setTopMargin(kInset);
    frame.setBottomMargin(kInset);
    document()->rootFrame()->setFrameFormat(frame);
    QTextCursor cursor(document());
    QTextBlockFormat block;
    block.setLeftMargin(kPadding);
    block.setRightMargin(kPadding);
    block.setLineHeight(kLineHeight, QTextBlockFormat::MinimumHeight);
    for (const auto &line : shown.lines) {
        QTextCharFormat chars;
        chars.setForeground(line.kind == Kind::hunk ? palette.muted() : palette.text());
        if (m_kinds.empty())
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        // An empty line keeps its row: a blank stands in for it.
        const QString text =
            line.text.empty() ? QStringLiteral(" ") : QString::fromUtf8(line.text.data(), qsizetype(line.text.size()));
        cursor.insertText(text, chars);
        m_kinds.push_back(line.kind);
    }
    fitWidth();
}

int TaskDiffView::contentWidth() const
{
    return diffContentWidth(m_longest, viewport()->width());
}

QStringList TaskDiffView::shownLines() const
{
    QStringList lines;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    if (m_kinds.empty())
        lines.clear();
    return lines;
}

void TaskDiffView::fitWidth()
{
    const int width = contentWidth();
    if (lineWrapColumnOrWidth() != width)
        setLineWrapColumnOrWidth(width);
}

void TaskDiffView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    fitWidth();
}

void TaskDiffView::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        fill();
}

void TaskDiffView::paintEvent(QPaintEvent *event)
{
    {
        const Palette palette = paletteOf(this);
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette.wellShade());
        const QPoint scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const int width = contentWidth();
        auto *layout = document()->documentLayout();
        std::size_t i = 0;
        for (QTextBlock b = document()->begin(); b.isValid() && i < m_kinds.size(); b = b.next(), ++i) {
            const QColor color = background(m_kinds[i], palette);
            if (color.alpha() == 0)
                continue;
            const QRectF r = layout->blockBoundingRect(b).translated(-scrolled);
            if (r.top() > event->rect().bottom())
                break;
            if (r.bottom() < event->rect().top())
                continue;
            // The layout spaces rows by their line height; a block's own
            // rectangle is only as high as its text.
            painter.fillRect(QRectF(-scrolled.x(), r.top(), width, std::max<qreal>(r.height(), kLineHeight)), color);
        }
    }
    QTextEdit::paintEvent(event);
}

} // namespace quillmere::task

#include "moc_TaskDiffView.cpp"
