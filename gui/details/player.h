#pragma once

#include <QObject>
#include <QString>

namespace tavrin {

// Plays one song file at a time for the window's Play and Stop. Play returns at
// once; the sound goes on by itself and its end is reported.
class Player : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // Drops whatever played before and starts the file at path. False when it
    // cannot start (no such file, no audio output); nothing plays then.
    virtual bool Play(const QString& path) = 0;
    // Stops the last Play; stopping a stopped player is harmless.
    virtual void Stop() = 0;

  signals:
    // The file of the last Play turned out not to be playable (it could not be
    // decoded) after Play had returned true; told from the event loop, later.
    void Failed();
    // The song of the last Play played to its end; told from the event loop.
    void Finished();
};

}  // namespace tavrin
