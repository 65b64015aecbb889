// The export dialog alone, without the main window: its keys, its refusal of a
// folder on the iPod and its progress rows.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <iterator>
#include <map>
#include <string>

#include "export/gui/export_dialog.h"
#include "gui/quit_on_signals.h"
#include "tests/gui/fakes.h"
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

namespace tavrin {

namespace fs = std::filesystem;
using namespace test;

class ExportDialogTest : public QObject {
    Q_OBJECT

    // An iPod with three songs, the last one several megabytes long.
    struct Fixture {
        Fixture() {
            MakeIpodMarker(ipod.Path());
            const char* titles[] = {"Apple", "Mango", "Zebra"};
            for (int i = 0; i < 3; ++i) {
                fs::path p = MusicFolder(ipod.Path(), "F00") / ("S" + std::to_string(i) + ".mp3");
                Bytes data = Song(titles[i], "Band", "LP", std::to_string(i + 1));
                if (i == 2) data.resize(24u << 20, 0x33);
                WriteFile(p, data);
                rows.push_back(
                    {titles[i], "Band", "LP", "", p.string(), "0" + std::to_string(i + 1)});
            }
        }
        // A fresh load each time, as after a load of the window: it reads the
        // iPod's database as it is then.
        ExportContext Context() {
            return ExportContext{rows,     {},     [this](const QString& s) { statuses << s; },
                                 messages, picker, LoadIpodLibrary(ipod.Str())};
        }
        TempDir ipod, out;
        std::vector<SongRow> rows;
        QStringList statuses;
        ScriptedMessages messages;
        ScriptedPicker picker;
    };

