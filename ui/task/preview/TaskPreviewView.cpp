#include "ui/task/preview/TaskPreviewView.h"

#include "ui/task/pane/TaskPaneEmptyState.h"
#include "ui/task/preview/logic/PreviewAddress.h"
#include "ui/theme/Divider.h"
#include "ui/theme/Glass.h"
#include "ui/theme/IconButton.h"
#include "ui/theme/Links.h"
#include "ui/theme/Palette.h"
#include "ui/theme/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace quillmere::task {

using namespace theme;

namespace {

struct PreviewMetrics
{
    static constexpr int kToolbarSide = 8;
    static constexpr int kToolbarEdge = 6;
    static constexpr int kToolbarSpacing = 4;
    static constexpr int kFieldHeight = 26;
    static constexpr int kFieldPadding = 10;
    static constexpr TextStyle kFieldStyle = TextStyle::callout;
};
using M = PreviewMetrics;

// The address field: a capsule in the well shade, outlined in the danger
// colour while the last address typed was refused. That outline is the
// only sign of a refusal.
class AddressField : public QLineEdit
{
public:
    explicit AddressField(QWidget *parent) : QLineEdit(parent)
    {
        setObjectName(QStringLiteral("previewAddress"));
        setAccessibleName(QStringLiteral("Preview address"));
        setPlaceholderText(QString::fromLatin1(kPreviewExampleAddress));
        setFrame(false);
        setFont(textFont(M::kFieldStyle));
        setFixedHeight(M::kFieldHeight);
        setTextMargins(M::kFieldPadding, 0, M::kFieldPadding, 0);
        applyLook();
    }

    void setInvalid(bool invalid)
    {
        m_invalid = invalid;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            const Palette palette = paletteOf(this);
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const QPainterPath shape = glassShape(hairlineRect(rect()), std::nullopt);
            painter.fillPath(shape, palette.wellShade());
            painter.setPen(QPen(m_invalid ? palette.danger() : palette.line(), 1));
            painter.drawPath(shape);
        }
        QLineEdit::paintEvent(event);
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            applyLook();
        QLineEdit::changeEvent(event);
    }

private:
    void applyLook()
    {
        // The field draws on the capsule painted below it.
        QPalette colors = palette();
        if (colors.color(QPalette::Base) == Qt::transparent)
            return;
        colors.setColor(QPalette::Base, Qt::transparent);
        colors.setColor(QPalette::PlaceholderText, paletteOf(this).muted());
        setPalette(colors);
    }

    bool m_invalid = false;
};

// Qt WebEngine writes its whole set-up (GL, flags, paths) as information of
// its own category each time it starts a context: kept in that category,
// off the console, unless the user's logging rules speak of it. A filter of
// its own, after whatever filter was there: other rules stay as they are.
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

// Whether one of `rules` (QT_LOGGING_RULES) reaches `category`: its name,
// less a level, is the category's or, with a "*" at either end, around it.
// "quillmere.*=true", the rule that turns on all of the app, does not.
bool rulesReach(const QString &rules, QLatin1String category)
{
    for (const QString &rule : rules.split(QRegularExpression(QStringLiteral("[;\n]")), Qt::SkipEmptyParts)) {
        QString name = rule.section(QLatin1Char('='), 0, 0).trimmed();
        for (const char *level : {".debug", ".info", ".warning", ".critical"})
            if (name.endsWith(QLatin1String(level))) {
                name.chop(qsizetype(qstrlen(level)));
                break;
            }
        const bool anyBefore = name.startsWith(QLatin1Char('*'));
        const bool anyAfter = name.size() > 1 && name.endsWith(QLatin1Char('*'));
        const QString inner = name.mid(anyBefore ? 1 : 0, name.size() - int(anyBefore) - int(anyAfter));
        const bool reaches = anyBefore && anyAfter ? QString(category).contains(inner)
                             : anyBefore           ? QString(category).endsWith(inner)
                             : anyAfter            ? QString(category).startsWith(inner)
                                                   : inner == category;
        if (reaches)
            return true;
    }
    return false;
}

void quietEngineSetup(QLoggingCategory *category)
{
    if (g_previousFilter)
        g_previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") != 0)
        return;
    if (!rulesReach(qEnvironmentVariable("QT_LOGGING_RULES"), QLatin1String("qt.webenginecontext")))
        category->setEnabled(QtInfoMsg, false);
}

void keepEngineSetupInItsLog()
{
    static const bool once = [] {
        // Installing runs the new filter at once over every category, before
        // it could know the one it follows: the default stands in meanwhile.
        g_previousFilter = QLoggingCategory::installFilter(nullptr);
        QLoggingCategory::installFilter(&quietEngineSetup);
        return true;
    }();
    (void)once;
}

} // namespace

