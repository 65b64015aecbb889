#include "gui/details/media_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace tavrin {

MediaPlayer::MediaPlayer(QObject* parent) : Player(parent) {
    // Debian's Qt picks GStreamer first, which plays nothing without its
    // PulseAudio plugin; FFmpeg decodes MP3 with the libraries Qt already needs.
    // Read when Qt Multimedia first starts, so it must be set before that.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

MediaPlayer::~MediaPlayer() {
    Release();
}

void MediaPlayer::Release() {
    if (media_) {
        // Errors of a replaced song no longer concern anyone.
        media_->disconnect(this);
        media_->stop();
        delete media_;
        media_ = nullptr;
    }
    delete output_;
    output_ = nullptr;
}

bool MediaPlayer::Play(const QString& path) {
    Release();
    if (!QFileInfo(path).isFile()) return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    output_ = new QAudioOutput(device, this);
    media_ = new QMediaPlayer(this);
    media_->setAudioOutput(output_);
    // Each Play's song fails at most once, however many ways the backend says so.
    // It is told from the event loop, never inside Play, and not at all once a
    // newer Play has dropped this player.
    auto fail = [this] {
        QMediaPlayer* media = media_;
        media->disconnect(this);
        media->stop();
        QTimer::singleShot(0, media, [this] { emit Failed(); });
    };
    connect(media_, &QMediaPlayer::errorOccurred, this, [fail](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError) fail();
    });
    // FFmpeg opens a text file as a stream without sound and reports no error.
    connect(
        media_, &QMediaPlayer::mediaStatusChanged, this, [this, fail](QMediaPlayer::MediaStatus s) {
            const bool loaded = s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia;
            if (s == QMediaPlayer::InvalidMedia || (loaded && !media_->hasAudio())) fail();
            if (s == QMediaPlayer::EndOfMedia) emit Finished();
        });
    media_->setSource(QUrl::fromLocalFile(path));
    media_->play();
    return true;
}

void MediaPlayer::Stop() {
    if (media_) media_->stop();
}

qint64 MediaPlayer::Position() const {
    return media_ ? media_->position() : 0;
}

}  // namespace tavrin
