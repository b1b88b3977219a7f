#include "ui/task/pane/TaskLogsView.h"

#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/task/pane/logic/TaskLogsLoader.h"
#include "ui/theme/ElidedLabel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kOutputLines = 14;
constexpr int kTextInset = 10;

// A read-only, selectable text in the fixed font, never wrapped, as high as
// its lines up to `maxLines` (its own scroll beyond them).
class LogText : public QPlainTextEdit
{
public:
    LogText(std::optional<int> maxLines, QWidget *parent) : QPlainTextEdit(parent), m_maxLines(maxLines)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        setFont(codeFont(TextStyle::callout));
        setVerticalScrollBarPolicy(maxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fit(); });
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }
    void showText(QString text)
    {
        // A final line break ends the last line; it opens no empty one.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (toPlainText() == text)
            return;
        setPlainText(text);
        m_widest = 0;
        const QFontMetrics metrics(font());
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            m_widest = std::max(m_widest, metrics.horizontalAdvance(b.text()));
        fit();
    }
    // The lines it is high enough to show.
    int shownLines() const
    {
        const int lines = std::max(1, document()->blockCount());
        return m_maxLines ? std::min(lines, *m_maxLines) : lines;
    }

private:
    void fit()
    {
        int height = shownLines() * fontMetrics().lineSpacing() + 2 * frameWidth() + 4;
        // A line wider than the box brings its scroll bar under the lines.
        if (m_widest > viewport()->width())
            height += horizontalScrollBar()->sizeHint().height();
        setFixedHeight(height);
    }
    std::optional<int> m_maxLines;
    int m_widest = 0;
};

// The text's well: the fill, corner radius and border of a block.
QWidget *well(QWidget *content, QWidget *parent)
{
    auto *frame = new SurfaceFrame(8, parent);
    frame->setFill(paletteOf(parent).wellShade());
    auto *inset = new QVBoxLayout(frame);
    inset->setContentsMargins(kTextInset, kTextInset, kTextInset, kTextInset);
    inset->addWidget(content);
    return frame;
}

QLabel *caption(const QString &text, QWidget *parent, RoleLabel::Role role = RoleLabel::Role::text,
                QFont::Weight weight = QFont::DemiBold, TextStyle style = TextStyle::caption)
{
    auto *label = new RoleLabel(text, style, role, parent, weight);
    label->setWordWrap(false);
    return label;
}

