// Play and Stop in the window with a fake player: the playing flag, the status
// line and which of the two popup items a row click enables.

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "app/main_window.h"
#include "gui/load/load_controller.h"
#include "tests/gui/fakes.h"
#include "tests/ipod_tree.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

// A window over a loaded folder of three songs, one of them without an artist.
class Loaded {
  public:
    Loaded() {
        MakeIpodMarker(dir_.Path());
        WriteFile(MusicFolder(dir_.Path(), "F00") / "a.mp3", Song("Apple", "Band"));
        WriteFile(MusicFolder(dir_.Path(), "F00") / "b.mp3", Song("Berry"));
        WriteFile(MusicFolder(dir_.Path(), "F01") / "c.mp3", Song("Cherry", "Crew"));
        window = std::make_unique<MainWindow>(
            WindowServices{std::make_shared<StaticDriveSource>(std::vector<Drive>{}), messages,
                           picker, nullptr, &player});
        window->findChild<LoadController*>()->SetPauseScale(0);
        window->show();
        picker.folders = {QString::fromStdString(dir_.Str())};
        QSignalSpy finished(window->findChild<LoadController*>(), &LoadController::Finished);
        window->OpenIpodFolder();
        loaded = finished.wait(20000) &&
                 window->findChild<QTreeView*>("listiPod")->model()->rowCount() == 3;
        play = window->findChild<QAction*>("mnuPlay");
        stop = window->findChild<QAction*>("mnuStop");
    }

    // Clicks the row titled title; returns that row's Path.
    QString Click(const QString& title) {
        QTreeView* list = window->findChild<QTreeView*>("listiPod");
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            QModelIndex index = list->model()->index(row, 0);
            if (index.data().toString() != title) continue;
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(index).center());
            return window->selectedSong();
        }
        return {};
    }

    ScriptedMessages messages;
    ScriptedPicker picker;
    FakePlayer player;
    std::unique_ptr<MainWindow> window;
    QAction* play = nullptr;
    QAction* stop = nullptr;
    bool loaded = false;

  private:
    TempDir dir_;
};

}  // namespace

