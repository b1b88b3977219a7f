#pragma once

// Small pieces of the Skills page and its install sheet.

#include "ui/theme/Glass.h"
#include "ui/theme/TrailingIconLabel.h"

#include <QUrl>
#include <QWidget>

#include <optional>

namespace quillmere::skills {

// A repository's link: its text, live (pointer, click, Return or Space
// opens it) only when the source is an http or https address; otherwise the
// plain text.
class RepositoryLink : public theme::TrailingIconLabel
{
    Q_OBJECT

public:
    // `symbol` may be empty: the text alone, elided in the middle when the
    // link is narrower than its text.
    RepositoryLink(const QString &text, const QString &symbol, std::optional<QUrl> url, QWidget *parent = nullptr);
    // Around the text of a link that takes the focus, for its ring.
    static constexpr int kRingRoomX = 4;
    static constexpr int kRingRoomY = 3;

    const std::optional<QUrl> &url() const { return m_url; }
    QSize sizeHint() const override;

signals:
    void activated(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::optional<QUrl> m_url;
};

// A card with an optional state border over it (a running or unfinished
// community install).
class SkillRowFrame : public theme::SurfaceFrame
{
    Q_OBJECT

public:
    explicit SkillRowFrame(QWidget *parent = nullptr);
    void setBorder(const std::optional<QColor> &border);
    const std::optional<QColor> &border() const { return m_border; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_border;
};

// Opens an address with the desktop's handler; only ever given http or https.
void openSourceLink(QWidget *from, const QUrl &url);

} // namespace quillmere::skills
