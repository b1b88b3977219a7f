#include "ui/task/preview/TaskPreviewBrowser.h"

#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace quillmere::task {

namespace {

// A page whose requests for anything beyond showing itself are answered
// "no" without asking the user.
class PreviewPage : public QWebEnginePage
{
public:
    explicit PreviewPage(QWebEngineProfile *profile) : QWebEnginePage(profile)
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
        });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    }

protected:
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList &, const QStringList &) override { return {}; }
    void javaScriptAlert(const QUrl &, const QString &) override {}
    bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
    bool javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *result) override
    {
        *result = QString();
        return false;
    }
    // The page's console is its own business, and not our log's.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}
};

} // namespace

TaskPreviewBrowser::TaskPreviewBrowser(QObject *parent)
    : QObject(parent), m_profile(new QWebEngineProfile), m_page(nullptr), m_view(new QWebEngineView)
{
    // Without a storage name the profile is off the record.
    m_profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });
    m_page = new PreviewPage(m_profile);
    m_view->setPage(m_page);

    m_limit.setSingleShot(true);
    m_limit.setInterval(kLoadLimit);
    connect(&m_limit, &QTimer::timeout, m_page, [this] { m_page->triggerAction(QWebEnginePage::Stop); });
    connect(m_page, &QWebEnginePage::loadStarted, &m_limit, qOverload<>(&QTimer::start));
    connect(m_page, &QWebEnginePage::loadFinished, &m_limit, &QTimer::stop);
}

TaskPreviewBrowser::~TaskPreviewBrowser()
{
    m_limit.stop();
    delete m_view.data();
    delete m_page;
    delete m_profile;
}

QWebEngineView *TaskPreviewBrowser::view() const
{
    return m_view.data();
}

void TaskPreviewBrowser::load(const QUrl &url)
{
    m_page->load(url);
}

} // namespace quillmere::task

#include "moc_TaskPreviewBrowser.cpp"
