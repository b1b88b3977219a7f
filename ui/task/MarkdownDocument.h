#pragma once

#include "pairwell/markdown/MarkdownResultBlock.h"
#include "ui/theme/Palette.h"

class QTextDocument;

namespace quillmere::task {

class ChartObject;

// Writes Markdown blocks into a document, `spacing` apart.
void writeMarkdownDocument(QTextDocument &document, const std::vector<pairwell::MarkdownResultBlock> &blocks,
                           const theme::Palette &palette, bool linksEnabled, qreal spacing, ChartObject &charts);

// The look of one line of text: a heading, a check box, a bullet or plain.
struct LineLook
{
    enum Kind { heading1, heading2, heading3, checkBox, bullet, plain } kind = plain;
    bool checked = false;
    std::string_view rest; // what is shown after the marker
};
LineLook lineLook(std::string_view line);

} // namespace quillmere::task