TaskPreviewView::TaskPreviewView(QString taskId, ReportedAddress reported, QWidget *parent)
    : QWidget(parent), m_taskId(std::move(taskId)), m_reported(std::move(reported)),
      m_back(new IconButton(QStringLiteral("chevron.left"), QStringLiteral("Back"), this)),
      m_reload(new IconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Reload"), this)),
      m_field(new AddressField(this)),
      m_openInBrowser(new IconButton(QStringLiteral("arrow.up.right.square"), QStringLiteral("Open in browser"), this)),
      m_content(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("taskPreview"));
    m_back->setObjectName(QStringLiteral("previewBack"));
    m_reload->setObjectName(QStringLiteral("previewReload"));
    m_openInBrowser->setObjectName(QStringLiteral("previewOpenInBrowser"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(M::kToolbarSide, M::kToolbarEdge, M::kToolbarSide, M::kToolbarEdge);
    toolbar->setSpacing(M::kToolbarSpacing);
    toolbar->addWidget(m_back);
    toolbar->addWidget(m_reload);
    toolbar->addWidget(m_field, 1);
    toolbar->addWidget(m_openInBrowser);
    column->addLayout(toolbar);
    column->addWidget(new Divider(Qt::Horizontal, this));
    auto *notice = new TaskPaneEmptyState(
        QStringLiteral("safari"), QStringLiteral("No preview yet"),
        QStringLiteral("When the agent starts a page, its address appears here. You can also type one, like %1.")
            .arg(QLatin1String(kPreviewExampleAddress)),
        m_content);
    notice->setObjectName(QStringLiteral("previewNotice"));
    m_content->addWidget(notice);
    column->addWidget(m_content, 1);
    for (IconButton *button : {m_back, m_reload, m_openInBrowser})
        button->setEnabled(false);

    connect(m_back, &IconButton::clicked, this, [this] {
        if (TaskPreviewBrowser *shown = browser()) {
            m_content->setCurrentWidget(shown->view());
            shown->page()->triggerAction(QWebEnginePage::Back);
        }
    });
    connect(m_reload, &IconButton::clicked, this, [this] {
        if (TaskPreviewBrowser *shown = browser()) {
            // A new page process starts with the load (as with Back).
            m_content->setCurrentWidget(shown->view());
            shown->page()->triggerAction(QWebEnginePage::Reload);
        }
    });
    connect(m_openInBrowser, &IconButton::clicked, this, [this] {
        if (m_loaded)
            theme::openLink(this, *m_loaded);
    });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { open(m_field->text()); });
    m_lastReported = m_reported();
}

TaskPreviewView::~TaskPreviewView() = default;

TaskPreviewBrowser *TaskPreviewView::browser()
{
    // The engine starts with the first address: a tab that never loads
    // anything costs no browser.
    if (!m_browser && engineCanStart()) {
        keepEngineSetupInItsLog();
        m_browser = std::make_unique<TaskPreviewBrowser>();
        m_content->addWidget(m_browser->view());
        connect(m_browser->page(), &QWebEnginePage::renderProcessTerminated, this,
                [this](QWebEnginePage::RenderProcessTerminationStatus status) {
                    if (status != QWebEnginePage::NormalTerminationStatus)
                        showStopped();
                });
    }
    return m_browser.get();
}

// The page's process crashed or was killed: the view would stay blank, or
// keep the last picture of a page that no longer answers.
void TaskPreviewView::showStopped()
{
    if (!m_stopped) {
        m_stopped =
            new TaskPaneEmptyState(QStringLiteral("exclamationmark.triangle"), QStringLiteral("The preview stopped"),
                                   QStringLiteral("The process that showed this page ended unexpectedly. "
                                                  "Click Reload to open the page again."),
                                   m_content);
        m_stopped->setObjectName(QStringLiteral("previewStoppedNotice"));
        m_content->addWidget(m_stopped);
    }
    m_content->setCurrentWidget(m_stopped);
}

// Asked once, before any web view: where the engine cannot start it would
// end the whole app, so the tab says why and what to do instead.
bool TaskPreviewView::engineCanStart()
{
    if (!m_engineChecked) {
        m_engineChecked = true;
        m_problem = previewEngineProblem(PreviewEngineSetting::current());
        if (m_problem) {
            auto *notice =
                new TaskPaneEmptyState(QStringLiteral("exclamationmark.triangle"), previewProblemTitle(*m_problem),
                                       previewProblemMessage(*m_problem), m_content);
            notice->setObjectName(QStringLiteral("previewEngineNotice"));
            m_content->addWidget(notice);
            m_content->setCurrentWidget(notice);
        }
    }
    return !m_problem;
}

QString TaskPreviewView::address() const
{
    return m_field->text();
}

void TaskPreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Known at once, even with no address yet: the notice tells what to do.
    engineCanStart();
    m_lastReported = m_reported();
    if (opensReportedOnShow(m_lastReported, m_loaded))
        open(*m_lastReported);
}

void TaskPreviewView::reportedChanged()
{
    std::optional<QString> reported = m_reported();
    if (reported == m_lastReported)
        return;
    m_lastReported = std::move(reported);
    if (opensReportedChange(m_lastReported, m_loaded))
        open(*m_lastReported);
}

void TaskPreviewView::open(const QString &text)
{
    const PreviewOpening opening = openPreviewAddress(text);
    setInvalid(opening.invalid);
    if (!opening.url)
        return;
    m_field->setText(previewAddressText(*opening.url));
    m_loaded = opening.url;
    m_openInBrowser->setEnabled(true);
    TaskPreviewBrowser *shown = browser();
    if (!shown)
        return;
    m_back->setEnabled(true);
    m_reload->setEnabled(true);
    m_content->setCurrentWidget(shown->view());
    shown->load(*opening.url);
}

void TaskPreviewView::setInvalid(bool invalid)
{
    if (invalid == m_invalid)
        return;
    m_invalid = invalid;
    static_cast<AddressField *>(m_field)->setInvalid(invalid);
}

} // namespace quillmere::task

#include "moc_TaskPreviewView.cpp"
