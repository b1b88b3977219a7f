#pragma once

#include "service/records/Comments.h"

#include <QPushButton>

#include <optional>

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// A saved screenshot of a revision request: fetched from the service once,
// when it first comes on screen; a placeholder until then (a warning when
// the fetch fails), and, once fetched, a button that shows it large.
class SavedScreenshot : public QPushButton
{
    Q_OBJECT

public:
    SavedScreenshot(quillmere::WorkspaceModel &model, quillmere::CommentImage image, QWidget *parent = nullptr);
    const quillmere::CommentImage &image() const { return m_image; }
    bool failed() const { return m_failed; }
    const std::optional<quillmere::DraftImage> &loaded() const { return m_loaded; }

signals:
    // Clicked once the image is here.
    void opened(const quillmere::DraftImage &image);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fetched(std::optional<quillmere::DraftImage> image, bool failed);
    void redraw();

    quillmere::WorkspaceModel &m_model;
    quillmere::CommentImage m_image;
    bool m_fetching = false;
    std::optional<quillmere::DraftImage> m_loaded;
    bool m_failed = false;
};

} // namespace quillmere::task
