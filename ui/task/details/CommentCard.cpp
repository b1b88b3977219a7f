#include "ui/task/details/CommentCard.h"

#include "ui/task/details/SavedScreenshot.h"
#include "ui/task/details/logic/RevisionRequests.h"
#include "ui/theme/ButtonSymbol.h"
#include "ui/theme/RoleLabel.h"
#include "ui/theme/TextStyle.h"
#include "ui/theme/core/ShownText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace quillmere::task {

using namespace theme;

namespace RR = details::RevisionRequests;

CommentCard::CommentCard(WorkspaceModel &model, WorkComment comment, QWidget *parent)
    : SurfaceFrame(8, parent), m_model(model), m_comment(std::move(comment))
{
    setObjectName(QStringLiteral("commentCard-") + QString::fromStdString(m_comment.id));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(9, 9, 9, 9);
    column->setSpacing(7);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    m_author = new RoleLabel(QString(), TextStyle::caption2, RoleLabel::Role::text, this, QFont::DemiBold);
    m_date = new RoleLabel(QString(), TextStyle::caption2, RoleLabel::Role::muted, this);
    header->addWidget(m_author);
    header->addWidget(m_date);
    header->addStretch(1);
    column->addLayout(header);
    m_body = new RoleLabel(QString(), TextStyle::callout, RoleLabel::Role::text, this);
    m_body->setTextFormat(Qt::PlainText);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_body);
    m_images = new QWidget(this);
    m_imageRow = new QHBoxLayout(m_images);
    m_imageRow->setContentsMargins(0, 0, 0, 0);
    m_imageRow->setSpacing(6);
    m_imageRow->addStretch(1);
    column->addWidget(m_images);

    m_activity = new QPushButton(QStringLiteral("Acted on · View activity"), this);
    m_activity->setFlat(true);
    m_activity->setCursor(Qt::PointingHandCursor);
    m_activity->setFont(textFont(TextStyle::caption));
    m_activity->setObjectName(QStringLiteral("commentActivity-") + QString::fromStdString(m_comment.id));
    setButtonSymbol(m_activity, QStringLiteral("checkmark.circle"), &Palette::actionAccent, true, 11);
    column->addWidget(m_activity, 0, Qt::AlignLeft);
    m_delivery = new RoleLabel(QString(), TextStyle::caption2, RoleLabel::Role::muted, this);
    column->addWidget(m_delivery);
    m_retry = new QPushButton(QStringLiteral("Retry delivery"), this);
    m_retry->setFont(textFont(TextStyle::caption));
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    connect(m_activity, &QPushButton::clicked, this, [this] { emit activityRequested(m_comment.id); });
    connect(m_retry, &QPushButton::clicked, this, [this] { emit retryRequested(m_comment.id); });
    refresh();
}

void CommentCard::setComment(WorkComment comment)
{
    if (comment == m_comment)
        return;
    m_comment = std::move(comment);
    refresh();
}

void CommentCard::refresh()
{
    m_author->setText(RR::author(m_comment));
    m_date->setText(RR::cardDate(m_comment.createdAt));
    m_body->setText(shownText(m_comment.text));
    m_body->setVisible(!m_comment.text.empty());
    showImages();
    m_activity->setVisible(m_comment.actedOn());
    const auto delivery = m_comment.actedOn() ? std::nullopt : RR::deliveryLabel(m_comment.delivery);
    m_delivery->setText(delivery.value_or(QString()));
    m_delivery->setVisible(delivery.has_value());
    m_retry->setVisible(RR::showsRetry(m_comment));
}

// Thumbnails are kept by image id: one already on show has fetched its image
// and is not asked to fetch it again.
void CommentCard::showImages()
{
    m_images->setVisible(!m_comment.images.empty());
    const bool same = std::equal(m_comment.images.begin(), m_comment.images.end(), m_thumbnails.begin(),
                                 m_thumbnails.end(), [](const CommentImage &image, const SavedScreenshot *shown) {
                                     return shown->image().id == image.id;
                                 });
    if (same)
        return;
    std::vector<SavedScreenshot *> earlier = std::move(m_thumbnails);
    m_thumbnails.clear();
    while (QLayoutItem *item = m_imageRow->takeAt(0))
        delete item;
    for (const CommentImage &image : m_comment.images) {
        const auto found = std::find_if(earlier.begin(), earlier.end(), [&](const SavedScreenshot *shown) {
            return shown && shown->image().id == image.id;
        });
        SavedScreenshot *thumbnail = found != earlier.end() ? std::exchange(*found, nullptr) : nullptr;
        if (!thumbnail) {
            thumbnail = new SavedScreenshot(m_model, image, m_images);
            connect(thumbnail, &SavedScreenshot::opened, this, &CommentCard::imageOpened);
        }
        m_thumbnails.push_back(thumbnail);
        m_imageRow->addWidget(thumbnail);
    }
    m_imageRow->addStretch(1);
    for (SavedScreenshot *gone : earlier)
        delete gone;
}

} // namespace quillmere::task

#include "moc_CommentCard.cpp"
