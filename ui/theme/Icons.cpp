#include "ui/theme/Icons.h"

#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

namespace quillmere::theme {

Q_LOGGING_CATEGORY(lcIcons, "quillmere.ui.icons")

namespace icons {

namespace {

struct SymbolEntry
{
    const char *symbol;
    const char *lucide;
    bool filled;
};

constexpr SymbolEntry kSymbols[] = {
#include "ui/theme/SymbolTable.inc"
};

const SymbolEntry *entryFor(const QString &symbol)
{
    static const QHash<QString, const SymbolEntry *> table = [] {
        QHash<QString, const SymbolEntry *> t;
        for (const SymbolEntry &e : kSymbols)
            t.insert(QString::fromLatin1(e.symbol), &e);
        return t;
    }();
    return table.value(symbol, nullptr);
}

struct SymbolKey
{
    const SymbolEntry *entry;
    int pixels;
    QRgb rgba;
    int weight;

    friend bool operator==(const SymbolKey &, const SymbolKey &) = default;
};

size_t qHash(const SymbolKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.entry, key.pixels, key.rgba, key.weight);
}

QString strokeWidthFor(QFont::Weight weight)
{
    if (weight >= QFont::Bold)
        return QStringLiteral("2.5");
    if (weight >= QFont::DemiBold)
        return QStringLiteral("2.25");
    if (weight >= QFont::Medium)
        return QStringLiteral("2");
    return QStringLiteral("1.75");
}

// Lucide draws in "currentColor"; the colour and stroke are written into the
// SVG text so the renderer paints the final look in one pass.
QByteArray tintedSvg(const SymbolEntry &entry, const QColor &color, QFont::Weight weight)
{
    static QHash<QString, QByteArray> sources;
    const QString name = QString::fromLatin1(entry.lucide);
    auto it = sources.find(name);
    if (it == sources.end()) {
        QFile file(QStringLiteral(":/quillmere/icons/lucide/%1.svg").arg(name));
        it = sources.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    QByteArray svg = *it;
    const QByteArray rgb = color.name(QColor::HexRgb).toLatin1();
    svg.replace("stroke-width=\"2\"", "stroke-width=\"" + strokeWidthFor(weight).toLatin1() + "\"");
    if (entry.filled)
        svg.replace("fill=\"none\"", "fill=\"" + rgb + "\"");
    svg.replace("currentColor", rgb);
    return svg;
}

QImage renderSvg(const QByteArray &svg, QSize pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

} // namespace

QString lucideName(const QString &symbol)
{
    const SymbolEntry *entry = entryFor(symbol);
    return entry ? QString::fromLatin1(entry->lucide) : QString();
}

qreal symbolSide(qreal fontSize)
{
    return std::round(fontSize * 1.2);
}

QPixmap symbolPixmap(const QString &symbol, qreal fontSize, const QColor &color, qreal devicePixelRatio,
                     QFont::Weight weight)
{
    const SymbolEntry *entry = entryFor(symbol);
    if (!entry) {
        static QSet<QString> warned;
        if (!warned.contains(symbol)) {
            warned.insert(symbol);
            qCWarning(lcIcons) << "No icon for the symbol" << symbol;
        }
        return {};
    }
    const int pixels = qMax(1, qRound(symbolSide(fontSize) * devicePixelRatio));
    // Looked up on every paint: a key of plain values, no text to build.
    const SymbolKey key{entry, pixels, color.rgba(), int(weight)};
    static QHash<SymbolKey, QPixmap> cache;
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;
    QImage image = renderSvg(tintedSvg(*entry, color, weight), QSize(pixels, pixels));
    if (image.isNull())
        return {};
    if (color.alpha() < 255) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(image.rect(), QColor(0, 0, 0, color.alpha()));
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // Themes, sizes and weights in use are few; a runaway mix starts afresh.
    if (cache.size() >= 1024)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

void paintSymbol(QPainter &painter, const QRectF &box, const QString &symbol, qreal fontSize, const QColor &color,
                 QFont::Weight weight)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = symbolPixmap(symbol, fontSize, color, dpr, weight);
    if (pixmap.isNull())
        return;
    const qreal side = pixmap.width() / dpr;
    painter.drawPixmap(QPointF(box.center().x() - side / 2, box.center().y() - side / 2), pixmap);
}

QPixmap agentLogo(pairwell::PhoneAgent agent, int side, const QColor &color)
{
    static QHash<SymbolKey, QPixmap> cache;
    // The same key shape as symbols: no entry, the agent in place of a weight.
    const SymbolKey key{nullptr, side, color.rgba(), int(agent)};
    if (const auto it = cache.constFind(key); it != cache.cend())
        return *it;

    // Named as the records name the agents' bundled marks.
    static const char *const names[] = {"claude-mark", "openai-mark", "gemini-mark"};
    QFile file(QStringLiteral(":/quillmere/icons/agents/%1.svg").arg(QLatin1String(names[int(agent)])));
    QImage image;
    if (file.open(QIODevice::ReadOnly))
        image = renderSvg(file.readAll(), QSize(side, side));
    if (image.isNull()) {
        // The terminal symbol stands in for a logo that cannot be loaded.
        return symbolPixmap(QStringLiteral("terminal"), side / 1.2, color, 1.0);
    }
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    const QPixmap pixmap = QPixmap::fromImage(std::move(image));
    if (cache.size() >= 256)
        cache.clear();
    cache.insert(key, pixmap);
    return pixmap;
}

} // namespace icons

} // namespace quillmere::theme
