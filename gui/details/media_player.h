#pragma once

#include <memory>

#include "gui/details/player.h"

class QAudioOutput;
class QMediaPlayer;

namespace tavrin {

// The player on Qt Multimedia: a new QMediaPlayer for each Play, as each Play
// in the program builds its playback afresh. Make it before anything else of
// Qt Multimedia runs: it chooses the FFmpeg backend.
class MediaPlayer : public Player {
    Q_OBJECT
  public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    bool Play(const QString& path) override;
    void Stop() override;

    // Milliseconds into the current file; 0 before the first Play.
    qint64 Position() const;

  private:
    void Release();

    QMediaPlayer* media_ = nullptr;
    QAudioOutput* output_ = nullptr;
};

}  // namespace tavrin
