#include "ui/task/tools/TaskConversationSource.h"

#include "model/WorkspaceModel.h"
#include "service/BuildInfo.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/task/tools/logic/QuoteRules.h"
#include "ui/task/tools/logic/SourceRules.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/Divider.h"
#include "ui/theme/ElidedLabel.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/core/DateText.h"
#include "ui/theme/core/ShownText.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace DateText = quillmere::theme::DateText;
namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kSourceWidth = 490;
constexpr int kSourcePadding = 20;
constexpr int kSpacing = 12;
constexpr TextStyle kBodyStyle = TextStyle::message;
constexpr qreal kHighlightOpacity = 0.18;

QString taskKeyText(const quillmere::WorkItem &task)
{
    return QString::fromStdString(task.taskKey.value_or(task.id));
}

} // namespace

TaskConversationSource::TaskConversationSource(WorkspaceModel &model, WorkspaceSheet::ConversationSource entry,
                                               QWidget *parent)
    : QWidget(parent), m_model(model), m_entry(std::move(entry)),
      m_taskLine(new ElidedLabel(RoleLabel::Role::muted, TextStyle::caption, Qt::ElideRight, this)),
      m_date(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::muted, this)),
      m_copy(new QPushButton(QStringLiteral("Copy link"), this)), m_done(new QPushButton(QStringLiteral("Done"), this)),
      m_body(new QTextBrowser(this)),
      m_status(new RoleLabel(QStringLiteral("Loading source…"), TextStyle::body, RoleLabel::Role::muted, this))
{
    setObjectName(QStringLiteral("taskConversationSource"));
    setAccessibleName(QStringLiteral("Conversation source"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kSourcePadding, kSourcePadding, kSourcePadding, kSourcePadding);
    column->setSpacing(kSpacing);

    m_taskLine->setFullText(taskKeyText(m_entry.task) + QStringLiteral(" · ")
                            + QString::fromStdString(m_entry.task.title));
    m_date->hide();
    m_copy->setObjectName(QStringLiteral("copySourceLink"));
    m_copy->setAccessibleName(QStringLiteral("Copy link"));
    m_copy->hide();
    m_done->setObjectName(QStringLiteral("sourceDone"));
    m_done->setDefault(true);
    auto *header = new sheets::SheetTitle(QString(),
                                  {.style = quillmere::theme::TextStyle::headline,
                                   .caption = {},
                                   .close = m_done},
                                  this);
    header->addLine(m_taskLine);
    header->addLine(m_date);
    header->addAction(m_copy);
    m_title = header->titleLabel();
    m_title->setObjectName(QStringLiteral("sourceTitle"));
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(header);
    column->addWidget(new Divider(Qt::Horizontal, this));

    m_body->setObjectName(QStringLiteral("sourceText"));
    m_body->setAccessibleName(QStringLiteral("Source text"));
    m_body->setReadOnly(true);
    m_body->setOpenLinks(false);
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setFont(m_entry.kind == "output" ? codeFont(kBodyStyle) : textFont(kBodyStyle));
    m_body->hide();
    m_status->setObjectName(QStringLiteral("sourceStatus"));
    m_status->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(m_body, 1);
    column->addWidget(m_status, 1);

    connect(m_done, &QPushButton::clicked, this, [this] { m_model.window().setSheet(std::nullopt); });
    connect(m_copy, &QPushButton::clicked, this, &TaskConversationSource::copyLink);
    applyLook();
    show(std::nullopt, false);
    load();
}

QString TaskConversationSource::bodyText() const
{
    return m_body->isVisibleTo(this) ? m_body->toPlainText() : QString();
}

QString TaskConversationSource::statusText() const
{
    return m_status->isVisibleTo(this) ? m_status->text() : QString();
}

QString TaskConversationSource::titleText() const
{
    return m_title->text();
}

QString TaskConversationSource::markedText() const
{
    for (QTextBlock block = m_body->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush))
                return it.fragment().text();
    return {};
}

void TaskConversationSource::load()
{
    [](QPointer<TaskConversationSource> self, WorkspaceModel *model, std::string task, std::string id,
       std::string kind) -> QCoro::Task<> {
        try {
            auto request = quillmere::ops::taskFindSource(task, id, kind);
            TaskSource source = co_await model->send(std::move(request));
            if (self)
                self->show(std::move(source), false);
        } catch (...) {
            // A closed sheet has gone with its state: nothing to tell.
            if (self)
                self->show(std::nullopt, true);
        }
    }(QPointer<TaskConversationSource>(this), &m_model, m_entry.task.id, m_entry.message, m_entry.kind);
}

void TaskConversationSource::show(std::optional<TaskSource> source, bool unavailable)
{
    m_source = std::move(source);
    m_unavailable = unavailable;
    const QString kind = QString::fromStdString(m_entry.kind);
    m_title->setText(m_source ? shownText(m_source->title) : tools::sourceFallbackTitle(kind));
    m_title->setAccessibleName(m_title->text());
    const auto date = m_source && m_source->createdAt ? DateText::instant(*m_source->createdAt) : std::nullopt;
    m_date->setText(date ? DateText::dateAndTime(*date) : QString());
    m_date->setVisible(date.has_value());
    m_copy->setVisible(m_source && m_entry.kind == "message" && link().has_value());
    if (m_source) {
        m_body->setPlainText(shownText(tools::sourceBody(*m_source)));
        const QString term = QString::fromStdString(m_entry.highlight.value_or(""));
        if (!term.isEmpty()) {
            // Only the first occurrence, in any case.
            QTextCursor found = m_body->document()->find(term);
            if (!found.isNull()) {
                QColor mark = paletteOf(this).actionAccent();
                mark.setAlphaF(kHighlightOpacity);
                QTextCharFormat format;
                format.setBackground(mark);
                found.mergeCharFormat(format);
            }
        }
    }
    m_body->setVisible(m_source.has_value());
    m_status->setText(m_unavailable ? QStringLiteral("This source is no longer available. You can still open the task.")
                                    : QStringLiteral("Loading source…"));
    m_status->setVisible(!m_source);
    setFixedSize(kSourceWidth, tools::sourceHeight(m_source));
}

std::optional<QString> TaskConversationSource::link() const
{
    return tools::replyLink(m_entry.task.id, m_entry.message,
                                       quillmere::BuildInfo::application().isQaBuild());
}

void TaskConversationSource::copyLink()
{
    const auto link = this->link();
    if (!link)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*link);
    m_copied = clipboard->text() == *link;
    if (!m_copied)
        return;
    m_copy->setText(QStringLiteral("Link copied"));
    m_copy->setAccessibleName(QStringLiteral("Link copied"));
    applyLook();
}

void TaskConversationSource::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void TaskConversationSource::applyLook()
{
    const Palette palette = paletteOf(this);
    m_copy->setIcon(QIcon(icons::symbolPixmap(m_copied ? QStringLiteral("checkmark") : QStringLiteral("link"), 12,
                                              palette.text(), devicePixelRatioF())));
}

} // namespace quillmere::task

#include "moc_TaskConversationSource.cpp"
