#include "ui/task/sheets/TaskWindowCaptureSheet.h"

#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "service/ops/Operations.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/task/sheets/logic/CapturedWindowControls.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <variant>

#include <unistd.h>

namespace quillmere::task {

using namespace theme;

namespace {

bool &chooserOpen()
{
    static bool open = false;
    return open;
}

} // namespace

WindowChooserDialog::WindowChooserDialog(platform::WindowCapture &windows, QWidget *parent)
    : QDialog(parent), m_windows(windows), m_list(new QListWidget(this)),
      m_choose(new QPushButton(QStringLiteral("Choose"), this))
{
    setWindowTitle(QStringLiteral("Choose a window"));
    setObjectName(QStringLiteral("windowChooser"));
    auto *column = new QVBoxLayout(this);
    m_list->setObjectName(QStringLiteral("windowChooserList"));
    m_list->setAccessibleName(QStringLiteral("Windows"));
    m_list->setIconSize(QSize(160, 100));
    column->addWidget(m_list);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    row->addWidget(cancel);
    m_choose->setDefault(true);
    row->addWidget(m_choose);
    column->addLayout(row);
    connect(m_choose, &QPushButton::clicked, this, [this] { answer(true); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { answer(true); });
    connect(cancel, &QPushButton::clicked, this, [this] { answer(false); });
    connect(this, &QDialog::rejected, this, [this] {
        if (m_callbacks.cancelled)
            answer(false);
    });
}

WindowChooserDialog::~WindowChooserDialog()
{
    if (m_open)
        chooserOpen() = false;
}

bool WindowChooserDialog::active() const
{
    return chooserOpen();
}

void WindowChooserDialog::present(std::vector<platform::WindowCapture::Window> windows, Callbacks callbacks)
{
    chooserOpen() = true;
    m_open = true;
    m_shown = std::move(windows);
    m_callbacks = std::move(callbacks);
    m_list->clear();
    for (const auto &w : m_shown) {
        auto *item = new QListWidgetItem(shownText(w.title), m_list);
        if (const auto thumb = m_windows.capture(w.id, w.frame.size().scaled(160, 100, Qt::KeepAspectRatio)))
            item->setIcon(QIcon(QPixmap::fromImage(*thumb)));
    }
    if (m_list->count())
        m_list->setCurrentRow(0);
    m_choose->setEnabled(m_list->count() > 0);
    show();
    m_list->setFocus();
}

void WindowChooserDialog::dismiss()
{
    chooserOpen() = false;
    m_open = false;
    m_callbacks = {};
    hide();
}

void WindowChooserDialog::answer(bool chosen)
{
    Callbacks callbacks = std::exchange(m_callbacks, {});
    const int row = m_list->currentRow();
    hide();
    if (chosen && row >= 0 && row < int(m_shown.size())) {
        if (callbacks.chosen)
            callbacks.chosen(m_shown[std::size_t(row)]);
    } else if (callbacks.cancelled) {
        callbacks.cancelled();
    }
}

TaskWindowCaptureSheet::TaskWindowCaptureSheet(WorkspaceModel &model, std::string taskId,
                                               platform::WindowCapture &windows, WindowChooser &chooser,
                                               std::function<void()> close, QWidget *parent,
                                               std::shared_ptr<platform::WindowControlReader> controls)
    : QWidget(parent), m_model(model), m_taskId(std::move(taskId)), m_close(std::move(close)),
      m_controls(controls ? std::move(controls) : std::make_shared<quillmere::platform::AtspiWindowControlReader>()),
      m_picker(new TaskWindowPicker(windows, chooser, qint64(::getpid()), this)),
      m_hint(new RoleLabel(QStringLiteral("Choose a single window to preview its screenshot before attaching it."),
                           TextStyle::callout, RoleLabel::Role::muted, this)),
      m_title(new QLabel(this)), m_fullSizeButton(new QPushButton(QStringLiteral("View full size"), this)),
      m_image(new QLabel(this)), m_readRow(new QWidget(this)), m_read(new QPushButton(m_readRow)),
      m_labelsHeading(new QLabel(QStringLiteral("Control labels for your draft"), this)),
      m_labelsSurface(new SurfaceFrame(8, this)), m_labels(new QPlainTextEdit(m_labelsSurface)),
      m_message(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this)),
      m_choose(new QPushButton(this)), m_attach(new QPushButton(this)),
      m_closeButton(new QPushButton(QStringLiteral("Close"), this))
{
    setObjectName(QStringLiteral("taskWindowCapture"));
    setAccessibleName(QStringLiteral("Capture a window"));
    setFixedWidth(540);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    column->addWidget(new sheets::SheetTitle(QStringLiteral("Capture a window"),
                                     {.style = TextStyle::title2, .caption = {}, .close = m_closeButton}, this));
    column->addWidget(m_hint);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(m_title, 1);
    m_fullSizeButton->setObjectName(QStringLiteral("viewCaptureFullSize"));
    m_fullSizeButton->setAccessibleName(m_fullSizeButton->text());
    connect(m_fullSizeButton, &QPushButton::clicked, this, &TaskWindowCaptureSheet::showFullSize);
    titleRow->addWidget(m_fullSizeButton);
    column->addLayout(titleRow);
    m_image->setObjectName(QStringLiteral("selectedWindowScreenshot"));
    m_image->setAccessibleName(QStringLiteral("Selected window screenshot"));
    m_image->setMaximumHeight(300);
    m_image->setAlignment(Qt::AlignCenter);
    column->addWidget(m_image);

    auto *readRow = new QHBoxLayout(m_readRow);
    readRow->setContentsMargins(0, 0, 0, 0);
    readRow->setSpacing(10);
    m_read->setObjectName(QStringLiteral("readWindowControls"));
    readRow->addWidget(m_read);
    readRow->addWidget(new RoleLabel(QStringLiteral("Optional. Adds control labels to your draft."), TextStyle::caption,
                                     RoleLabel::Role::muted, m_readRow),
                       1);
    column->addWidget(m_readRow);
    m_labelsHeading->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    column->addWidget(m_labelsHeading);
    auto *inside = new QVBoxLayout(m_labelsSurface);
    inside->setContentsMargins(6, 6, 6, 6);
    m_labels->setObjectName(QStringLiteral("capturedControlLabels"));
    m_labels->setAccessibleName(QStringLiteral("Captured control labels"));
    m_labels->setFont(textFont(TextStyle::callout));
    m_labels->setFrameShape(QFrame::NoFrame);
    m_labels->setTabChangesFocus(true);
    m_labelsSurface->setFixedHeight(78);
    inside->addWidget(m_labels);
    column->addWidget(m_labelsSurface);

    column->addWidget(m_message);
    auto *footer = new QHBoxLayout;
    m_choose->setObjectName(QStringLiteral("chooseTaskWindow"));
    footer->addWidget(m_choose);
    footer->addStretch(1);
    m_attach->setObjectName(QStringLiteral("attachSelectedWindow"));
    glassPrimary(m_attach, false);
    footer->addWidget(m_attach);
    column->addLayout(footer);

    // Tab follows the sheet from top to bottom.
    setTabOrder(m_closeButton, m_read);
    setTabOrder(m_read, m_labels);
    setTabOrder(m_labels, m_choose);
    setTabOrder(m_choose, m_attach);

    connect(m_choose, &QPushButton::clicked, this, [this] {
        // A new window: the labels and messages of the last one go.
        m_labels->clear();
        m_contextError.reset();
        m_attachError.reset();
        m_picker->choose();
        refresh();
    });
    connect(m_read, &QPushButton::clicked, this, &TaskWindowCaptureSheet::readControls);
    connect(m_labels, &QPlainTextEdit::textChanged, this, &TaskWindowCaptureSheet::refresh);
    connect(m_attach, &QPushButton::clicked, this, &TaskWindowCaptureSheet::attach);
    connect(m_closeButton, &QPushButton::clicked, this, [this] {
        if (!m_saving && m_close)
            m_close();
    });
    connect(m_picker, &TaskWindowPicker::changed, this, &TaskWindowCaptureSheet::refresh);
    refresh();
}

TaskWindowCaptureSheet::~TaskWindowCaptureSheet()
{
    m_picker->reset();
}

void TaskWindowCaptureSheet::setDraft(qsizetype availableLength, std::function<void(const QString &)> insert)
{
    m_availableLength = std::max<qsizetype>(availableLength, 0);
    m_insert = std::move(insert);
    refresh();
}

void TaskWindowCaptureSheet::showFullSize()
{
    const auto &capture = m_picker->capture();
    if (!capture || m_fullSize)
        return;
    auto *view = new QDialog(this);
    view->setObjectName(QStringLiteral("captureFullSize"));
    view->setWindowTitle(QStringLiteral("Window screenshot"));
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    view->setFixedSize(760, 535);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Window screenshot"), view);
    title->setFont(textFont(TextStyle::headline));
    header->addWidget(title);
    header->addStretch(1);
    // Escape rejects the dialog, as "Done" does.
    auto *done = new QPushButton(QStringLiteral("Done"), view);
    done->setAccessibleName(done->text());
    connect(done, &QPushButton::clicked, view, &QDialog::reject);
    header->addWidget(done);
    column->addLayout(header);
    auto *surface = new SurfaceFrame(8, view);
    auto *inside = new QVBoxLayout(surface);
    inside->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(surface);
    scroll->setObjectName(QStringLiteral("captureFullSizeScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *image = new QLabel(scroll);
    image->setAccessibleName(QStringLiteral("Selected window screenshot"));
    image->setPixmap(QPixmap::fromImage(capture->image));
    scroll->setWidget(image);
    inside->addWidget(scroll);
    column->addWidget(surface, 1);
    m_fullSize = view;
    view->open();
    done->setFocus(Qt::PopupFocusReason);
}

void TaskWindowCaptureSheet::reset()
{
    if (m_fullSize)
        m_fullSize->reject();
    m_picker->reset();
    m_labels->clear();
    m_contextError.reset();
    m_attachError.reset();
    m_reading = false;
    refresh();
}

void TaskWindowCaptureSheet::followLoginSession(quillmere::platform::LoginSession &session)
{
    connect(&session, &quillmere::platform::LoginSession::resignedActive, this, &TaskWindowCaptureSheet::reset);
}

QString TaskWindowCaptureSheet::messageText() const
{
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

QString TaskWindowCaptureSheet::previewTitle() const
{
    return m_title->isVisibleTo(this) ? m_title->text() : QString();
}

QString TaskWindowCaptureSheet::draftContext() const
{
    return task::draftContext(m_labels->toPlainText());
}

void TaskWindowCaptureSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        if (!m_saving && m_close)
            m_close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskWindowCaptureSheet::refresh()
{
    const auto &capture = m_picker->capture();
    m_hint->setVisible(!capture);
    m_title->setVisible(capture.has_value());
    m_fullSizeButton->setVisible(capture.has_value());
    m_fullSizeButton->setEnabled(!m_saving);
    m_image->setVisible(capture.has_value());
    // The preview is scaled once per capture, not at every keystroke in the
    // labels below it.
    if (capture && capture->requestKey != m_previewKey) {
        m_title->setText(capture->source ? shownText(capture->source->title) : QStringLiteral("Window preview"));
        m_image->setPixmap(QPixmap::fromImage(capture->image.scaled(504, 300, Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation)));
    }
    m_previewKey = capture ? capture->requestKey : QString();
    // Labels are offered only for a window the picker could name, and only
    // when there is a draft to add them to.
    const bool labelled = capture && capture->source && m_insert;
    m_readRow->setVisible(labelled);
    m_read->setText(m_reading ? QStringLiteral("Reading controls…") : QStringLiteral("Read window controls"));
    m_read->setAccessibleName(m_read->text());
    m_read->setEnabled(!m_reading && !m_saving);
    const bool showsLabels = labelled && !m_labels->toPlainText().isEmpty();
    m_labelsHeading->setVisible(showsLabels);
    m_labelsSurface->setVisible(showsLabels);

    const QString context = draftContext();
    const bool fits = context.size() <= m_availableLength;
    const auto message = captureSheetMessage(m_attachError, m_picker->error(), m_contextError,
                                                                context, m_availableLength);
    m_message->setText(message.value_or(QString()));
    m_message->setAccessibleName(m_message->text());
    m_message->setVisible(message.has_value());
    m_choose->setText(m_picker->busy() ? QStringLiteral("Waiting for selection…") : QStringLiteral("Choose window…"));
    m_choose->setAccessibleName(m_choose->text());
    m_choose->setEnabled(!m_picker->busy() && !m_saving && !m_reading);
    m_attach->setVisible(capture.has_value());
    m_attach->setText(m_saving ? QStringLiteral("Attaching…") : QStringLiteral("Attach to task"));
    m_attach->setAccessibleName(m_attach->text());
    m_attach->setEnabled(!m_saving && !m_reading && !m_picker->busy() && fits);
    m_closeButton->setEnabled(!m_saving);
}

void TaskWindowCaptureSheet::readControls()
{
    const auto &capture = m_picker->capture();
    if (!capture || !capture->source || m_reading || m_saving)
        return;
    m_contextError.reset();
    m_reading = true;
    refresh();
    [](QPointer<TaskWindowCaptureSheet> self, std::shared_ptr<platform::WindowControlReader> controls,
       CapturedTaskWindow::Source source, QString key) -> QCoro::Task<> {
        // Applied only while the capture it was read for is still on screen.
        const auto current = [&] {
            const auto &now = self->m_picker->capture();
            return now && now->requestKey == key;
        };
        const bool enabled = co_await controls->enabled();
        if (!self || !current())
            co_return;
        if (!enabled) {
            // Linux has no prompt that grants one application access: the
            // user switches assistive technologies on for the desktop.
            self->m_reading = false;
            self->m_contextError = QString::fromUtf16(kControlsNotAllowed);
            self->refresh();
            co_return;
        }
        const QString labels = co_await controls->read(accessibleWindow(source));
        if (!self || !current())
            co_return;
        self->m_reading = false;
        self->m_labels->setPlainText(labels);
        if (labels.isEmpty())
            self->m_contextError = QString::fromUtf16(kNoControls);
        self->refresh();
    }(QPointer<TaskWindowCaptureSheet>(this), m_controls, *capture->source, capture->requestKey);
}

void TaskWindowCaptureSheet::attach()
{
    const auto &capture = m_picker->capture();
    if (!capture || m_saving || m_reading || draftContext().size() > m_availableLength)
        return;
    m_saving = true;
    m_attachError.reset();
    refresh();
    [](QPointer<TaskWindowCaptureSheet> self, WorkspaceModel *model, std::string taskId, CapturedTaskWindow capture,
       QString labels) -> QCoro::Task<> {
        // Applied only to the capture it was made for.
        const auto current = [&] {
            const auto &now = self->m_picker->capture();
            return now && now->requestKey == capture.requestKey;
        };
        // PNG of a 2,400-pixel window takes a few hundred milliseconds: the
        // encoding runs off the GUI thread.
        using Outcome = std::variant<CapturedTaskWindow::Attachment, QString>;
        QFuture<Outcome> work = QtConcurrent::run([capture]() -> Outcome {
            try {
                return capture.attachment();
            } catch (const CaptureTooLarge &e) {
                return QString::fromUtf8(e.what());
            }
        });
        const Outcome encoded = co_await work;
        std::optional<QString> failure;
        if (const auto *tooLarge = std::get_if<QString>(&encoded)) {
            failure = *tooLarge;
        } else if (!self || !current()) {
            // The capture went while it was encoded: nothing is sent.
            if (self) {
                self->m_saving = false;
                self->refresh();
            }
            co_return;
        } else {
            const auto &file = std::get<CapturedTaskWindow::Attachment>(encoded);
            // The capture's key: attaching it again after a failure is the same request.
            auto request = quillmere::ops::keyed(
                quillmere::ops::attachTaskFile<quillmere::ops::Road::write>(
                    taskId, file.name.toStdString(), file.type.toStdString(), file.bytes.toBase64().toStdString()),
                capture.requestKey.toStdString());
            try {
                co_await model->send(std::move(request));
            } catch (...) {
                failure = QString::fromStdString(quillmere::describeFailure(std::current_exception()));
            }
        }
        if (!self)
            co_return;
        self->m_saving = false;
        if (!current()) {
            self->refresh();
            co_return;
        }
        if (failure) {
            self->m_attachError = failure;
            self->refresh();
            co_return;
        }
        self->refresh();
        // The labels join the draft only once the screenshot is attached.
        if (!labels.isEmpty() && self->m_insert)
            self->m_insert(labels);
        if (self && self->m_close)
            self->m_close();
    }(QPointer<TaskWindowCaptureSheet>(this), &m_model, m_taskId, *capture, draftContext());
}

} // namespace quillmere::task

#include "moc_TaskWindowCaptureSheet.cpp"
