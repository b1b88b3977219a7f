#include "ui/theme/IssueTypeBadge.h"

#include "ui/theme/Badge.h"
#include "ui/theme/Palette.h"

#include <QPainter>

namespace quillmere::theme {

namespace {

constexpr BadgeLook kIssueTypeLook{.textStyle = TextStyle::caption,
                                   .iconGap = 4,
                                   .horizontalPadding = 8,
                                   .verticalPadding = 4,
                                   .cornerRadius = std::nullopt,
                                   .fillOpacity = 0.11f};

const QFont &issueTypeFont()
{
    static const QFont font = textFont(kIssueTypeLook.textStyle, QFont::DemiBold);
    return font;
}

QString title(pairwell::IssueType type)
{
    const std::string_view text = pairwell::json::textOf(type);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString symbolOf(pairwell::IssueType type)
{
    const std::string_view symbol = pairwell::symbol(type);
    return QString::fromLatin1(symbol.data(), qsizetype(symbol.size()));
}

} // namespace

IssueTypeBadge::IssueTypeBadge(pairwell::IssueType type, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_type(type), m_tint(tint)
{
    setAccessibleName(QStringLiteral("Issue type: ") + title(type));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize IssueTypeBadge::sizeHint() const
{
    return sizeFor(m_type);
}

QSize IssueTypeBadge::sizeFor(pairwell::IssueType type)
{
    return badgeSize(kIssueTypeLook, issueTypeFont(), title(type));
}

void IssueTypeBadge::paint(QPainter &painter, QPointF at, pairwell::IssueType type, const QColor &tint)
{
    paintBadge(painter, at, kIssueTypeLook, issueTypeFont(), symbolOf(type), title(type), tint);
}

void IssueTypeBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QPointF(0, 0), m_type, m_tint);
}

} // namespace quillmere::theme

#include "moc_IssueTypeBadge.cpp"
