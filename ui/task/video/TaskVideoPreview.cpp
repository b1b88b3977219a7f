#include "ui/task/video/TaskVideoPreview.h"

#include "ui/task/TaskControls.h"
#include "ui/task/logic/VideoClock.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace quillmere::task {

using namespace theme;

namespace {

constexpr int kPosterSide = 1280;

QString clock(double seconds)
{
    return QString::fromStdString(quillmere::task::videoClock(seconds));
}

// Keeps the picture at 16:9 and fits the video inside.
class Stage : public QWidget
{
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width * 9 / 16; }
    QSize sizeHint() const override { return {480, 270}; }
};

} // namespace

TaskVideoPreview::TaskVideoPreview(const QUrl &url, const QColor &muted, QWidget *parent)
    : QWidget(parent), m_url(url), m_muted(muted)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_message = new QLabel(QStringLiteral("Loading video…"), this);
    m_message->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_message);

    m_stage = new Stage(this);
    m_stage->setAttribute(Qt::WA_StyledBackground);
    m_stage->setStyleSheet(QStringLiteral("background: black; border-radius: 9px;"));
    m_stage->setAccessibleName({});
    m_posterView = new QLabel(m_stage);
    m_posterView->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_stage);

    auto *controls = m_controls = new QWidget(this);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_button = new CapsuleButton(QStringLiteral("Play"), CapsuleButton::kPill, controls, QStringLiteral("play.fill"));
    setIdentifier(m_button, QStringLiteral("taskVideoPlayPause"));
    connect(m_button, &QPushButton::clicked, this, &TaskVideoPreview::togglePlayback);
    m_time = new QLabel(controls);
    m_time->setFont(codeFont(TextStyle::caption));
    row->addWidget(m_button);
    row->addWidget(m_time);
    row->addStretch();
    layout->addWidget(controls);

    for (QLabel *label : {m_message, m_time}) {
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, m_muted);
        label->setPalette(colors);
    }
    m_clock.setInterval(250);
    connect(&m_clock, &QTimer::timeout, this, &TaskVideoPreview::sync);
    sync();
}

TaskVideoPreview::~TaskVideoPreview() = default;

bool TaskVideoPreview::acceptsFile(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    return suffix == QLatin1String("mp4") || suffix == QLatin1String("mov") || suffix == QLatin1String("m4v");
}

TaskVideoPreview::State TaskVideoPreview::state() const
{
    if (m_failed)
        return State::failed;
    return m_ready ? State::ready : State::loading;
}

QString TaskVideoPreview::timeText() const
{
    const double elapsed = m_player ? static_cast<double>(m_player->position()) / 1000 : 0;
    return clock(elapsed) + QStringLiteral(" / ") + clock(m_duration);
}

void TaskVideoPreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_player && !m_failed)
        prepare();
}

void TaskVideoPreview::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_player)
        m_player->pause();
    m_playing = false;
    sync();
}

void TaskVideoPreview::prepare()
{
    // Only the verified local copy, and only the containers attachments accept.
    if (!acceptsFile(m_url) || !QFileInfo(m_url.toLocalFile()).isFile()) {
        fail();
        return;
    }
    m_player = new QMediaPlayer(this);
    m_player->setAudioOutput(new QAudioOutput(m_player));
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia && !m_ready && !m_failed)
            loaded();
        else if (status == QMediaPlayer::InvalidMedia)
            fail();
        else if (status == QMediaPlayer::EndOfMedia) {
            m_playing = false;
            sync();
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError)
            fail();
    });
    m_player->setSource(m_url);
}

void TaskVideoPreview::loaded()
{
    m_duration = static_cast<double>(m_player->duration()) / 1000;
    if (!(m_duration > 0) || !m_player->hasVideo()) {
        fail();
        return;
    }
    m_video = new QVideoWidget(m_stage);
    m_video->setAspectRatioMode(Qt::KeepAspectRatio);
    m_player->setVideoOutput(m_video);
    m_posterView->raise();
    m_ready = true;
    takePoster();
    sync();
}

void TaskVideoPreview::takePoster()
{
    // A second player prerolls frame zero into a sink; without one, the black
    // stage shows instead.
    m_posterPlayer = new QMediaPlayer(this);
    m_posterSink = new QVideoSink(m_posterPlayer);
    m_posterPlayer->setVideoSink(m_posterSink);
    connect(m_posterSink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        if (!m_poster.isNull() || !frame.isValid())
            return;
        QImage image = frame.toImage();
        if (image.width() > kPosterSide || image.height() > kPosterSide)
            image = image.scaled(kPosterSide, kPosterSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_poster = image;
        m_posterPlayer->stop();
        m_posterPlayer->deleteLater();
        m_posterPlayer = nullptr;
        sync();
    });
    m_posterPlayer->setSource(m_url);
    m_posterPlayer->pause();
}

void TaskVideoPreview::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    m_playing = false;
    if (m_player)
        m_player->stop();
    sync();
}

void TaskVideoPreview::togglePlayback()
{
    if (!m_player || m_failed)
        return;
    if (m_playing) {
        m_player->pause();
    } else {
        const double position = static_cast<double>(m_player->position()) / 1000;
        if (position >= m_duration - 0.08)
            m_player->setPosition(0);
        m_started = true;
        m_player->play();
    }
    m_playing = !m_playing;
    sync();
}

void TaskVideoPreview::sync()
{
    const State now = state();
    m_message->setVisible(now != State::ready);
    m_message->setText(now == State::failed ? QStringLiteral("Preview unavailable for this video.")
                                            : QStringLiteral("Loading video…"));
    m_stage->setVisible(now == State::ready);
    m_controls->setVisible(now == State::ready);
    if (m_video)
        m_video->setGeometry(m_stage->rect());
    const bool showPoster = !m_started && !m_poster.isNull();
    m_posterView->setVisible(showPoster);
    if (showPoster) {
        m_posterView->setGeometry(m_stage->rect());
        m_posterView->setPixmap(QPixmap::fromImage(m_poster).scaled(m_stage->size(), Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation));
    }
    m_button->setText(m_playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    static_cast<CapsuleButton *>(m_button)->setSymbol(m_playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_time->setText(timeText());
    m_time->setAccessibleName(QStringLiteral("Elapsed ") + clock(m_player ? m_player->position() / 1000.0 : 0)
                              + QStringLiteral(" of ") + clock(m_duration));
    if (m_playing && !m_clock.isActive())
        m_clock.start();
    else if (!m_playing)
        m_clock.stop();
    emit stateChanged();
}

} // namespace quillmere::task

#include "moc_TaskVideoPreview.cpp"
