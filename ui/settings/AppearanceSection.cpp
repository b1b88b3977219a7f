#include "ui/settings/AppearanceSection.h"

#include "ui/settings/SettingsControls.h"
#include "ui/settings/logic/ThemeChoiceState.h"
#include "ui/theme/Glass.h"
#include "ui/theme/GlassToggle.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace icons = quillmere::theme::icons;

namespace quillmere::settings {

using namespace theme;

namespace {

constexpr qreal kPadding = 9;
constexpr qreal kBoardHeight = 50;

QFont titleFont()
{
    return textFont(TextStyle::headline);
}

QFont detailFont()
{
    return textFont(TextStyle::caption);
}

// The sidebar and the three columns of a board, in `look`'s colours.
void paintMiniatureBoard(QPainter &painter, const QRectF &box, const Palette &look)
{
    QPainterPath clip;
    clip.addRoundedRect(box, 5, 5);
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(box, look.canvas());
    const QRectF sidebar(box.left(), box.top(), 37, box.height());
    painter.fillRect(sidebar, look.sidebarShade());
    const qreal widths[] = {16, 13, 9};
    const QColor tints[] = {look.accent(), look.muted(), look.muted()};
    qreal y = sidebar.top() + (sidebar.height() - (3 * 2 + 2 * 5)) / 2;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i, y += 7) {
        painter.setBrush(tints[i]);
        painter.drawRoundedRect(QRectF(sidebar.left() + 5, y, widths[i], 2), 1, 1);
    }
    const qreal left = sidebar.right() + 6;
    const qreal columnWidth = (box.right() - 6 - left - 2 * 6) / 3;
    for (int column = 0; column < 3; ++column) {
        const QRectF well(left + column * (columnWidth + 6), box.top() + 6, columnWidth, box.height() - 12);
        painter.setBrush(look.wellShade());
        painter.drawRoundedRect(well, 4, 4);
        painter.setBrush(look.card());
        for (int card = 0; card < (column == 0 ? 3 : 2); ++card)
            painter.drawRoundedRect(QRectF(well.left() + 3, well.top() + 3 + card * 9, well.width() - 6, 6), 2, 2);
    }
    painter.restore();
}

} // namespace

ThemeCard::ThemeCard(pairwell::QuillmereTheme theme, const QString &detail, QWidget *parent)
    : QAbstractButton(parent), m_theme(theme), m_detail(detail)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    const QString title = QString::fromUtf8(pairwell::displayTitle(theme));
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(detail);
    // As high as the highest card of the row: a detail on two lines makes
    // its neighbours as high, not a row of unequal cards.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QSize ThemeCard::sizeHint() const
{
    return {180, heightForWidth(180)};
}

int ThemeCard::heightForWidth(int width) const
{
    const int title = QFontMetrics(titleFont()).height();
    // The width the detail is drawn in: the frame's half-pixel inset and the padding off the card's.
    const int inner = std::max(1, int(std::floor(width - 1 - 2 * kPadding)));
    const int detail =
        QFontMetrics(detailFont()).boundingRect(QRect(0, 0, inner, 1000), Qt::TextWordWrap, m_detail).height();
    return int(2 * kPadding + kBoardHeight + 8 + title + 8 + detail);
}

void ThemeCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Palette palette = paletteOf(this);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintSurface(painter, frame, 8, isChecked() ? palette.selectionShade() : palette.card(), palette);
    const QRectF inner = frame.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    paintMiniatureBoard(painter, QRectF(inner.left(), inner.top(), inner.width() - 6, kBoardHeight),
                        Palette{.theme = m_theme});

    const QFontMetricsF titleMetrics(titleFont());
    const QRectF titleRow(inner.left(), inner.top() + kBoardHeight + 8, inner.width(), titleMetrics.height());
    painter.setFont(titleFont());
    painter.setPen(palette.text());
    painter.drawText(titleRow.adjusted(0, 0, -20, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (isChecked())
        icons::paintSymbol(painter, QRectF(titleRow.right() - 16, titleRow.top(), 16, titleRow.height()),
                           QStringLiteral("checkmark.circle.fill"), 13, palette.accent());
    painter.setFont(detailFont());
    painter.setPen(palette.muted());
    const QRectF detailRow(inner.left(), titleRow.bottom() + 8, std::floor(inner.width()),
                           inner.bottom() - titleRow.bottom() - 8);
    painter.drawText(detailRow, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_detail);
    if (hasFocus()) {
        painter.setPen(QPen(palette.accent(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 7, 7);
    }
}

AppearanceSection::AppearanceSection(quillmere::WorkspaceModel &model, QWidget *parent)
    : QWidget(parent), m_state(new ThemeChoiceState(model, this)),
      m_toggle(new GlassToggle(QStringLiteral("Follow the system light/dark appearance"), this)),
      m_error(new RoleLabel(QString(), TextStyle::caption, RoleLabel::Role::danger, this))
{
    // Never taller than its contents: the cards grow only to their row.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(11);
    stack->addWidget(settingsSection(QStringLiteral("Make yourself at home"),
                                     QStringLiteral("Choose the canvas you like working in."), this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    const std::pair<pairwell::QuillmereTheme, const char *> themes[] = {
        {pairwell::QuillmereTheme::graphite, "Quiet focus. A darker canvas."},
        {pairwell::QuillmereTheme::paper, "A softer place to get things done."},
        {pairwell::QuillmereTheme::light, "Crisp, clear, and familiar."},
    };
    for (int i = 0; i < 3; ++i) {
        auto *card = new ThemeCard(themes[i].first, QString::fromUtf8(themes[i].second), this);
        connect(card, &QAbstractButton::clicked, this, [this, card] { m_state->useTheme(card->theme()); });
        grid->addWidget(card, 0, i);
        grid->setColumnStretch(i, 1);
        m_cards[std::size_t(i)] = card;
    }
    stack->addLayout(grid);
    m_toggle->setObjectName(QStringLiteral("followSystemAppearance"));
    m_toggle->setAccessibleName(m_toggle->text());
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) {
        m_state->setFollowsSystem(on);
        refreshView(); // a dropped choice puts the toggle back
    });
    stack->addWidget(m_toggle, 0, Qt::AlignLeft);
    m_error->setObjectName(QStringLiteral("themeError"));
    stack->addWidget(m_error);
    connect(m_state, &ThemeChoiceState::changed, this, &AppearanceSection::refreshView);
    refreshView();
}

ThemeCard *AppearanceSection::card(pairwell::QuillmereTheme theme) const
{
    for (ThemeCard *card : m_cards)
        if (card->theme() == theme)
            return card;
    return nullptr;
}

void AppearanceSection::refreshView()
{
    for (ThemeCard *card : m_cards) {
        card->setChecked(m_state->isChosen(card->theme()));
        card->update();
    }
    const QSignalBlocker quiet(m_toggle);
    m_toggle->setChecked(m_state->followsSystem());
    const auto &error = m_state->themeError();
    m_error->setText(error ? shownText(*error) : QString());
    m_error->setVisible(error.has_value());
}

} // namespace quillmere::settings

#include "moc_AppearanceSection.cpp"
