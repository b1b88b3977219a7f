#include "ui/task/details/AgentRunStatus.h"

#include "model/WorkspaceModel.h"
#include "ui/board/AgentIndicatorPainter.h"
#include "ui/board/logic/AgentIndicator.h"
#include "ui/theme/AgentThinkingText.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Palette.h"
#include "ui/theme/core/ShownText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace AgentIndicator = quillmere::board::AgentIndicator;

namespace quillmere::task {

using namespace theme;

namespace {

class Indicator : public QWidget
{
public:
    Indicator(qreal size, QWidget *parent) : QWidget(parent) { setFixedSize(qCeil(size), qCeil(size)); }
    board::BexilState state = board::BexilState::inactive;
    bool moving = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        board::paintAgentIndicator(painter, QRectF(rect()), state, paletteOf(this),
                            moving ? std::optional(board::indicatorClock()) : std::nullopt);
    }
};

} // namespace

AgentRunStatus::AgentRunStatus(WorkspaceModel &model, AgentRun run, qreal size, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_run(std::move(run)),
      m_indicator(new Indicator(size, this)),
      m_label(new QLabel(this)),
      m_thinking(new AgentThinkingText(QString(), GleamSchedule{.sweep = 1.3, .cycle = 3, .frameInterval = 1.0 / 30},
                                       this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label, 1);
    row->addWidget(m_thinking, 1);
    m_indicator->setAccessibleName(QString());
    m_frames.setInterval(int(AgentIndicator::kFrameInterval * 1000));
    connect(&m_frames, &QTimer::timeout, m_indicator, qOverload<>(&QWidget::update));
    connect(&model.window(), &WindowState::isWorkspaceWindowActiveChanged, this, &AgentRunStatus::refresh);
    refresh();
}

void AgentRunStatus::setRun(AgentRun run)
{
    if (run == m_run)
        return;
    m_run = std::move(run);
    refresh();
}

QString AgentRunStatus::text() const
{
    return board::runStatusLine(m_run).text;
}

bool AgentRunStatus::animates() const
{
    return m_frames.isActive();
}

bool AgentRunStatus::event(QEvent *event)
{
    if (event->type() == motionChangeEvent())
        followMotion();
    return QWidget::event(event);
}

void AgentRunStatus::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followMotion();
}

void AgentRunStatus::followMotion()
{
    auto *indicator = static_cast<Indicator *>(m_indicator);
    indicator->moving = AgentIndicator::animates(indicator->state, m_model.window().isWorkspaceWindowActive(), reducesMotion(this));
    indicator->moving ? m_frames.start() : m_frames.stop();
    indicator->QWidget::update();
}

void AgentRunStatus::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void AgentRunStatus::refresh()
{
    auto *indicator = static_cast<Indicator *>(m_indicator);
    indicator->state = board::bexilState(m_run);
    followMotion();

    const board::RunStatusLine line = board::runStatusLine(m_run);
    m_thinking->setVisible(line.thinking);
    m_label->setVisible(!line.thinking);
    m_thinking->setStatus(shownText(line.text));
    m_label->setText(shownText(line.text));
    const Palette palette = paletteOf(this);
    QPalette colors = m_label->palette();
    colors.setColor(QPalette::WindowText, line.emphasised ? palette.text() : palette.muted());
    m_label->setPalette(colors);
    setAccessibleName(line.text);
}

} // namespace quillmere::task

#include "moc_AgentRunStatus.cpp"
