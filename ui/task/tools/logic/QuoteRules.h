#pragma once

#include <QString>

#include <optional>
#include <string>

namespace quillmere::task::tools {

// A quote holds at most this many UTF-16 code units: the selection and the
// edited excerpt alike.
inline constexpr qsizetype kMaxQuoteUnits = 3000;

// What "Review quote" takes: the selection, else the whole reply when it is
// short enough, else nothing (the user must select a part).
QString quotableText(const QString &selection, const QString &reply);

// At most 3,000 units, not blank once trimmed, no NUL. Not trimmed itself.
bool validQuote(const QString &text);

// A text widget's selection as plain text: its paragraph and line
// separators (U+2029, U+2028) read as line feeds, so counting and the
// service's check see what the reply holds.
QString plainSelection(QString selected);

// The link back to the reply, in the preview scheme for a QA build; none
// when the task id is not a UUID or the reply id is empty, over 240 units
// or holds control characters.
std::optional<QString> replyLink(const std::string &taskId, const std::string &messageId, bool preview);

// The quote inserted into the draft: "[author · task](link)", " (edited
// excerpt)" when the excerpt was changed, then every line of the excerpt
// after "> ", with each newline character splitting on its own.
QString quoteText(const QString &author, const QString &taskLabel, const QString &link, const QString &original,
                  const QString &excerpt);

} // namespace quillmere::task::tools
