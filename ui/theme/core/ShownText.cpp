#include "ui/theme/core/ShownText.h"

namespace quillmere::theme {

namespace {

constexpr char16_t kControlPictures = 0x2400; // ␀, the first of U+2400–U+241F
constexpr char16_t kDeletePicture = 0x2421;   // ␡

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString shownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\t' || c == u'\n') {
            shown.append(QChar(c));
        } else if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                continue; // CR LF: the line feed is the break
            shown.append(QChar(kControlPictures + c));
        } else if (c < 0x20) {
            shown.append(QChar(kControlPictures + c));
        } else if (c == 0x7F) {
            shown.append(QChar(kDeletePicture));
        } else if (c >= 0x80 && c <= 0x9F) {
            shown.append(QChar::ReplacementCharacter);
        } else if (!isBidiControl(c)) {
            shown.append(QChar(c));
        }
    }
    return shown;
}

QString shownText(const std::string &utf8)
{
    return shownText(QString::fromStdString(utf8));
}

QString shownButtonText(const QString &text)
{
    QString shown = shownText(text);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

QString shownButtonText(const std::string &utf8)
{
    return shownButtonText(QString::fromStdString(utf8));
}

QString shownToolTip(const QString &text)
{
    const QString shown = shownText(text);
    if (!shown.contains(QLatin1Char('<')) && !shown.contains(QLatin1Char('&')))
        return shown;
    // Markup escaped, and the text's own spaces and line breaks kept.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace quillmere::theme
