#pragma once

#include "service/records/Comments.h"
#include "ui/theme/Glass.h"

#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;

namespace quillmere::theme {
class RoleLabel;
} // namespace quillmere::theme

namespace quillmere::task {
class SavedScreenshot;
} // namespace quillmere::task

namespace quillmere {
class WorkspaceModel;
} // namespace quillmere

namespace quillmere::task {

// One revision request: who wrote it and when, its text and screenshots, how
// far its delivery has got, its activity and a retry. A newer copy of the
// request updates the card in place, so its thumbnails keep what they
// fetched and a focused button keeps the focus.
class CommentCard : public theme::SurfaceFrame
{
    Q_OBJECT

public:
    CommentCard(quillmere::WorkspaceModel &model, quillmere::WorkComment comment, QWidget *parent = nullptr);

    const quillmere::WorkComment &comment() const { return m_comment; }
    void setComment(quillmere::WorkComment comment);

signals:
    void activityRequested(const std::string &commentId);
    void retryRequested(const std::string &commentId);
    void imageOpened(const quillmere::DraftImage &image);

private:
    void refresh();
    void showImages();

    quillmere::WorkspaceModel &m_model;
    quillmere::WorkComment m_comment;
    theme::RoleLabel *m_author;
    theme::RoleLabel *m_date;
    theme::RoleLabel *m_body;
    QWidget *m_images;
    QHBoxLayout *m_imageRow;
    std::vector<SavedScreenshot *> m_thumbnails; // in the order of the comment's images
    QPushButton *m_activity;
    theme::RoleLabel *m_delivery;
    QPushButton *m_retry;
};

} // namespace quillmere::task
