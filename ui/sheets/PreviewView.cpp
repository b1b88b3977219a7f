#include "ui/sheets/PreviewView.h"

#include "model/WorkspaceModel.h"
#include "pairwell/json/Uuid.h"
#include "service/BusyWork.h"
#include "service/records/RestoreResponse.h"
#include "ui/theme/Glass.h"
#include "ui/theme/core/ShownText.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::sheets {

using namespace theme;

PreviewView::PreviewView(WorkspaceModel &model, Preview preview, QWidget *parent)
    : SheetView(model, 475, 24, 15, parent), m_preview(std::move(preview)),
      m_kind(sheets::previewKind(m_preview.action)), m_requestKey(pairwell::newUuidText()),
      m_confirm(new QPushButton(QString::fromUtf8(sheets::confirmLabel(m_kind)), body()))
{
    setObjectName(QStringLiteral("previewSheet"));
    column()->addWidget(new SheetTitle(
        model, QString::fromUtf8(sheets::previewTitle(m_kind)), [this] { requestCancel(); }, body()));
    auto *detail = new RoleLabel(shownText(m_preview.detail()), TextStyle::body, RoleLabel::Role::muted, body());
    detail->setObjectName(QStringLiteral("previewDetail"));
    column()->addWidget(detail);
    if (const auto names = sheets::taskNamesLine(m_preview.summary.taskNames)) {
        auto *line = new RoleLabel(shownText(*names), TextStyle::caption, RoleLabel::Role::text, body());
        line->setObjectName(QStringLiteral("previewTaskNames"));
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // At most three lines.
        line->setMaximumHeight(QFontMetrics(line->font()).lineSpacing() * 3);
        column()->addWidget(line);
    }
    if (const auto path = sheets::shownPath(m_preview.summary)) {
        auto *line = new RoleLabel(shownText(*path), TextStyle::caption, RoleLabel::Role::text, body());
        line->setObjectName(QStringLiteral("previewPath"));
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column()->addWidget(line);
    }

    m_confirm->setObjectName(QStringLiteral("previewConfirm"));
    setGlassAction(m_confirm, GlassAction{.prominent = false,
                                          .height = 30,
                                          .cornerRadius = std::nullopt,
                                          .usesAccentOutline = false,
                                          .destructive = true});
    buttonRow(makeCancelButton(), m_confirm);
    connect(m_confirm, &QPushButton::clicked, this, &PreviewView::confirm);
}

void PreviewView::cancel()
{
    if (m_kind == PreviewKind::deletion) {
        m_model.window().setSheet(std::nullopt);
        return;
    }
    // The restore began in Settings, which takes the preview's place at once;
    // the service then drops the backup it unpacked for the preview.
    WorkspaceModel *model = &m_model;
    model->window().setSheet(WorkspaceSheet::plain(WorkspaceSheet::Plain::settings));
    model->perform([model]() -> QCoro::Task<> { co_await model->send(ops::cancelRestore()); });
}

void PreviewView::confirm()
{
    if (isBusy())
        return;
    setBusy(true);
    runConfirm();
}

QCoro::Task<> PreviewView::runConfirm()
{
    WorkspaceModel *model = &m_model;
    const PreviewKind kind = m_kind;
    auto request = ops::confirmDestructiveAction(m_preview.token, m_requestKey);
    auto work = [model, kind, request = std::move(request)]() mutable -> QCoro::Task<> {
        const RestoreResponse reply = co_await model->send(std::move(request));
        model->window().setSheet(std::nullopt);
        model->window().setUndoTrash(std::nullopt);
        // Navigating clears the banner, so it comes first.
        if (kind == PreviewKind::restore)
            model->navigate(WorkspacePage::dashboard());
        model->window().setBanner(std::string(sheets::confirmedBanner(kind, reply.safetyBackup.has_value())));
    };
    return BusyWork::settle(QPointer<SheetView>(this), std::move(work));
}

} // namespace quillmere::sheets

#include "moc_PreviewView.cpp"
