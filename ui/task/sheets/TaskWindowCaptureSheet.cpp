#include "ui/task/sheets/TaskWindowCaptureSheet.h"

#include "model/Operations.h"
#include "model/WorkspaceModel.h"
#include "service/ServiceFailure.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <variant>

#include <unistd.h>

using quillmere::WorkspaceModel;
using quillmere::platform::WindowCapture;
using quillmere::sheets::CapturedTaskWindow;
using quillmere::sheets::TaskWindowPicker;

namespace {

bool &chooserOpen()
{
    static bool open = false;
    return open;
}

} // namespace

WindowChooserDialog::WindowChooserDialog(WindowCapture &windows, QWidget *parent)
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

void WindowChooserDialog::present(std::vector<WindowCapture::Window> windows, Callbacks callbacks)
{
    chooserOpen() = true;
    m_open = true;
    m_shown = std::move(windows);
    m_callbacks = std::move(callbacks);
    m_list->clear();
    for (const auto &w : m_shown) {
        auto *item = new QListWidgetItem(w.title, m_list);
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

TaskWindowCaptureSheet::TaskWindowCaptureSheet(WorkspaceModel &model, std::string taskId, WindowCapture &windows,
                                               quillmere::sheets::WindowChooser &chooser, std::function<void()> close,
                                               QWidget *parent)
    : QWidget(parent), m_model(model), m_taskId(std::move(taskId)), m_close(std::move(close)),
      m_picker(new TaskWindowPicker(windows, chooser, qint64(::getpid()), this)),
      m_hint(new RoleLabel(QStringLiteral("Choose a single window to preview its screenshot before attaching it."),
                           RoleLabel::Role::muted, 12, this)),
      m_title(new QLabel(this)), m_image(new QLabel(this)),
      m_message(new RoleLabel(QString(), RoleLabel::Role::danger, 11, this)), m_choose(new QPushButton(this)),
      m_attach(new QPushButton(this)), m_closeButton(new QPushButton(QStringLiteral("Close"), this))
{
    setObjectName(QStringLiteral("taskWindowCapture"));
    setAccessibleName(QStringLiteral("Capture a window"));
    setFixedWidth(540);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Capture a window"), this);
    title->setFont(uiFont(17, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    m_closeButton->setAccessibleName(m_closeButton->text());
    header->addWidget(m_closeButton);
    column->addLayout(header);
    column->addWidget(m_hint);
    m_title->setFont(uiFont(11, QFont::DemiBold));
    column->addWidget(m_title);
    m_image->setObjectName(QStringLiteral("selectedWindowScreenshot"));
    m_image->setAccessibleName(QStringLiteral("Selected window screenshot"));
    m_image->setMaximumHeight(300);
    m_image->setAlignment(Qt::AlignCenter);
    column->addWidget(m_image);
    column->addWidget(m_message);
    auto *footer = new QHBoxLayout;
    m_choose->setObjectName(QStringLiteral("chooseTaskWindow"));
    footer->addWidget(m_choose);
    footer->addStretch(1);
    m_attach->setObjectName(QStringLiteral("attachSelectedWindow"));
    glassPrimary(m_attach, false);
    footer->addWidget(m_attach);
    column->addLayout(footer);

    connect(m_choose, &QPushButton::clicked, this, [this] {
        m_attachError.reset();
        m_picker->choose();
    });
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

QString TaskWindowCaptureSheet::messageText() const
{
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

QString TaskWindowCaptureSheet::previewTitle() const
{
    return m_title->isVisibleTo(this) ? m_title->text() : QString();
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
    m_image->setVisible(capture.has_value());
    if (capture) {
        m_title->setText(capture->source ? capture->source->title : QStringLiteral("Window preview"));
        m_image->setPixmap(QPixmap::fromImage(capture->image.scaled(504, 300, Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation)));
    }
    const std::optional<QString> message = m_attachError ? m_attachError : m_picker->error();
    m_message->setText(message.value_or(QString()));
    m_message->setAccessibleName(m_message->text());
    m_message->setVisible(message.has_value());
    m_choose->setText(m_picker->busy() ? QStringLiteral("Waiting for selection…") : QStringLiteral("Choose window…"));
    m_choose->setAccessibleName(m_choose->text());
    m_choose->setEnabled(!m_picker->busy() && !m_saving);
    m_attach->setVisible(capture.has_value());
    m_attach->setText(m_saving ? QStringLiteral("Attaching…") : QStringLiteral("Attach to task"));
    m_attach->setAccessibleName(m_attach->text());
    m_attach->setEnabled(!m_saving && !m_picker->busy());
    m_closeButton->setEnabled(!m_saving);
}

void TaskWindowCaptureSheet::attach()
{
    const auto &capture = m_picker->capture();
    if (!capture || m_saving)
        return;
    m_saving = true;
    m_attachError.reset();
    refresh();
    [](QPointer<TaskWindowCaptureSheet> self, WorkspaceModel *model, std::string taskId,
       CapturedTaskWindow capture) -> QCoro::Task<> {
        // PNG of a 2,400-pixel window takes a few hundred milliseconds: the
        // encoding runs off the GUI thread.
        using Outcome = std::variant<CapturedTaskWindow::Attachment, QString>;
        QFuture<Outcome> work = QtConcurrent::run([capture]() -> Outcome {
            try {
                return capture.attachment();
            } catch (const quillmere::sheets::CaptureTooLarge &e) {
                return QString::fromUtf8(e.what());
            }
        });
        const Outcome encoded = co_await work;
        std::optional<QString> failure;
        if (const auto *tooLarge = std::get_if<QString>(&encoded)) {
            failure = *tooLarge;
        } else {
            const auto &file = std::get<CapturedTaskWindow::Attachment>(encoded);
            auto request = quillmere::ops::attachTaskFile<quillmere::ops::Road::write>(
                taskId, file.name.toStdString(), file.type.toStdString(), file.bytes.toBase64().toStdString());
            // The capture's key: attaching it again after a failure is the same request.
            request.input["requestKey"] = capture.requestKey.toStdString();
            try {
                co_await model->send(std::move(request));
            } catch (...) {
                failure = QString::fromStdString(quillmere::describeFailure(std::current_exception()));
            }
        }
        if (!self)
            co_return;
        self->m_saving = false;
        // Applied only to the capture it was made for.
        const auto &now = self->m_picker->capture();
        if (!now || now->requestKey != capture.requestKey) {
            self->refresh();
            co_return;
        }
        if (failure) {
            self->m_attachError = failure;
            self->refresh();
            co_return;
        }
        self->refresh();
        if (self->m_close)
            self->m_close();
    }(QPointer<TaskWindowCaptureSheet>(this), &m_model, m_taskId, *capture);
}
