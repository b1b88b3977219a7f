#pragma once

#include "pairwell/taskviews/TaskFile.h"
#include "ui/task/details/logic/CsvTable.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <variant>

namespace quillmere::task::details {

// One attached file made ready to show: its verified copy in the cache
// folder and what the preview sheet draws, all decoded before it opens.
struct AttachmentPreview
{
    static constexpr int kSide = 1400;              // pixels on the longer side
    static constexpr qsizetype kTextLimit = 65'536; // bytes of text shown
    // The sheet's picture frame in points, and the pixels per point of the
    // picture made for it: dense screens draw it sharp, others scale it down.
    static constexpr QSize kShownFrame{600, 380};
    static constexpr int kShownScale = 2;

    struct Image
    {
        QImage image;
        QImage shown; // fitted to the sheet's frame
    };
    struct Document
    {
        QImage page; // the first page on white
        int pages = 0;
        QImage shown; // fitted to the sheet's frame
    };
    struct Text
    {
        QString text;
        bool clipped = false;
    };
    struct Video
    {
    };
    struct Unavailable
    {
    };
    using Content = std::variant<Image, Document, CsvTable, Text, Video, Unavailable>;

    pairwell::TaskFile file;
    std::filesystem::path url;
    Content content;

    // Verifies the bytes against the record, writes the cache copy (folders
    // 0700, the file 0600) and renders it, off the GUI thread. Throws
    // pairwell::TaskFileError or the file system's error.
    static QCoro::Task<AttachmentPreview> load(pairwell::TaskFile file, QByteArray bytes,
                                               std::filesystem::path folder);
    // What the sheet shows of the bytes; never throws: a file it cannot
    // decode is `Unavailable`.
    static Content render(const pairwell::TaskFile &file, const QByteArray &bytes);
    static Content thumbnail(const QByteArray &bytes);
    static Content pdf(const QByteArray &bytes);
    static Content text(const pairwell::TaskFile &file, const QByteArray &bytes);
    // The picture scaled to fit the sheet's frame, smoothly: the scaling of a
    // 1,400-pixel picture takes longer than a frame, so it is done here, off
    // the GUI thread, and the sheet only hands the pixels to the screen.
    static QImage fittedToSheet(const QImage &picture);
};

// The widths of a table's columns: 7 points a character up to 38, plus 12,
// at least 82.
std::vector<int> tableColumnWidths(const std::vector<std::vector<std::string>> &rows);

} // namespace quillmere::task::details
