#pragma once

#include "service/records/Comments.h"

#include <QPushButton>

#include <functional>
#include <optional>

namespace quillmere {
class WorkspaceModel;
}

// A saved screenshot of a revision request: fetched from the service as soon
// as it is made, a placeholder until then (a warning when the fetch fails),
// and, once fetched, a button that shows it large.
class SavedScreenshot : public QPushButton
{
    Q_OBJECT

public:
    SavedScreenshot(quillmere::WorkspaceModel &model, quillmere::CommentImage image,
                    std::function<void(const quillmere::DraftImage &)> open, QWidget *parent = nullptr);
    bool failed() const { return m_failed; }
    const std::optional<quillmere::DraftImage> &loaded() const { return m_loaded; }

private:
    void fetched(std::optional<quillmere::DraftImage> image, bool failed);
    void redraw();

    quillmere::CommentImage m_image;
    std::function<void(const quillmere::DraftImage &)> m_open;
    std::optional<quillmere::DraftImage> m_loaded;
    bool m_failed = false;
};
