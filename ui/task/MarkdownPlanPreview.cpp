#include "ui/task/MarkdownPlanPreview.h"

#include "ui/task/ChartObject.h"
#include "ui/task/MarkdownAccessibility.h"
#include "ui/task/MarkdownDocument.h"
#include "ui/theme/Links.h"
#include "ui/theme/Palette.h"
#include "ui/theme/core/ShownText.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>

namespace quillmere::task {

using namespace theme;

MarkdownPlanPreview::MarkdownPlanPreview(const QString &markdown, bool linksEnabled, qreal spacing, QWidget *parent)
    : QTextBrowser(parent), m_markdown(markdown), m_linksEnabled(linksEnabled), m_spacing(spacing),
      m_charts(new ChartObject(this)), m_elements(new MarkdownElements(this, m_charts))
{
    installMarkdownAccessibility();
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setTextInteractionFlags(linksEnabled ? Qt::TextBrowserInteraction : Qt::TextSelectableByMouse);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownPlanPreview::openLink);
    // A layout at the shown width that comes out taller or shorter than the
    // height measured for it (a new font, a late pass) asks for that height,
    // so the last line is never left below the widget's edge.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF &size) {
                if (width() != m_measuredWidth || document()->textWidth() != width() - 2 * frameWidth())
                    return;
                if (qCeil(size.height()) + 2 * frameWidth() > m_measuredHeight) {
                    m_measuredWidth = -1;
                    updateGeometry();
                }
            });
    rebuild();
}

MarkdownPlanPreview::~MarkdownPlanPreview() = default;

void MarkdownPlanPreview::setMarkdown(const QString &markdown)
{
    if (markdown == m_markdown)
        return;
    m_markdown = markdown;
    rebuild();
}

bool MarkdownPlanPreview::opensAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
           && (scheme == QLatin1String("https") || scheme == QLatin1String("http")
               || scheme == QLatin1String("mailto"));
}

void MarkdownPlanPreview::openLink(const QUrl &url)
{
    // Agents write these links: only web and mail addresses leave the app.
    if (!m_linksEnabled || !opensAddress(url))
        return;
    emit linkOpened(url);
    theme::openLink(this, url);
}

void MarkdownPlanPreview::rebuild()
{
    const Palette palette = paletteOf(this);
    QPalette colors = this->palette();
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, palette.text());
    setPalette(colors);
    // The tables and charts the elements stand for go with the old document.
    m_elements->forget();
    const QByteArray utf8 = shownText(m_markdown).toUtf8();
    const auto blocks = pairwell::MarkdownResultBlock::parse(std::string_view(utf8.constData(), utf8.size()));
    writeMarkdownDocument(*document(), blocks, palette, m_linksEnabled, m_spacing, *m_charts);
    m_measuredWidth = -1;
    updateGeometry();
    if (QAccessible::isActive()) {
        QAccessibleEvent reorder(viewport(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reorder);
    }
}

int MarkdownPlanPreview::heightForWidth(int width) const
{
    if (width == m_measuredWidth)
        return m_measuredHeight;
    // The document keeps this width: the widget lays it out at the width it
    // is given next anyway, and laying out twice is what costs.
    QTextDocument *doc = document();
    // Setting the width it has lays the whole document out again: a growing
    // reply, measured anew for its new text, is laid out at this width already.
    if (const qreal text = std::max(1, width - 2 * frameWidth()); doc->textWidth() != text)
        doc->setTextWidth(text);
    int height = qCeil(doc->size().height()) + 2 * frameWidth();
    if (doc->idealWidth() > width) // a wide table scrolls sideways
        height += horizontalScrollBar()->sizeHint().height();
    m_measuredWidth = width;
    m_measuredHeight = height;
    return height;
}

QSize MarkdownPlanPreview::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 480;
    return {width, heightForWidth(width)};
}

QSize MarkdownPlanPreview::minimumSizeHint() const
{
    return {80, heightForWidth(std::max(width(), 80))};
}

void MarkdownPlanPreview::changeEvent(QEvent *event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_measuredWidth = -1;
        updateGeometry();
    }
    if (event->type() == QEvent::PaletteChange && m_charts) {
        const Palette palette = paletteOf(this);
        if (palette.text() != this->palette().color(QPalette::Text))
            rebuild();
    }
}

void MarkdownPlanPreview::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

} // namespace quillmere::task

#include "moc_MarkdownPlanPreview.cpp"