class PlaybackTest : public QObject {
    Q_OBJECT
  private slots:
    void playShowsArtistAndTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::newRow("artist and title") << "Apple"
                                          << "Status: Playing Band - Apple";
        QTest::newRow("empty artist") << "Berry"
                                      << "Status: Playing  - Berry";
    }
    // Play hands the player the row's file, raises the flag and writes the
    // status line, but leaves both menu items as they were.
    void playShowsArtistAndTitle() {
        QFETCH(QString, title);
        QFETCH(QString, status);
        Loaded w;
        QVERIFY(w.loaded);
        QVERIFY(!w.play->isEnabled());
        QVERIFY(!w.stop->isEnabled());
        const QString path = w.Click(title);
        QVERIFY(!path.isEmpty());
        QVERIFY(w.play->isEnabled());
        QVERIFY(!w.stop->isEnabled());
        w.play->trigger();
        QCOMPARE(w.player.played, QStringList{path});
        QVERIFY(w.window->Playing());
        QCOMPARE(w.window->StatusText(), status);
        QVERIFY(w.play->isEnabled());
        QVERIFY(!w.stop->isEnabled());
    }

    // A row click while a song plays enables Stop and leaves Play as it was; a
    // second Play starts the row selected now in place of the first.
    void playAgainAndClickWhilePlaying() {
        Loaded w;
        QVERIFY(w.loaded);
        w.Click("Apple");
        w.play->trigger();
        const QString cherry = w.Click("Cherry");
        QVERIFY(w.stop->isEnabled());
        QVERIFY(w.play->isEnabled());
        w.play->trigger();
        QCOMPARE(w.player.current, cherry);
        QCOMPARE(w.player.played.size(), 2);
        QVERIFY(w.window->Playing());
        QCOMPARE(w.window->StatusText(), QString("Status: Playing Crew - Cherry"));
    }

    // A click on the row that plays is a click all the same: Stop comes on. When
    // the song ends by itself the window is idle again.
    void clickOnThePlayingRowAndTheSongsEnd() {
        Loaded w;
        QVERIFY(w.loaded);
        w.Click("Apple");
        QVERIFY(!w.stop->isEnabled());
        w.play->trigger();
        w.Click("Apple");
        QVERIFY(w.stop->isEnabled());
        w.player.End();
        QVERIFY(!w.window->Playing());
        QCOMPARE(w.window->StatusText(), QString("Status: Idle"));
        // An end after Stop, or told twice, changes nothing more.
        QSignalSpy status(w.window.get(), &MainWindow::StatusChanged);
        w.player.End();
        QCOMPARE(status.size(), 0);
    }

    // Stop sets the idle text and lowers the flag without touching the items;
    // a second Stop stops again. A click then enables Play and disables Stop.
    void stopTwiceThenClick() {
        Loaded w;
        QVERIFY(w.loaded);
        w.Click("Apple");
        w.play->trigger();
        w.Click("Berry");
        QVERIFY(w.stop->isEnabled());
        QSignalSpy status(w.window.get(), &MainWindow::StatusChanged);
        w.stop->trigger();
        QCOMPARE(w.player.stops, 1);
        QVERIFY(!w.window->Playing());
        QCOMPARE(w.window->StatusText(), QString("Status: Idle"));
        QVERIFY(w.stop->isEnabled());
        QVERIFY(w.play->isEnabled());
        w.stop->trigger();
        QCOMPARE(w.player.stops, 2);
        QCOMPARE(status.size(), 2);
        QCOMPARE(w.window->StatusText(), QString("Status: Idle"));
        w.Click("Cherry");
        QVERIFY(w.play->isEnabled());
        QVERIFY(!w.stop->isEnabled());
    }

    void failureLeavesFlagDown_data() {
        QTest::addColumn<bool>("playingBefore");
        QTest::addColumn<bool>("refused");  // Play says false, or the backend tells later
        QTest::newRow("refused, idle before") << false << true;
        QTest::newRow("refused, playing before") << true << true;
        QTest::newRow("undecodable, told later") << false << false;
    }
    // A song that cannot be played leaves the flag false and names its title;
    // a row click then enables Play, not Stop.
    void failureLeavesFlagDown() {
        QFETCH(bool, playingBefore);
        QFETCH(bool, refused);
        Loaded w;
        QVERIFY(w.loaded);
        if (playingBefore) {
            w.Click("Apple");
            w.play->trigger();
            QVERIFY(w.window->Playing());
        }
        w.Click("Cherry");
        w.player.playable = !refused;
        w.play->trigger();
        if (!refused) {
            QVERIFY(w.window->Playing());
            w.player.Fail();
        }
        QVERIFY(!w.window->Playing());
        QCOMPARE(w.window->StatusText(), QString("Status: Idle - Could not play Cherry"));
        w.Click("Berry");
        QVERIFY(w.play->isEnabled());
        QVERIFY(!w.stop->isEnabled());
    }

    // A failure told after Stop concerns nothing that plays: the idle text stays.
    void lateFailureAfterStop() {
        Loaded w;
        QVERIFY(w.loaded);
        w.Click("Apple");
        w.play->trigger();
        w.Click("Berry");
        w.stop->trigger();
        QCOMPARE(w.player.stops, 1);
        w.player.Fail();
        QCOMPARE(w.window->StatusText(), QString("Status: Idle"));
    }

    // Play with no selected row plays nothing and writes nothing.
    void playWithoutSelection() {
        Loaded w;
        QVERIFY(w.loaded);
        w.Click("Apple");
        w.play->trigger();
        QTreeView* list = w.window->findChild<QTreeView*>("listiPod");
        list->clearSelection();
        QVERIFY(w.window->selectedSong().isEmpty());
        QVERIFY(w.play->isEnabled());  // Play keeps its state while a song plays
        const QString before = w.window->StatusText();
        w.play->trigger();
        QCOMPARE(w.player.played.size(), 1);
        QVERIFY(w.window->Playing());
        QCOMPARE(w.window->StatusText(), before);
    }
};

QTEST_MAIN(PlaybackTest)
#include "playback_test.moc"
