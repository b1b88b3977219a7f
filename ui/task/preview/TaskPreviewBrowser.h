#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QWebEngineProfile;
class QWebEnginePage;
class QWebEngineView;

namespace quillmere::task {

// The one web view of a preview, on a profile of its own that keeps
// nothing on disk: cookies, cache and storage of the previewed pages go
// with the preview. A page gets none of a browser's extras: no pop-ups,
// downloads, permissions, dialogs or handing of unknown schemes to other
// programs, since what it shows is whatever an agent serves.
class TaskPreviewBrowser : public QObject
{
    Q_OBJECT

public:
    // A load still running this long is stopped, without a word.
    static constexpr std::chrono::seconds kLoadLimit{60};

    explicit TaskPreviewBrowser(QObject *parent = nullptr);
    // The view, then the page, then the profile: a profile must outlive
    // every page on it.
    ~TaskPreviewBrowser() override;

    QWebEngineView *view() const;
    QWebEnginePage *page() const { return m_page; }
    QWebEngineProfile *profile() const { return m_profile; }

    void load(const QUrl &url);
    void setLoadLimit(std::chrono::milliseconds limit) { m_limit.setInterval(limit); }

private:
    QWebEngineProfile *m_profile;
    QWebEnginePage *m_page;
    QPointer<QWebEngineView> m_view; // placed in a layout, which may delete it first
    QTimer m_limit;
};

} // namespace quillmere::task
