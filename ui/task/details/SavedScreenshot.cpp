#include "ui/task/details/SavedScreenshot.h"

#include "model/WorkspaceModel.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Palette.h"
#include "ui/theme/core/ShownText.h"

#include <QPixmap>
#include <QPointer>

#include <functional>

namespace icons = quillmere::theme::icons;

namespace quillmere::task {

using namespace theme;

namespace {

constexpr QSize kFrame{72, 48};

QCoro::Task<> fetch(QPointer<SavedScreenshot> self, WorkspaceModel *model, std::string imageId,
                    std::function<void(SavedScreenshot *, std::optional<DraftImage>, bool)> done)
{
    std::optional<DraftImage> image;
    bool failed = false;
    try {
        auto request = ops::readCommentImage(imageId);
        image = co_await model->send(std::move(request));
    } catch (...) {
        failed = true; // shown as the warning symbol, nowhere else
    }
    if (self)
        done(self, std::move(image), failed);
}

} // namespace

SavedScreenshot::SavedScreenshot(WorkspaceModel &model, CommentImage image, QWidget *parent)
    : QPushButton(parent), m_model(model), m_image(std::move(image))
{
    setFlat(true);
    setFixedSize(kFrame);
    setIconSize(kFrame);
    setToolTip(shownToolTip(QString::fromStdString(m_image.name)));
    setAccessibleName(QStringLiteral("Enlarge ") + QString::fromStdString(m_image.name));
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_loaded)
            emit opened(*m_loaded);
    });
    redraw();
}

// A screenshot is up to 2 MB: only one that is shown is fetched, and only once.
void SavedScreenshot::showEvent(QShowEvent *event)
{
    QPushButton::showEvent(event);
    if (m_fetching)
        return;
    m_fetching = true;
    fetch(QPointer<SavedScreenshot>(this), &m_model, m_image.id,
          [](SavedScreenshot *view, std::optional<DraftImage> loaded, bool failed) { view->fetched(std::move(loaded), failed); });
}

void SavedScreenshot::fetched(std::optional<DraftImage> image, bool failed)
{
    if (failed)
        m_failed = true;
    else
        m_loaded = std::move(image);
    redraw();
}

void SavedScreenshot::redraw()
{
    setEnabled(m_loaded.has_value());
    QPixmap picture;
    const auto bytes = m_loaded ? m_loaded->bytes() : std::nullopt;
    if (bytes && picture.loadFromData(bytes->data(), uint(bytes->size()))) {
        setIconSize(kFrame);
        setIcon(QIcon(picture.scaled(kFrame, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        return;
    }
    const QString symbol = m_failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("photo");
    setIcon(QIcon(icons::symbolPixmap(symbol, 16, paletteOf(this).muted(), devicePixelRatioF())));
    setIconSize(QSize(20, 20));
}

} // namespace quillmere::task

#include "moc_SavedScreenshot.cpp"
