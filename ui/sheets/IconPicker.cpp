#include "ui/sheets/IconPicker.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Glass.h"
#include "ui/theme/ProjectIcon.h"
#include "ui/theme/core/ShownText.h"

#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quillmere::sheets {

using namespace theme;

IconTile::IconTile(IconKey key, QWidget *parent) : QAbstractButton(parent), m_key(std::move(key))
{
    const QString label = QString::fromStdString(sheets::iconTileLabel(m_key));
    setObjectName(QStringLiteral("iconTile"));
    setToolTip(label);
    setAccessibleName(label);
    // Checked is how the selected tile tells assistive tools it is selected.
    setCheckable(true);
    setFixedSize(36, 33);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void IconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    paintSurface(painter, QRectF(rect()), 6, isChecked() ? std::optional(palette.selectionShade()) : std::nullopt,
                 palette);
    const QRectF square(QPointF(0, 0), QSizeF(14, 14));
    ProjectIcon::paint(painter, square.translated(QRectF(rect()).center() - square.center()), m_key, palette.text());
    if (hasFocus()) {
        const qreal inset = theme::kFocusRingWidth / 2;
        theme::paintFocusRing(painter, theme::glassShape(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6),
                              palette);
    }
}

IconPicker::IconPicker(WorkspaceModel &model, Board board, QWidget *parent)
    : SheetView(model, 465, 23, 16, parent), m_board(std::move(board)), m_selected(m_board.icon),
      m_save(new QPushButton(QStringLiteral("Save icon"), body()))
{
    setObjectName(QStringLiteral("iconPicker"));
    column()->addWidget(new SheetTitle(model, QStringLiteral("Change project icon"), {}, body()));
    auto *name = new RoleLabel(shownText(m_board.name), TextStyle::body, RoleLabel::Role::muted, body());
    name->setTextFormat(Qt::PlainText);
    column()->addWidget(name);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    int index = 0;
    for (const IconKey &key : sheets::iconTiles()) {
        auto *tile = new IconTile(key, body());
        connect(tile, &IconTile::clicked, this, [this, key] { choose(key); });
        grid->addWidget(tile, index / sheets::kIconColumns, index % sheets::kIconColumns);
        m_tiles.push_back(tile);
        ++index;
    }
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(grid);
    centred->addStretch(1);
    column()->addLayout(centred);

    m_save->setObjectName(QStringLiteral("iconSave"));
    glassPrimary(m_save, false);
    buttonRow(makeCancelButton(), m_save);
    connect(m_save, &QPushButton::clicked, this, &IconPicker::save);
    auto *enter = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(enter, &QShortcut::activated, this, &IconPicker::save);
    choose(m_selected);
}

void IconPicker::choose(const IconKey &key)
{
    m_selected = key;
    // A stored key the catalogue lacks selects no tile, not even the default.
    for (IconTile *tile : m_tiles)
        tile->setChecked(tile->key() == m_selected);
    m_save->setEnabled(m_selected != m_board.icon);
}

IconTile *IconPicker::tile(const IconKey &key) const
{
    for (IconTile *tile : m_tiles)
        if (tile->key() == key)
            return tile;
    return nullptr;
}

void IconPicker::save()
{
    if (isBusy() || !m_save->isEnabled())
        return;
    setBusy(true);
    runSave();
}

QCoro::Task<> IconPicker::runSave()
{
    return sendThenClose(ops::setBoardIcon(m_board.id, m_board.revision, m_selected));
}

} // namespace quillmere::sheets

#include "moc_IconPicker.cpp"
