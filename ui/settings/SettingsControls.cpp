#include "ui/settings/SettingsControls.h"

#include "model/WindowState.h"
#include "ui/theme/AgentMark.h"
#include "ui/theme/FileDialogs.h"
#include "ui/theme/Icons.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace icons = quillmere::theme::icons;

namespace quillmere::settings {

using namespace theme;

SymbolText::SymbolText(const QString &symbol, const QString &text, RoleLabel::Role role, TextStyle style,
                       QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_role(role), m_size(textSize(style)), m_icon(new QLabel(this)),
      m_text(new RoleLabel(text, style, role, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_text->setTextFormat(Qt::PlainText);
    paintSymbol();
}

void SymbolText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void SymbolText::paintSymbol()
{
    const QColor color = RoleLabel::colorOf(m_role, paletteOf(this));
    m_icon->setPixmap(icons::symbolPixmap(m_symbol, m_size, color, devicePixelRatioF()));
}

QWidget *settingsSection(const QString &title, const QString &detail, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    auto *heading = new RoleLabel(title, TextStyle::lead, RoleLabel::Role::text, block, QFont::DemiBold);
    heading->setAccessibleName(title);
    heading->setAccessibleDescription(QStringLiteral("heading"));
    stack->addWidget(heading);
    stack->addWidget(new RoleLabel(detail, TextStyle::callout, RoleLabel::Role::muted, block));
    return block;
}

QIcon agentIcon(quillmere::Agent agent, int size, const QWidget *widget)
{
    const qreal ratio = widget ? widget->devicePixelRatioF() : 1;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintAgentMark(painter, QRectF(0, 0, size, size), quillmere::phoneAgent(agent), paletteOf(widget).isDark());
    return QIcon(pixmap);
}

RoleLabel *closingCaption(quillmere::WindowState &window, const QString &staying, const QString &quitting,
                          TextStyle style, QWidget *parent)
{
    auto *caption = new RoleLabel(QString(), style, RoleLabel::Role::muted, parent);
    const auto say = [&window, caption, staying, quitting] {
        caption->setText(window.closingQuits() ? quitting : staying);
    };
    say();
    QObject::connect(&window, &quillmere::WindowState::closingQuitsChanged, caption, say);
    return caption;
}

namespace {

// Waits for a dialog opened with open(); the selected path, or none.
QCoro::Task<std::optional<QString>> finish(QPointer<QFileDialog> dialog)
{
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    dialog->deleteLater();
    const QStringList chosen = dialog->selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace

QCoro::Task<std::optional<QString>> chooseDirectory(QWidget *parent, QString purpose, QString title, QString prompt)
{
    QPointer<QFileDialog> dialog = fileDialog(parent, title, purpose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, prompt);
    // Qt's own dialog: the portal's drops the confirm button's label.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    co_return co_await finish(dialog);
}

QCoro::Task<std::optional<QString>> chooseOpenFile(QWidget *parent, QString purpose, QString title,
                                                   QStringList filters)
{
    QPointer<QFileDialog> dialog = fileDialog(parent, title, purpose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(filters);
    co_return co_await finish(dialog);
}

QCoro::Task<std::optional<QString>> chooseSaveFile(QWidget *parent, QString purpose, QString title,
                                                   QString proposedName)
{
    QPointer<QFileDialog> dialog = fileDialog(parent, title, purpose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QString suffix = QFileInfo(proposedName).suffix();
    if (!suffix.isEmpty()) {
        dialog->setNameFilter(QStringLiteral("*.") + suffix);
        dialog->setDefaultSuffix(suffix);
    }
    dialog->selectFile(proposedName);
    co_return co_await finish(dialog);
}

} // namespace quillmere::settings

#include "moc_SettingsControls.cpp"
