#pragma once

#include "service/records/Comments.h"
#include "ui/theme/Glass.h"

#include <string>
#include <vector>

class QHBoxLayout;
class QPushButton;
class RoleLabel;
class SavedScreenshot;

namespace quillmere {
class WorkspaceModel;
}

// One revision request: who wrote it and when, its text and screenshots, how
// far its delivery has got, its activity and a retry. A newer copy of the
// request updates the card in place, so its thumbnails keep what they
// fetched and a focused button keeps the focus.
class CommentCard : public SurfaceFrame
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
    RoleLabel *m_author;
    RoleLabel *m_date;
    RoleLabel *m_body;
    QWidget *m_images;
    QHBoxLayout *m_imageRow;
    std::vector<SavedScreenshot *> m_thumbnails; // in the order of the comment's images
    QPushButton *m_activity;
    RoleLabel *m_delivery;
    QPushButton *m_retry;
};
