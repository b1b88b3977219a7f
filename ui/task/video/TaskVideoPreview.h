#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QUrl>
#include <QWidget>

class QLabel;
class QMediaPlayer;
class QPushButton;
class QVideoSink;
class QVideoWidget;

namespace quillmere::task {

// The inline player of a video attachment: the verified local copy only, a
// poster until the first play, one play/pause button and the elapsed time.
class TaskVideoPreview : public QWidget
{
    Q_OBJECT

public:
    enum class State { loading, ready, failed };

    TaskVideoPreview(const QUrl &url, const QColor &muted, QWidget *parent = nullptr);
    ~TaskVideoPreview() override;

    State state() const;
    bool playing() const { return m_playing; }
    bool started() const { return m_started; }
    double duration() const { return m_duration; }
    const QImage &poster() const { return m_poster; }
    QString timeText() const;
    QMediaPlayer *player() const { return m_player; }

    // The only containers accepted, as attachments accept them.
    static bool acceptsFile(const QUrl &url);

public slots:
    void togglePlayback();

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void prepare();
    void loaded();
    void fail();
    void takePoster();
    void sync();

    QUrl m_url;
    QColor m_muted;
    QMediaPlayer *m_player = nullptr;
    QMediaPlayer *m_posterPlayer = nullptr;
    QVideoSink *m_posterSink = nullptr;
    QImage m_poster;
    double m_duration = 0;
    bool m_playing = false;
    bool m_started = false;
    bool m_failed = false;
    bool m_ready = false;
    QLabel *m_message;
    QWidget *m_stage;
    QVideoWidget *m_video = nullptr;
    QLabel *m_posterView;
    QWidget *m_controls;
    QPushButton *m_button;
    QLabel *m_time;
    QTimer m_clock;
};

} // namespace quillmere::task
