#include "ui/task/details/preview/AttachmentPreviewSheet.h"

#include "platform/apps/FileRevealer.h"
#include "ui/sheets/SheetChrome.h"
#include "ui/task/details/preview/PreviewContent.h"
#include "ui/task/logic/TaskFileImport.h"
#include "ui/task/video/TaskVideoPreview.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/ThemedScrollView.h"
#include "ui/theme/core/ShownText.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::task {

using namespace theme;
using namespace details;

namespace {

QWidget *scrolling(QWidget *content, Qt::Orientations axes, QWidget *parent)
{
    auto *scroll = new ThemedScrollView(axes, parent);
    scroll->setTrackRole([](const theme::Palette &palette) { return palette.canvas(); });
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

QWidget *tableView(const CsvTable &table, QWidget *parent)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setSpacing(8);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    const std::vector<int> widths = tableColumnWidths(table.rows);
    int gridRow = 0;
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        for (std::size_t c = 0; c < table.rows[r].size(); ++c) {
            auto *cell = new QLabel(shownText(table.rows[r][c]), content);
            cell->setTextFormat(Qt::PlainText);
            cell->setWordWrap(true);
            cell->setFixedWidth(widths[c]);
            cell->setMaximumHeight(cell->fontMetrics().lineSpacing() * 3);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            cell->setFont(textFont(TextStyle::callout, r == 0 ? QFont::DemiBold : QFont::Normal));
            grid->addWidget(cell, gridRow, int(c), Qt::AlignLeft | Qt::AlignTop);
        }
        ++gridRow;
        if (r == 0 && !widths.empty())
            grid->addWidget(new Divider(Qt::Horizontal, content), gridRow++, 0, 1, int(widths.size()));
    }
    column->addLayout(grid);
    if (table.clipped)
        column->addWidget(new RoleLabel(QStringLiteral("Open the file to see the rest."), TextStyle::caption,
                                        RoleLabel::Role::muted, content));
    column->addStretch(1);
    return scrolling(content, Qt::Horizontal | Qt::Vertical, parent);
}

QWidget *textView(const AttachmentPreview::Text &text, QWidget *parent)
{
    auto *content = new QWidget(parent);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString shown = text.text.isEmpty() ? QStringLiteral("This file is empty.") : shownText(text.text);
    column->addWidget(previewTextView(shown, codeFont(TextStyle::body), content), 1);
    if (text.clipped)
        column->addWidget(new RoleLabel(QStringLiteral("Open the file to read the rest."), TextStyle::caption,
                                        RoleLabel::Role::muted, content));
    return content;
}

} // namespace

AttachmentPreviewSheet::AttachmentPreviewSheet(WorkspaceModel &model, AttachmentPreview preview, Desktop desktop,
                                               QWidget *parent)
    : PanelSheet(model, 660, 18, 14, parent), m_preview(std::move(preview)), m_desktop(std::move(desktop))
{
    setObjectName(QStringLiteral("attachmentPreview"));
    setMinimumHeight(320);
    auto *title = new sheets::SheetTitle(shownText(m_preview.file.name),
                                 {.style = TextStyle::headline,
                                  .caption = task::fileSizeLabel(m_preview.file.byteCount),
                                  .close = nullptr},
                                 this);
    title->titleLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content()->addWidget(title);
    auto *box = new SurfaceFrame(12, this);
    box->setFill(paletteOf(this).canvas());
    auto *inside = new QVBoxLayout(box);
    inside->setContentsMargins(12, 12, 12, 12);
    inside->addWidget(contentView());
    box->setMinimumHeight(380);
    content()->addWidget(box, 1);
    m_openError = new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this);
    m_openError->hide();
    content()->addWidget(m_openError);
    auto *show = new QPushButton(QStringLiteral("Show in Files"), this);
    setButtonSymbol(show, QStringLiteral("folder"));
    auto *open = new QPushButton(QStringLiteral("Open file"), this);
    setButtonSymbol(open, QStringLiteral("arrow.up.right.square"));
    QHBoxLayout *row = buttonRow(makeCancelButton(QStringLiteral("Close")), open);
    row->insertWidget(0, show);
    connect(show, &QPushButton::clicked, this, &AttachmentPreviewSheet::showInFiles);
    connect(open, &QPushButton::clicked, this, &AttachmentPreviewSheet::openFile);
}

QWidget *AttachmentPreviewSheet::contentView()
{
    const QString name = QString::fromStdString(m_preview.file.name);
    return std::visit(
        [&](const auto &content) -> QWidget * {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, AttachmentPreview::Image>) {
                return previewPicture(content.shown, name, this);
            } else if constexpr (std::is_same_v<T, AttachmentPreview::Document>) {
                auto *page = new QWidget(this);
                auto *column = new QVBoxLayout(page);
                column->setSpacing(8);
                column->addWidget(previewPicture(content.shown, QStringLiteral("First page of ") + name, page), 1);
                if (content.pages >= 2)
                    column->addWidget(new RoleLabel(QStringLiteral("Page 1 of %1").arg(content.pages),
                                                    TextStyle::caption, RoleLabel::Role::muted, page),
                                      0, Qt::AlignHCenter);
                return page;
            } else if constexpr (std::is_same_v<T, CsvTable>) {
                return tableView(content, this);
            } else if constexpr (std::is_same_v<T, AttachmentPreview::Text>) {
                return textView(content, this);
            } else if constexpr (std::is_same_v<T, AttachmentPreview::Video>) {
                return new TaskVideoPreview(QUrl::fromLocalFile(QString::fromStdString(m_preview.url.string())),
                                                       paletteOf(this).muted(), this);
            } else {
                return new RoleLabel(QStringLiteral("Preview unavailable for this file."), TextStyle::body,
                                     RoleLabel::Role::muted, this);
            }
        },
        m_preview.content);
}

void AttachmentPreviewSheet::showInFiles()
{
    if (m_desktop.revealer)
        m_desktop.revealer->reveal(QString::fromStdString(m_preview.url.string()));
}

void AttachmentPreviewSheet::openFile()
{
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(m_preview.url.string()));
    const bool opened = m_desktop.open ? m_desktop.open(url) : QDesktopServices::openUrl(url);
    // Stays once shown, also after a later open succeeds.
    if (!opened) {
        m_openError->setText(QStringLiteral("No app could open this file."));
        m_openError->show();
    }
}

QString AttachmentPreviewSheet::openError() const
{
    return m_openError->isVisible() ? m_openError->text() : QString();
}

} // namespace quillmere::task

#include "moc_AttachmentPreviewSheet.cpp"
