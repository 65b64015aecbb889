// The load controller on its own: scripted drives and message boxes in, its
// signals out, and no main window anywhere.

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "gui/load/load_controller.h"
#include "gui/load/progress_window.h"
#include "tests/gui/fakes.h"
#include "tests/ipod_tree.h"

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

QStringList Strings(const QSignalSpy& spy) {
    QStringList out;
    for (const QList<QVariant>& call : spy) out << call.at(0).toString();
    return out;
}

QList<bool> Bools(const QSignalSpy& spy) {
    QList<bool> out;
    for (const QList<QVariant>& call : spy) out << call.at(0).toBool();
    return out;
}

// Passes a load's reports on to the window and holds the load at its first
// file read until the load is stopped (bounded, so that a Cancel that does
// not stop it fails the test rather than hanging it).
class HoldAtFirstFile final : public LoadObserver {
  public:
    HoldAtFirstFile(LoadObserver* window, std::stop_token stop)
        : window_(window), stop_(std::move(stop)) {}
    void StageBegins(LoadStage stage, std::size_t songFiles) override {
        window_->StageBegins(stage, songFiles);
    }
    void FilesRead(std::size_t done, std::size_t total) override {
        window_->FilesRead(done, total);
        std::mutex mutex;
        std::unique_lock lock(mutex);
        std::condition_variable_any().wait_for(lock, stop_, std::chrono::seconds(20),
                                               [] { return false; });
    }

  private:
    LoadObserver* window_;
    std::stop_token stop_;
};

}  // namespace

class LoadControllerTest : public QObject {
    Q_OBJECT

    // E and G are iPods, F a memory stick; G has no music folders. The
    // controller's boxes and progress window belong to owner, a bare widget.
    struct Fixture {
        Fixture()
            : drives(std::make_shared<StaticDriveSource>(std::vector<Drive>{})),
              loader(drives, messages, &owner),
              loading(&loader, &LoadController::LoadingChanged),
              status(&loader, &LoadController::StatusChanged),
              caption(&loader, &LoadController::CaptionChanged),
              cleared(&loader, &LoadController::RowsCleared),
              busy(&loader, &LoadController::ListBusy),
              hidden(&loader, &LoadController::ListHidden),
              count(&loader, &LoadController::SongCountChanged),
              finished(&loader, &LoadController::Finished) {
            for (const char* d : {"E", "F", "G"}) fs::create_directories(Root(d));
            MakeIpodMarker(Root("E"));
            MakeIpodMarker(Root("G"));
            WriteFile(MusicFolder(Root("E"), "F00") / "a.mp3",
                      Song("Zebra", "Band", "Second", "2"));
            WriteFile(MusicFolder(Root("E"), "F00") / "b.mp3", Song("Apple", "Band", "First", "1"));
            WriteFile(MusicFolder(Root("E"), "F01") / "c.mp3", Song("", "Nobody"));
            WriteFile(MusicFolder(Root("E"), "F01") / "d.mp3",
                      Song("Mango", "Artist", "Album", "7"));
            // An AAC song, named only by its MP4 tags: not listed by default.
            fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a",
                          MusicFolder(Root("E"), "F01") / "e.m4a");
            drives->Set({{Root("F"), true}, {Root("E"), true}, {Root("G"), true}});
            loader.SetPauseScale(0);
            QObject::connect(&loader, &LoadController::RowsReady, &loader,
                             [this](const std::vector<SongRow>& rows) {
                                 QStringList titles;
                                 for (const SongRow& r : rows)
                                     titles << QString::fromStdString(r.Title);
                                 ready << titles;
                             });
        }
        std::string Root(const char* d) const { return (dir.Path() / d).string(); }
        QString Expand(QString text) const {
            for (const char* d : {"E", "F", "G"})
                text.replace(QString("<%1>").arg(d), QString::fromStdString(Root(d)));
            return text;
        }
        QStringList ExpandAll(const QStringList& texts) const {
            QStringList out;
            for (const QString& t : texts) out << Expand(t);
            return out;
        }
        QStringList BoxTitles() const {
            QStringList out;
            for (const auto& b : messages.boxes) out << b.title;
            return out;
        }
        bool Finish() { return !finished.isEmpty() || finished.wait(20000); }