// A path or a command, from outside and of any length: shortened with "…"
// to the pane's width rather than widening the pane past its edge. The
// whole text is its hover help.
ElidedLabel *longCaption(Qt::TextElideMode mode, QWidget *parent)
{
    auto *label = new ElidedLabel(RoleLabel::Role::text, TextStyle::caption, mode, parent);
    label->setProperty("elidesText", true);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

TaskLogsView::TaskLogsView(WorkspaceModel &model, const WorkItem &task, std::optional<AgentRun> run,
                           std::unique_ptr<PollTimer> timer, QWidget *parent)
    : QWidget(parent), m_loader(new TaskLogsLoader(model, task.id, std::move(run), std::move(timer), this))
{
    setObjectName(QStringLiteral("taskLogsView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    connect(m_loader, &TaskLogsLoader::changed, this, &TaskLogsView::render);
    render();
}

TaskLogsView::~TaskLogsView() = default;

void TaskLogsView::setRun(const std::optional<AgentRun> &run)
{
    m_loader->setRun(run);
}

std::vector<QPlainTextEdit *> TaskLogsView::outputTexts() const
{
    std::vector<QPlainTextEdit *> texts;
    if (!m_blocks)
        return texts;
    for (int i = 0; i < m_blocks->count(); ++i)
        if (QWidget *w = m_blocks->itemAt(i)->widget(); w && w->property("outputEntry").toBool())
            texts.push_back(w->findChild<QPlainTextEdit *>());
    return texts;
}

void TaskLogsView::render()
{
    const LogsContent content = logsContent(m_loader->result(), m_loader->error());
    const QString notice = content.notice ? content.notice->title + content.notice->message : QString();
    if (int(content.kind) == m_shownKind && notice == m_shownNotice && content.kind != LogsContent::Kind::blocks)
        return;
    if (int(content.kind) != m_shownKind || notice != m_shownNotice) {
        m_shownKind = int(content.kind);
        m_shownNotice = notice;
        delete m_body;
        m_body = nullptr;
        m_scroll = nullptr;
        m_blocks = nullptr;
        m_logBlock = nullptr;
        m_logText = nullptr;
        m_outputHeading = nullptr;
        m_outputs.clear();
        m_shownOutputs = 0;
        if (content.kind == LogsContent::Kind::loading)
            m_body = paneProgress(this);
        else if (content.kind == LogsContent::Kind::notice)
            m_body = new TaskPaneEmptyState(*content.notice, this);
        else
            buildBlocks();
        m_column->addWidget(m_body);
        if (content.kind == LogsContent::Kind::blocks)
            m_scrollPending = true; // first shown: the end
    }
    if (content.kind != LogsContent::Kind::blocks)
        return;
    renderLog();
    renderOutput();
    if (m_scrollPending)
        QTimer::singleShot(0, this, &TaskLogsView::scrollToEnd);
}

void TaskLogsView::buildBlocks()
{
    m_scroll = new ThemedScrollView(Qt::Vertical, this);
    m_scroll->setObjectName(QStringLiteral("taskLogsScroll"));
    m_scroll->setTrackRole([](const theme::Palette &palette) { return palette.panelShade(); });
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget;
    m_blocks = new QVBoxLayout(inner);
    m_blocks->setContentsMargins(14, 14, 14, 14);
    m_blocks->setSpacing(14);
    m_scroll->setWidget(inner);
    m_body = m_scroll;
    // While the end is wanted, each growth of the content follows it there.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (m_scrollPending)
            m_scroll->verticalScrollBar()->setValue(max);
    });
}

void TaskLogsView::renderLog()
{
    const auto &log = m_loader->result()->log;
    if (!log) {
        delete m_logBlock;
        m_logBlock = nullptr;
        m_logText = nullptr;
        return;
    }
    QWidget *inner = m_scroll->widget();
    if (!m_logBlock) {
        m_logBlock = new QWidget(inner);
        m_logBlock->setObjectName(QStringLiteral("taskLogFile"));
        auto *column = new QVBoxLayout(m_logBlock);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto *heading = new QHBoxLayout;
        heading->setSpacing(4);
        auto *symbol = new QLabel(m_logBlock);
        symbol->setPixmap(
            icons::symbolPixmap(QStringLiteral("doc.text"), 11, paletteOf(this).text(), devicePixelRatioF()));
        heading->addWidget(symbol);
        m_logPath = longCaption(Qt::ElideMiddle, m_logBlock);
        m_logPath->setObjectName(QStringLiteral("taskLogPath"));
        heading->addWidget(m_logPath, 1);
        m_logCut = caption(QStringLiteral("Last 64 KB"), m_logBlock, RoleLabel::Role::muted, QFont::Normal,
                           TextStyle::caption2);
        heading->addWidget(m_logCut);
        column->addLayout(heading);
        m_logError = caption(QString(), m_logBlock, RoleLabel::Role::danger, QFont::Normal);
        m_logError->setObjectName(QStringLiteral("taskLogError"));
        m_logError->setWordWrap(true);
        column->addWidget(m_logError);
        m_logText = new LogText(std::nullopt, m_logBlock);
        m_logText->setObjectName(QStringLiteral("taskLogText"));
        m_logText->setAccessibleName(QStringLiteral("Log file"));
        m_logFrame = well(m_logText, m_logBlock);
        column->addWidget(m_logFrame);
        m_blocks->insertWidget(0, m_logBlock);
    }
    m_logPath->setFullText(QString::fromStdString(log->path));
    m_logCut->setVisible(log->truncated == true);
    m_logError->setVisible(log->error.has_value());
    m_logFrame->setVisible(!log->error);
    if (log->error) {
        m_logError->setText(shownText(*log->error));
    } else {
        // A log may hold control characters; only its text shows.
        static_cast<LogText *>(m_logText)->showText(log->text.empty() ? QStringLiteral("(empty)")
                                                                      : QString::fromStdString(log->text));
    }
}

void TaskLogsView::renderOutput()
{
    const auto &output = m_loader->result()->output;
    QWidget *inner = m_scroll->widget();
    if (output.empty()) {
        delete m_outputHeading;
        m_outputHeading = nullptr;
    } else if (!m_outputHeading) {
        m_outputHeading = caption(QStringLiteral("Run output"), inner, RoleLabel::Role::muted);
        m_outputHeading->setObjectName(QStringLiteral("taskRunOutputHeading"));
    }
    // Entries keep their widgets (and selections) across reloads by identity.
    std::map<std::string, QWidget *> kept;
    std::vector<QWidget *> order;
    for (const auto &entry : output) {
        const std::string id = outputIdentity(entry);
        if (kept.count(id))
            continue; // the same identity twice: the first stands
        QWidget *block = nullptr;
        if (auto it = m_outputs.find(id); it != m_outputs.end()) {
            block = it->second;
            m_outputs.erase(it);
        } else {
            block = new QWidget(inner);
            block->setProperty("outputEntry", true);
            auto *column = new QVBoxLayout(block);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(4);
            auto *title = longCaption(Qt::ElideRight, block);
            title->setFullText(QString::fromStdString(entry.title));
            column->addWidget(title);
            auto *text = new LogText(kOutputLines, block);
            text->setAccessibleName(shownText(entry.title));
            column->addWidget(well(text, block));
        }
        static_cast<LogText *>(block->findChild<QPlainTextEdit *>())->showText(QString::fromStdString(entry.text));
        kept[id] = block;
        order.push_back(block);
    }
    for (auto &[id, block] : m_outputs)
        delete block;
    m_outputs = std::move(kept);
    // Placed in the reply's order, after the log block and the heading.
    for (QWidget *block : order)
        m_blocks->removeWidget(block);
    if (m_outputHeading)
        m_blocks->removeWidget(m_outputHeading);
    while (m_blocks->count() > (m_logBlock ? 1 : 0)) {
        QLayoutItem *item = m_blocks->takeAt(m_blocks->count() - 1);
        delete item; // the end marker's stretch
    }
    if (m_outputHeading)
        m_blocks->addWidget(m_outputHeading);
    for (QWidget *block : order)
        m_blocks->addWidget(block);
    m_blocks->addStretch(1);
    if (order.size() != m_shownOutputs) {
        m_shownOutputs = order.size();
        m_scrollPending = true;
    }
}

void TaskLogsView::scrollToEnd()
{
    if (!m_scroll)
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Later growth (a longer log) no longer moves the view.
    QTimer::singleShot(0, this, [this] { m_scrollPending = false; });
}

} // namespace quillmere::task

#include "moc_TaskLogsView.cpp"