  private slots:
    // Enter presses the button that has the focus, and Browse from anywhere else.
    void enterPressesTheFocusedButton() {
        Fixture f;
        ExportDialog d(f.Context(), nullptr);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* browse = d.findChild<QPushButton*>("cmdBrowse");
        auto* exportButton = d.findChild<QPushButton*>("cmdExport");
        auto* cancel = d.findChild<QPushButton*>("cmdCancel");
        for (const char* name : {"txtPath", "chkOrganize"}) {
            d.findChild<QWidget*>(name)->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(f.picker.titles.size(), 1);
            QCOMPARE(f.picker.titles.last(), QString("Browse Music Export Folder"));
            f.picker.titles.clear();
            QVERIFY(browse->isDefault());
        }
        exportButton->setFocus();
        QTest::keyClick(exportButton, Qt::Key_Return);
        QVERIFY(f.picker.titles.isEmpty());
        QCOMPARE(f.messages.boxes.size(), 1);
        QCOMPARE(f.messages.boxes.last().text, QString("Please choose an export path!"));
        // The focus leaves the buttons: Browse is the default again.
        d.findChild<QCheckBox*>("chkOrganize")->setFocus();
        QVERIFY(browse->isDefault());
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Enter);
        QVERIFY(f.picker.titles.isEmpty());
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

#ifdef Q_OS_UNIX
    // A logout's SIGTERM in the middle of an export: the dialog's loop and the
    // program's both end, the dialog goes, and what is left in the folder is
    // whole copies only; the copy under way leaves nothing.
    void signalEndsAnExportCleanly() {
        Fixture f;
        // Long enough to be under way when the signal is handled; sparse, so cheap.
        fs::resize_file(f.rows[2].Path, std::uintmax_t{1} << 30);
        f.picker.folders = {QString::fromStdString(f.out.Str()) + "/"};
        QuitOnSignals quit;
        bool started = false;
        QTimer::singleShot(0, [&] {
            ExportDialog d(f.Context(), nullptr);
            d.SetScope(ExportScope::AllSongs);
            QTimer::singleShot(0, &d, [&] {
                QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
                QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
                started = d.Running();
                std::raise(SIGTERM);
            });
            d.exec();
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(started);
        const char* names[] = {"01 Apple.mp3", "02 Mango.mp3", "03 Zebra.mp3"};
        std::map<std::string, std::uintmax_t> whole;
        for (int i = 0; i < 3; ++i) whole[names[i]] = fs::file_size(f.rows[i].Path);
        std::size_t left = 0;
        for (const auto& e : fs::directory_iterator(f.out.Path())) {
            const std::string name = e.path().filename().string();
            QVERIFY2(whole.contains(name), name.c_str());
            QCOMPARE(e.file_size(), whole[name]);
            ++left;
        }
        QVERIFY2(!fs::exists(f.out.Path() / "03 Zebra.mp3"), "the long copy ran to its end");
        QVERIFY(left < 3);
    }
#endif

    // A folder on the iPod is refused before anything is copied; the dialog stays open.
    void refusesAFolderOnTheIpod() {
        Fixture f;
        ExportDialog d(f.Context(), nullptr);
        d.SetScope(ExportScope::AllSongs);
        const fs::path f00 = MusicFolder(f.ipod.Path(), "F00");
        std::vector<fs::path> folders = {f00, f.ipod.Path()};
#ifndef Q_OS_WIN
        // Links need a privilege on Windows.
        fs::create_directory_symlink(f.ipod.Path(), f.out.Path() / "link");
        folders.push_back(f.out.Path() / "link" / "new");
#endif
        for (const fs::path& folder : folders) {
            f.picker.folders = {QString::fromStdString(folder.string()) + "/"};
            QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
            QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            QCOMPARE(f.messages.boxes.size(), 1);
            const ScriptedMessages::Box box = f.messages.boxes.takeFirst();
            QCOMPARE(box.icon, MessageBoxes::Icon::Warning);
            QCOMPARE(box.title, QString("Export Folder on iPod"));
            QCOMPARE(box.text, QString("The export folder is on the iPod. Please choose a folder "
                                       "on the computer!"));
            QVERIFY(!d.Running());
            QCOMPARE(d.Scope(), ExportScope::AllSongs);
        }
        QVERIFY(f.statuses.isEmpty());
        QCOMPARE(std::distance(fs::directory_iterator(f00), fs::directory_iterator()), 3);
        QVERIFY(!fs::exists(f.ipod.Path() / "new"));
    }

    // The progress rows sit below the buttons, inside the dialog, and tell what is copied.
    void showsProgress() {
        Fixture f;
        ExportDialog d(f.Context(), nullptr);
        d.SetScope(ExportScope::AllSongs);
        auto* label = d.findChild<QLabel*>("lblProgress");
        auto* bar = d.findChild<QProgressBar*>("barProgress");
        QVERIFY(label && bar);
        for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(bar)}) {
            QVERIFY(d.rect().contains(w->geometry()));
            for (auto* b : d.findChildren<QPushButton*>())
                QVERIFY(b->isHidden() || w->geometry().top() >= b->geometry().bottom());
        }
        QVERIFY(label->height() >= label->fontMetrics().height());
        QVERIFY(bar->height() >= bar->sizeHint().height());
        QVERIFY(!label->geometry().intersects(bar->geometry()));
        QVERIFY(bar->isHidden());  // until an export runs

        f.picker.folders = {QString::fromStdString(f.out.Str()) + "/"};
        QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
        QSignalSpy ended(&d, &ExportDialog::ExportEnded);
        QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
        QCOMPARE(label->text(), QString("Copying 1 of 3: Apple"));
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->value(), 0);
        QVERIFY(d.findChild<QPushButton*>("cmdCancel")->isEnabled());
        QVERIFY(ended.wait(20000));
        QCOMPARE(label->text(), QString("Copied 3 of 3 songs."));
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(f.messages.boxes.last().text, QString("Export Completed!"));
        QCOMPARE(fs::file_size(f.out.Path() / "03 Zebra.mp3"), 24u << 20);
    }