        TempDir dir;
        std::shared_ptr<StaticDriveSource> drives;
        ScriptedMessages messages;
        QWidget owner;
        LoadController loader;
        QSignalSpy loading, status, caption, cleared, busy, hidden, count, finished;
        QList<QStringList> ready;  // the titles of each RowsReady
    };

  private slots:
    void foundAndLoaded() {
        Fixture f;
        f.loader.SetPauseScale(0.1);  // long enough to look at the load under way
        f.messages.answers = {true};
        f.loader.Locate();
        QVERIFY(f.loader.Busy());
        QCOMPARE(Bools(f.loading), QList<bool>{true});
        // The scan runs off the window thread; the load begins when its answer is back.
        QTRY_COMPARE(f.cleared.size(), 1);
        QCOMPARE(Bools(f.busy), QList<bool>{true});
        QCOMPARE(f.cleared.size(), 1);
        // A second command while one runs is ignored.
        f.loader.Locate();
        f.loader.LoadRoot(f.Root("G"));
        QCOMPARE(f.status.size(), 3);
        // The progress window stands over the owner while tags are read.
        QTRY_VERIFY(f.owner.findChild<ProgressWindow*>() != nullptr);
        QCOMPARE(f.owner.findChild<ProgressWindow*>()->Bar().maximum(), 5);
        QCOMPARE(Bools(f.hidden), QList<bool>{true});

        QVERIFY(f.Finish());
        QCOMPARE(Bools(f.finished), QList<bool>{true});
        QVERIFY(!f.loader.Busy());
        QCOMPARE(
            Strings(f.status),
            f.ExpandAll({"Status: Searching for iPod...", "Status: iPod Found!",
                         "Status: Loading iPod on <E>", "Status: Gathering song paths on iPod...",
                         "Status: Acquiring ID3 Tag info...", "Status: Purging extra entries...",
                         "Status: Organizing Music",
                         "Status: 1 song without an ID3 title left out: View > "
                         "Include Songs Without ID3 Titles"}));
        QCOMPARE(Strings(f.caption), f.ExpandAll({"iPod <E> - Orlune Tavrin v1.0"}));
        // The untitled song and the one without an ID3 title are purged; the rest
        // come in list order, once.
        QCOMPARE(f.ready, (QList<QStringList>{{"Mango", "Apple", "Zebra"}}));
        QCOMPARE(Bools(f.busy), (QList<bool>{true, false}));
        QCOMPARE(Bools(f.hidden), (QList<bool>{true, false}));
        QCOMPARE(Strings(f.count), QStringList{"3 Songs"});
        QCOMPARE(Bools(f.loading), (QList<bool>{true, false}));
        QCOMPARE(f.BoxTitles(), QStringList{"iPod Found"});
        QVERIFY(!f.owner.findChild<ProgressWindow*>());

        // The option applies to the loaded list at once, without reading again.
        f.loader.SetAllSongs(true);
        // Track 3/12 before 07: by their numbers.
        QCOMPARE(f.ready.last(), (QStringList{"Intro", "Mango", "Apple", "Zebra"}));
        QCOMPARE(Strings(f.count).last(), QString("4 Songs (1 without ID3 titles)"));
        QVERIFY(f.loader.LeftOutHint().isEmpty());
        QCOMPARE(Bools(f.loading), (QList<bool>{true, false}));
    }

    // A damaged database leaves the untitled song unnamed: the status line says
    // so at the end of the load, with the reason, and the list still comes.
    void damagedDatabaseIsSaid() {
        Fixture f;
        WriteFile(fs::path(f.Root("E")) / "iPod_Control" / "iTunes" / "iTunesDB",
                  Str("not a database"));
        f.loader.LoadRoot(f.Root("E"));
        QVERIFY(f.Finish());
        QCOMPARE(Bools(f.finished), QList<bool>{true});
        QCOMPARE(Strings(f.status).last(),
                 QString("Status: 1 song left unnamed: The iPod's database is not in a known "
                         "format."));
        QCOMPARE(f.ready.size(), 1);
        QCOMPARE(f.ready[0].size(), 3);
    }

    // Open iPod Folder: no search and no question, straight to the load.
    void loadRootSkipsTheSearch() {
        Fixture f;
        f.drives->Set({});
        f.loader.LoadRoot(f.Root("E"));
        QVERIFY(f.Finish());
        QCOMPARE(Bools(f.finished), QList<bool>{true});
        QCOMPARE(Strings(f.status).first(), f.Expand("Status: Loading iPod on <E>"));
        QVERIFY(f.messages.boxes.isEmpty());
        QCOMPARE(f.ready.size(), 1);
        QCOMPARE(f.ready[0].size(), 3);
    }

    // Commands that end without a list. <E>, <F> and <G> stand for the roots.
    void endsWithoutLoading_data() {
        QTest::addColumn<QStringList>("removable");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("vanish");  // E's music goes once tags are being read
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QList<bool>>("busy");
        QTest::addColumn<QList<bool>>("hidden");

        const QString searching = "Status: Searching for iPod...";
        const QString found = "Status: iPod Found!";
        const QString question =
            "An iPod was detected on drive <G>\nWould you like to load it?\nNOTE: Choosing 'No' "
            "will continue to search other drives for an iPod";
        QTest::newRow("every iPod declined")
            << QStringList{"F", "E", "G"} << QList<bool>{false, false} << false
            << QStringList{searching, found,
                           "Status: Idle - iPod was found on <E> but was not loaded.", found,
                           "Status: Idle - iPod was found on <G> but was not loaded."}
            << QStringList{"iPod Found", "iPod Found"} << question << QStringList{} << QList<bool>{}
            << QList<bool>{};
        QTest::newRow("no iPod on any drive")
            << QStringList{"F"} << QList<bool>{} << false
            << QStringList{searching, "Status: Idle - iPod could not be detected!"}
            << QStringList{"No iPod found"} << "No iPod could be found on your system!"
            << QStringList{} << QList<bool>{} << QList<bool>{};
        // The list stays empty and takes no clicks until the next load.
        QTest::newRow("no music folders")
            << QStringList{"G"} << QList<bool>{true} << false
            << QStringList{searching, found, "Status: Loading iPod on <G>",
                           "Status: Gathering song paths on iPod...",
                           "Status: Idle - No songs could be found on iPod <G>"}
            << QStringList{"iPod Found", "No Music"}
            << "No music folders could be found on your iPod!"
            << QStringList{"iPod <G> - Orlune Tavrin v1.0"} << QList<bool>{true} << QList<bool>{};
        QTest::newRow("iPod unplugged while its tags are read")
            << QStringList{"E"} << QList<bool>{true} << true
            << QStringList{searching,
                           found,
                           "Status: Loading iPod on <E>",
                           "Status: Gathering song paths on iPod...",
                           "Status: Acquiring ID3 Tag info...",
                           "Status: Idle - iPod <E> could not be read!"}
            << QStringList{"iPod Found", "iPod Not Loaded"}
            << "The iPod on <E> could not be read.\nThe iPod was disconnected while its songs "
               "were being read: " +
                   QString::fromStdString(
                       (fs::path("<E>") / "iPod_Control" / "Music" / "F00").string()) +
                   " is gone."
            << QStringList{"iPod <E> - Orlune Tavrin v1.0"} << QList<bool>{true, false}
            << QList<bool>{true, false};
    }

    void endsWithoutLoading() {
        QFETCH(QStringList, removable);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, vanish);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, boxes);
        QFETCH(QString, lastText);
        QFETCH(QStringList, captions);
        QFETCH(QList<bool>, busy);
        QFETCH(QList<bool>, hidden);

        Fixture f;
        std::vector<Drive> drives;
        for (const QString& d : removable) drives.push_back({f.Root(qPrintable(d)), true});
        f.drives->Set(drives);
        f.messages.answers.assign(answers.begin(), answers.end());
        if (vanish) {
            // With F00 the only folder holding songs, every reading thread finds F00 gone.
            for (const char* song : {"c.mp3", "d.mp3", "e.m4a"})
                fs::remove(MusicFolder(f.Root("E"), "F01") / song);
            QObject::connect(&f.loader, &LoadController::StatusChanged, [&f](const QString& s) {
                if (s == "Status: Acquiring ID3 Tag info...")
                    fs::remove_all(MusicFolder(f.Root("E"), ""));
            });
        }
        f.loader.Locate();
        QVERIFY(f.Finish());
        QCOMPARE(Bools(f.finished), QList<bool>{false});
        QCOMPARE(Strings(f.status), f.ExpandAll(statuses));
        QCOMPARE(f.BoxTitles(), boxes);
        QCOMPARE(f.messages.boxes.last().text, f.Expand(lastText));
        QCOMPARE(Strings(f.caption), f.ExpandAll(captions));
        QCOMPARE(f.cleared.size(), captions.size());  // a load began exactly when a caption came
        QCOMPARE(Bools(f.busy), busy);
        QCOMPARE(Bools(f.hidden), hidden);
        QVERIFY(f.ready.isEmpty());
        QVERIFY(f.count.isEmpty());
        QCOMPARE(Bools(f.loading), (QList<bool>{true, false}));
        QVERIFY(!f.loader.Busy());
        QVERIFY(!f.owner.findChild<ProgressWindow*>());
    }

    // The drive scan waits on a disk that spins up: the window keeps answering,
    // and the command goes on, box by box as before, once the scan is back.
    void scanRunsOffTheWindowThread() {
        TempDir dir;
        MakeIpodMarker(dir.Path());
        WriteFile(MusicFolder(dir.Path(), "F00") / "a.mp3", Song("Only", "Band"));
        auto drives = std::make_shared<BlockingDrives>(std::vector<Drive>{{dir.Str(), true}});
        ScriptedMessages messages;
        QWidget owner;
        LoadController loader(drives, messages, &owner);
        loader.SetPauseScale(0);
        QSignalSpy status(&loader, &LoadController::StatusChanged);
        QSignalSpy finished(&loader, &LoadController::Finished);
        messages.answers = {true};
        loader.Locate();
        QVERIFY(drives->WaitInside());
        QVERIFY(drives->Inside());  // Locate returned while the scan still waits
        bool tickedDuringScan = false;
        QTimer::singleShot(0, &owner, [&] { tickedDuringScan = drives->Inside(); });
        QTRY_VERIFY(tickedDuringScan);
        QCOMPARE(Strings(status), QStringList{"Status: Searching for iPod..."});
        QVERIFY(messages.boxes.isEmpty());
        drives->Release();
        QVERIFY(finished.wait(20000));
        QCOMPARE(Bools(finished), QList<bool>{true});
        QCOMPARE(messages.boxes.size(), 1);
        QCOMPARE(messages.boxes[0].title, QString("iPod Found"));
    }

    // Closing during a scan that the system cannot interrupt: the controller
    // goes at once, and the scan, when it comes back, reaches nothing of it.
    void destroyedDuringABlockedScanWithoutWaiting() {
        TempDir dir;
        MakeIpodMarker(dir.Path());
        auto drives = std::make_shared<BlockingDrives>(std::vector<Drive>{{dir.Str(), true}});
        ScriptedMessages messages;
        auto owner = std::make_unique<QWidget>();
        auto* loader = new LoadController(drives, messages, owner.get());
        loader->Locate();
        QVERIFY(drives->WaitInside());
        QElapsedTimer clock;
        clock.start();
        owner.reset();  // takes the controller with it
        const qint64 ms = clock.elapsed();
        drives->Release();
        // Only a hang detector: the aim is well under 100 ms.
        QVERIFY2(ms < 2000, qPrintable(QString("destroying took %1 ms").arg(ms)));
        QVERIFY(drives->WaitReturned(1));
        // The scan holds the drive source until its thread ends, so once this
        // test's is the last, whatever the scan posted is queued: deliver it.
        QTRY_COMPARE_WITH_TIMEOUT(drives.use_count(), 1L, 10000);
        QCoreApplication::sendPostedEvents();
        QVERIFY(messages.boxes.isEmpty());
    }

    // Cancel in the progress window while tags are read: the load's thread
    // stops, and the list, its count and the caption of the load before it
    // come back.
    void cancelLeavesTheListAsItWas() {
        Fixture f;
        f.loader.LoadRoot(f.Root("E"));
        QVERIFY(f.Finish());
        const std::shared_ptr<const LoadedLibrary> first = f.loader.Library();
        QVERIFY(first);

        TempDir other;
        MakeIpodMarker(other.Path());
        WriteFile(MusicFolder(other.Path(), "F00") / "x.mp3", Song("Xylophone", "Band", "Third"));
        WriteFile(MusicFolder(other.Path(), "F00") / "y.mp3", Song("Yak", "Band", "Third"));
        std::atomic<bool> stopped{false};
        f.loader.SetLoadFunction([&stopped](const std::string& root, const LoadSettings& settings,
                                            LoadObserver* window, std::stop_token stop) {
            HoldAtFirstFile hold(window, stop);
            auto library = LoadIpodLibrary(root, settings, &hold, stop);
            stopped = library->status == LoadStatus::Cancelled;
            return library;
        });
        f.finished.clear();
        f.loader.LoadRoot(other.Str());
        QCOMPARE(f.cleared.size(), 2);
        QTRY_VERIFY(f.owner.findChild<ProgressWindow*>() != nullptr);
        ProgressWindow* window = f.owner.findChild<ProgressWindow*>();
        QTRY_COMPARE(window->Label().text(), QString("1 of 2 songs"));
        QCOMPARE(window->Bar().value(), 1);
        QPushButton* cancel = window->findChild<QPushButton*>("cmdCancel");
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);

        QVERIFY(f.Finish());
        QCOMPARE(Bools(f.finished), QList<bool>{false});
        QTRY_VERIFY(stopped);
        QVERIFY(!f.loader.Busy());
        QVERIFY(!f.owner.findChild<ProgressWindow*>());
        QCOMPARE(f.loader.Library(), first);
        QCOMPARE(f.ready.size(), 2);
        QCOMPARE(f.ready.last(), (QStringList{"Mango", "Apple", "Zebra"}));
        QCOMPARE(Strings(f.count).last(), QString("3 Songs"));
        QCOMPARE(Strings(f.caption).last(), f.Expand("iPod <E> - Orlune Tavrin v1.0"));
        QCOMPARE(Bools(f.busy).last(), false);
        QCOMPARE(Bools(f.hidden).last(), false);
        QCOMPARE(Strings(f.status).last(),
                 QString("Status: Idle - Loading of iPod %1 cancelled.").arg(other.Str().c_str()));
        // Nothing of the stopped load comes after.
        const int said = f.status.size();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(f.status.size(), said);
    }

    // A song the iPod would not give is said at the load's end, on the status
    // line and with its path and reason for the window's bar.
    void songsNotReadAreSaid() {
        Fixture f;
        const std::string lost = (MusicFolder(f.Root("E"), "F02") / "lost.mp3").string();
        f.loader.SetLoadFunction([lost](const std::string& root, const LoadSettings& settings,
                                        LoadObserver* window, std::stop_token stop) {
            auto library = LoadIpodLibrary(root, settings, window, std::move(stop));
            library->unreadable.push_back(
                Error{IpodError::SongUnreadable, lost, "Input/output error"});
            return library;
        });
        QSignalSpy unreadable(&f.loader, &LoadController::UnreadableChanged);
        f.loader.LoadRoot(f.Root("E"));
        QVERIFY(f.Finish());
        QCOMPARE(Strings(f.status).last(),
                 QString("Status: 1 song could not be read from the iPod"));
        QCOMPARE(unreadable.size(), 1);
        QCOMPARE(
            unreadable.last().at(0).toStringList(),
            QStringList{QString::fromStdString("Cannot read " + lost + ": Input/output error")});
        QCOMPARE(f.ready.last(), (QStringList{"Mango", "Apple", "Zebra"}));
    }

    // Cancel while every read hangs, as on a disk that stopped answering: the
    // load still ends, leaving its reading threads behind, and the window is
    // as it was before.
    void cancelEndsTheLoadWhileAReadHangs() {
        Fixture f;
        f.loader.LoadRoot(f.Root("E"));
        QVERIFY(f.Finish());
        TempDir other;
        MakeIpodMarker(other.Path());
        WriteFile(MusicFolder(other.Path(), "F00") / "x.mp3", Song("Xylophone", "Band", "Third"));
        struct Hang {
            std::mutex mutex;
            std::condition_variable released;
            bool over = false;
            std::atomic<int> reading{0};
            std::atomic<bool> cancelled{false};
        };
        auto hang = std::make_shared<Hang>();
        f.loader.SetLoadFunction([hang](const std::string& root, LoadSettings settings,
                                        LoadObserver* window, std::stop_token stop) {
            settings.engine = ReadEngineChoice::Threads;
            settings.reading.readFault = [hang](const std::string& path) {
                if (!path.ends_with(".mp3")) return 0;  // a folder's listing
                ++hang->reading;
                std::unique_lock lock(hang->mutex);
                hang->released.wait(lock, [&] { return hang->over; });
                return 0;
            };
            auto library = LoadIpodLibrary(root, settings, window, std::move(stop));
            hang->cancelled = library->status == LoadStatus::Cancelled;
            return library;
        });
        f.finished.clear();
        f.loader.LoadRoot(other.Str());
        QTRY_VERIFY(f.owner.findChild<ProgressWindow*>() != nullptr);
        QTRY_VERIFY(hang->reading > 0);
        QPushButton* cancel =
            f.owner.findChild<ProgressWindow*>()->findChild<QPushButton*>("cmdCancel");
        QVERIFY(cancel);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(cancel, Qt::LeftButton);
        // The reads never answer: the load ending at all shows nothing waited.
        QTRY_VERIFY_WITH_TIMEOUT(hang->cancelled, 20000);
        qInfo("the load ended %lld ms after Cancel", static_cast<long long>(clock.elapsed()));
        QVERIFY(f.Finish());
        QCOMPARE(Bools(f.finished), QList<bool>{false});
        QVERIFY(!f.loader.Busy());
        QCOMPARE(f.ready.last(), (QStringList{"Mango", "Apple", "Zebra"}));
        {
            std::lock_guard lock(hang->mutex);
            hang->over = true;
        }
        hang->released.notify_all();
    }

    // What the progress window says: the songs read, then the time left too
    // once the load can tell.
    void progressWindowSaysSongsReadAndTimeLeft() {
        QWidget owner;
        ProgressWindow window(&owner);
        window.SetTotal(2000);
        QCOMPARE(window.Label().text(), QString("0 of 2000 songs"));
        window.ShowRead(120, 2000, std::nullopt);
        QCOMPARE(window.Label().text(), QString("120 of 2000 songs"));
        QCOMPARE(window.Bar().value(), 120);
        window.ShowRead(130, 2000, 94.6);
        QCOMPARE(window.Label().text(), QString("130 of 2000 songs, 1:35 left"));
    }

    // An iPod whose music folders hold nothing: the progress bar stands empty,
    // never Qt's moving busy bar of an empty range.
    void progressBarOfNoSongsIsEmpty() {
        {
            QWidget owner;
            ProgressWindow fresh(&owner);
            QVERIFY(fresh.Bar().maximum() > fresh.Bar().minimum());
        }
        TempDir dir;
        MakeIpodMarker(dir.Path());
        fs::create_directories(MusicFolder(dir.Path(), "F00"));
        auto drives = std::make_shared<StaticDriveSource>(std::vector<Drive>{});
        ScriptedMessages messages;
        QWidget owner;
        LoadController loader(drives, messages, &owner);
        loader.SetPauseScale(0.2);  // long enough to look at the progress window
        QSignalSpy finished(&loader, &LoadController::Finished);
        loader.LoadRoot(dir.Str());
        QTRY_VERIFY(owner.findChild<ProgressWindow*>() != nullptr);
        QProgressBar& bar = owner.findChild<ProgressWindow*>()->Bar();
        QCOMPARE(bar.minimum(), 0);
        QCOMPARE(bar.maximum(), 1);
        QCOMPARE(bar.value(), 0);
        QVERIFY(finished.wait(20000));
        QCOMPARE(Bools(finished), QList<bool>{true});
    }
};

QTEST_MAIN(LoadControllerTest)
#include "load_controller_test.moc"
