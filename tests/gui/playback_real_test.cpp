// The real player on Qt Multimedia plays a generated MP3 and its position
// moves. Without a sound card a private PulseAudio with a null sink stands in,
// so a missing pulseaudio fails the test (scripts/deps.sh test installs it). It
// skips (exit 77) only in a desktop session whose sound server, left alone, has
// no output.

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "gui/details/media_player.h"

using namespace tavrin;

namespace {

// A PulseAudio of the test's own with one null sink, for machines without audio.
bool StartNullSink(QProcess& server, const QString& folder) {
    const QString exe = QStandardPaths::findExecutable("pulseaudio");
    if (exe.isEmpty()) return false;
    const QString socket = folder + "/native";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", folder);
    env.insert("XDG_RUNTIME_DIR", folder);
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(exe, {"-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                       "--use-pid-file=no", "-L", "module-null-sink", "-L",
                       "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"});
    if (!server.waitForStarted(5000)) return false;
    if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 5000)) return false;
    qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess server;
    struct Ender {
        QProcess& p;
        ~Ender() {
            p.kill();
            p.waitForFinished(5000);
        }
    } ender{server};
    // Only when no PulseAudio is reachable: a real one is left alone.
    const bool own =
        qEnvironmentVariableIsEmpty("PULSE_SERVER") && qEnvironmentVariableIsEmpty("DISPLAY");
    if (own && !StartNullSink(server, dir.path())) {
        std::printf("FAIL: no null sink: pulseaudio is missing or did not start\n");
        return 1;
    }
    MediaPlayer player;
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        if (own) {
            std::printf("FAIL: Qt Multimedia finds no audio output on the null sink\n");
            return 1;
        }
        std::printf("SKIP: the session's own sound server offers no audio output\n");
        return 77;
    }
    const QString song = dir.filePath("song.mp3");
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start("/usr/bin/python3", {TAVRIN_MAKE_IPOD, "song", song, "Real", "1", "2"});
    if (!make.waitForFinished(30000) || make.exitCode() != 0) {
        std::printf("FAIL: make_ipod.py did not write %s\n", qPrintable(song));
        return 1;
    }

    QSignalSpy failed(&player, &Player::Failed);
    if (!player.Play(song)) {
        std::printf("FAIL: Play refused %s\n", qPrintable(song));
        return 1;
    }
    // Play returned at once; the position moves while the event loop runs.
    QElapsedTimer playing;
    playing.start();
    const bool moving = QTest::qWaitFor([&] { return player.Position() >= 500; }, 5000);
    const qint64 seen = player.Position();
    const int tookMs = static_cast<int>(std::max<qint64>(playing.elapsed(), 500));
    std::printf("device: %s; position after playing: %lld ms; failures: %lld\n",
                qPrintable(QMediaDevices::defaultAudioOutput().description()),
                static_cast<long long>(seen), static_cast<long long>(failed.size()));
    if (!moving || !failed.isEmpty()) return 1;

    // A stopped position has no event to wait for: it is watched for as long as
    // playing took to move it by half a second, and must not move in that time.
    player.Stop();
    const qint64 stoppedAt = player.Position();
    const bool moved = QTest::qWaitFor([&] { return player.Position() > stoppedAt; }, tookMs);
    std::printf("position at Stop: %lld ms, watched for up to %d ms: %lld ms\n",
                static_cast<long long>(stoppedAt), tookMs,
                static_cast<long long>(player.Position()));
    if (moved) return 1;

    // A song that plays out is not a failure: the window keeps its playing state.
    if (!player.Play(song)) return 1;
    auto* media = player.findChild<QMediaPlayer*>();
    if (!media) return 1;
    const bool ended = QTest::qWaitFor(
        [&] { return media->mediaStatus() == QMediaPlayer::EndOfMedia || !failed.isEmpty(); },
        10000);
    // A failure told at the end is queued by then.
    QCoreApplication::sendPostedEvents();
    std::printf("played out: %s, position %lld ms, failures: %lld\n", ended ? "yes" : "no",
                static_cast<long long>(player.Position()), static_cast<long long>(failed.size()));
    if (!ended || !failed.isEmpty()) return 1;

    // A file the backend cannot decode is reported after Play returned.
    const QString junk = dir.filePath("junk.mp3");
    QFile file(junk);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write("This is a text file, not a song.\n");
    file.close();
    const bool started = player.Play(junk);
    // The backend may have told already while Play ran.
    if (started && failed.isEmpty() && !failed.wait(10000)) {
        std::printf("FAIL: no failure reported for an undecodable file\n");
        return 1;
    }
    std::printf("undecodable file: Play returned %s, failures reported: %lld\n",
                started ? "true" : "false", static_cast<long long>(failed.size()));

    if (player.Play(dir.filePath("missing.mp3"))) {
        std::printf("FAIL: Play accepted a missing file\n");
        return 1;
    }
    return 0;
}
