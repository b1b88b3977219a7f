#include "ui/task/tools/TaskComposerDictation.h"

#include "ui/sheets/SheetChrome.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;

using Phase = tools::ComposerSpeechCapture::Phase;

TaskComposerDictation::TaskComposerDictation(quillmere::platform::SpeechRecognition &speech, qsizetype availableLength,
                                             std::function<void(const QString &)> insert, std::function<void()> close,
                                             QWidget *parent, std::unique_ptr<quillmere::task::DraftTimer> deadline,
                                             quillmere::platform::LoginSession *session)
    : QWidget(parent), m_available(availableLength), m_insertText(std::move(insert)), m_close(std::move(close)),
      m_editor(new QPlainTextEdit(this)),
      m_status(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this)),
      m_start(new QPushButton(QStringLiteral("Start dictation"), this)),
      m_stop(new QPushButton(QStringLiteral("Stop dictation"), this)), m_phase(new QLabel(this)),
      m_insert(new QPushButton(QStringLiteral("Insert in draft"), this)),
      m_closeButton(new QPushButton(QStringLiteral("Close"), this))
{
    setObjectName(QStringLiteral("taskComposerDictation"));
    setAccessibleName(QStringLiteral("Dictate message"));
    setFixedWidth(500);
    m_capture = new tools::ComposerSpeechCapture(speech, deadline ? std::move(deadline)
                                                           : std::make_unique<quillmere::task::QtDraftTimer>(),
                                          QLocale(), this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(13);
    column->addWidget(new sheets::SheetTitle(QStringLiteral("Dictate message"),
                                     {.style = TextStyle::title2, .caption = {}, .close = m_closeButton}, this));
    column->addWidget(new RoleLabel(QStringLiteral("Speech recognition runs on this computer. Review your text before "
                                                   "adding it to the draft."),
                                    TextStyle::callout, RoleLabel::Role::muted, this));
    m_editor->setObjectName(QStringLiteral("dictatedText"));
    m_editor->setAccessibleName(QStringLiteral("Dictated text"));
    m_editor->setMinimumHeight(136);
    m_editor->setTabChangesFocus(true);
    column->addWidget(m_editor);
    column->addWidget(m_status);
    auto *actions = new QHBoxLayout;
    m_start->setObjectName(QStringLiteral("startDictation"));
    m_start->setAccessibleName(m_start->text());
    m_stop->setObjectName(QStringLiteral("stopDictation"));
    m_stop->setAccessibleName(m_stop->text());
    m_phase->setFont(textFont(TextStyle::caption));
    actions->addWidget(m_start);
    actions->addWidget(m_stop);
    actions->addWidget(m_phase);
    actions->addStretch(1);
    m_insert->setObjectName(QStringLiteral("insertDictation"));
    m_insert->setAccessibleName(m_insert->text());
    glassPrimary(m_insert, false);
    actions->addWidget(m_insert);
    column->addLayout(actions);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editor->toPlainText() != m_capture->transcript())
            m_capture->setTranscript(m_editor->toPlainText());
        refresh();
    });
    connect(m_start, &QPushButton::clicked, m_capture, &tools::ComposerSpeechCapture::start);
    connect(m_stop, &QPushButton::clicked, m_capture, &tools::ComposerSpeechCapture::stop);
    connect(m_insert, &QPushButton::clicked, this, [this] {
        if (!tools::ComposerSpeechCapture::canInsert(m_capture->phase(), m_capture->transcript(), m_available))
            return;
        if (m_insertText)
            m_insertText(m_capture->transcript().trimmed());
        m_capture->reset();
        if (m_close)
            m_close();
    });
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        m_capture->reset();
        if (m_close)
            m_close();
    });
    connect(m_capture, &tools::ComposerSpeechCapture::changed, this, &TaskComposerDictation::refresh);
    // The login session resigning stops dictation; the sheet stays open.
    if (session)
        connect(session, &quillmere::platform::LoginSession::resignedActive, m_capture,
                &tools::ComposerSpeechCapture::reset);
    refresh();
}

TaskComposerDictation::~TaskComposerDictation()
{
    m_capture->reset();
}

QString TaskComposerDictation::statusText() const
{
    return m_status->isVisibleTo(this) ? m_status->text() : QString();
}

QString TaskComposerDictation::phaseText() const
{
    return m_phase->isVisibleTo(this) ? m_phase->text() : QString();
}

void TaskComposerDictation::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        m_capture->reset();
        if (m_close)
            m_close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskComposerDictation::refresh()
{
    const Phase phase = m_capture->phase();
    if (m_editor->toPlainText() != m_capture->transcript())
        m_editor->setPlainText(m_capture->transcript());
    m_editor->setReadOnly(phase != Phase::ready);
    m_editor->setEnabled(phase == Phase::ready);
    std::optional<QString> status = m_capture->error();
    if (!status && m_capture->transcript().size() > m_available)
        status = QStringLiteral("Shorten the dictation to fit the draft.");
    m_status->setText(status.value_or(QString()));
    m_status->setAccessibleName(m_status->text());
    m_status->setVisible(status.has_value());
    m_start->setVisible(phase == Phase::ready);
    m_stop->setVisible(phase == Phase::listening);
    m_phase->setVisible(phase == Phase::requestingAccess || phase == Phase::finishing);
    m_phase->setText(phase == Phase::requestingAccess ? QStringLiteral("Waiting for permission…")
                                                      : QStringLiteral("Finishing…"));
    m_insert->setEnabled(tools::ComposerSpeechCapture::canInsert(phase, m_capture->transcript(), m_available));
}

} // namespace quillmere::task

#include "moc_TaskComposerDictation.cpp"