    // The iPod's playlists as files a player opens, beside or away from the
    // songs, with only the songs they need that are not there yet copied.
    void exportsPlaylists() {
        Fixture f;
        std::vector<itdb::Bytes> tracks;
        const char* files[] = {"S0", "S1", "S2", "Gone"};
        for (std::uint32_t i = 0; i < 4; ++i) {
            itdb::Track t{
                .id = 10 + i,
                .strings = {{1, "Db title"},
                            {2, ":iPod_Control:Music:F00:" + std::string(files[i]) + ".mp3"}},
                .lengthMs = 61'000};
            tracks.push_back(itdb::Mhit(t));
        }
        WriteFile(f.ipod.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
                  itdb::Database({itdb::TrackSet(tracks),
                                  itdb::PlaylistSet({itdb::Mhyp("My iPod", true, {10, 11, 12, 13}),
                                                     itdb::Mhyp("Road/Trip", false, {12, 10, 13}),
                                                     itdb::Mhyp("Empty", false, {})})}));
        ExportDialog d(f.Context(), nullptr);
        d.SetScope(ExportScope::Playlists);
        QCOMPARE(d.windowTitle(), QString("Export Playlists"));
        auto* listPath = d.findChild<QLineEdit*>("txtPlaylistPath");
        QVERIFY(listPath && !listPath->isHidden());
        for (auto* b :
             {d.findChild<QPushButton*>("cmdExport"), d.findChild<QPushButton*>("cmdCancel")})
            QVERIFY(b->geometry().top() > listPath->geometry().bottom());

        const fs::path music = f.out.Path() / "Music", lists = f.out.Path() / "Lists";
        f.picker.folders = {QString::fromStdString(music.string()),
                            QString::fromStdString(lists.string())};
        QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
        QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowsePlaylists"), Qt::LeftButton);
        QCOMPARE(f.picker.titles.last(), QString("Browse Playlist Folder"));
        QSignalSpy ended(&d, &ExportDialog::ExportEnded);
        QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
        QVERIFY(ended.wait(20000));
        // Zebra and Apple are in the playlist; Mango is not, and is not copied.
        QVERIFY(fs::exists(music / "03 Zebra.mp3"));
        QVERIFY(fs::exists(music / "01 Apple.mp3"));
        QVERIFY(!fs::exists(music / "02 Mango.mp3"));
        const std::string trip = ReadText(lists / "Road_Trip.m3u8");
        QCOMPARE(QString::fromStdString(trip),
                 QString("#EXTM3U\n#EXTINF:61,Db title\n../Music/03 Zebra.mp3\n"
                         "#EXTINF:61,Db title\n../Music/01 Apple.mp3\n"));
        QVERIFY(fs::exists(lists / "Empty.m3u8"));
        QVERIFY(!fs::exists(lists / "My iPod.m3u8"));  // the master list is every song
        QCOMPARE(f.messages.boxes.last().title, QString("Export Completed"));
        QCOMPARE(f.messages.boxes.last().text,
                 QString("2 playlists were written.\nSongs copied for them: 2.\n1 entries were "
                         "left out: their songs are not in the list or could not be copied."));

        // Again, into the export folder itself: nothing left to copy.
        ExportDialog again(f.Context(), nullptr);
        again.SetScope(ExportScope::Playlists);
        f.picker.folders = {QString::fromStdString(music.string())};
        QTest::mouseClick(again.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
        QSignalSpy endedAgain(&again, &ExportDialog::ExportEnded);
        QTest::mouseClick(again.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
        QVERIFY(endedAgain.wait(20000));
        QCOMPARE(endedAgain.first().first().value<ExportResult>().copied, 0u);
        QVERIFY(ReadText(music / "Road_Trip.m3u8").find("\n03 Zebra.mp3\n") != std::string::npos);

        // Without a database there are no playlists to write, and it says so.
        fs::remove(f.ipod.Path() / "iPod_Control" / "iTunes" / "iTunesDB");
        ExportDialog none(f.Context(), nullptr);
        none.SetScope(ExportScope::Playlists);
        f.picker.folders = {QString::fromStdString(music.string())};
        QTest::mouseClick(none.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
        QSignalSpy endedNone(&none, &ExportDialog::ExportEnded);
        QTest::mouseClick(none.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
        QVERIFY(endedNone.wait(20000));
        QCOMPARE(f.messages.boxes.last().title, QString("No Playlists"));
        QVERIFY(f.messages.boxes.last().text.startsWith(
            "The iPod's database could not be read, so its playlists are unknown."));
    }
};

}  // namespace tavrin

QTEST_MAIN(tavrin::ExportDialogTest)
#include "export_dialog_test.moc"
