// The export dialog alone, without the main window: its keys, its refusal of a
// folder on the iPod and its progress rows.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <deque>
#include <iterator>
#include <map>
#include <string>

#include "gui/export/export_dialog.h"
#include "gui/quit_on_signals.h"
#include "ipod/errors.h"
#include "tests/gui/fakes.h"
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

namespace tavrin {

namespace fs = std::filesystem;
using namespace test;

// Answers the export's questions from a script and records what it was asked
// and told.
class ScriptedQuestions : public ExportQuestions {
  public:
    ExistingAnswer AskExisting(QWidget*, const QString& file) override {
        asked << file;
        if (answers.empty()) return {};
        ExistingAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void ShowSummary(QWidget*, const QString& title, const QString& summary,
                     const QString& failures) override {
        summaries << title + "|" + summary + "|" + failures;
    }
    std::deque<ExistingAnswer> answers;
    QStringList asked, summaries;
};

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
            ExportContext c{rows,     {},     [this](const QString& s) { statuses << s; },
                            messages, picker, LoadIpodLibrary(ipod.Str())};
            c.questions = &questions;
            return c;
        }
        // Exports every row into folder as typed, answering the questions from
        // the script; gives what the export did.
        ExportResult ExportAll(const fs::path& folder, bool copyOnce = true) {
            ExportDialog d(Context(), nullptr);
            d.SetScope(ExportScope::AllSongs);
            d.findChild<QLineEdit*>("txtPath")->setText(QString::fromStdString(folder.string()));
            d.findChild<QCheckBox*>("chkCopyOnce")->setChecked(copyOnce);
            QSignalSpy ended(&d, &ExportDialog::ExportEnded);
            QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            if (!ended.wait(20000)) return {};
            return ended.first().first().value<ExportResult>();
        }
        ScriptedQuestions questions;
        TempDir ipod, out;
        std::vector<SongRow> rows;
        QStringList statuses;
        ScriptedMessages messages;
        ScriptedPicker picker;
    };

    TempDir settingsDir_;

  private slots:
    // The dialog keeps the last export folder in the program's settings: here,
    // settings of the test's own in a folder of its own.
    void initTestCase() {
        // Without them Windows keeps no settings at all (and QSettings says nothing).
        QCoreApplication::setOrganizationName("Orlune Tavrin tests");
        QCoreApplication::setApplicationName("export_dialog_tests");
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir_.Str()));
        QSettings().clear();
    }
    void init() { QSettings().clear(); }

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
        // Export waits for a destination; a relative one is no folder to export to.
        QVERIFY(!exportButton->isEnabled());
        QTest::keyClicks(d.findChild<QLineEdit*>("txtPath"), "music");
        QVERIFY(exportButton->isEnabled());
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
        // The songs went through the export's own steps, and the summary says
        // what the command line says of them.
        QCOMPARE(f.messages.boxes.last().text,
                 "Export Completed!\n\nWrote 2 playlists to " +
                     QString::fromStdString(lists.string()) +
                     ".\n1 playlist entry was left out: their songs are not in the list.\n"
                     "Copied: 2\nAlready there: 0\nDuplicates skipped: 0\nKept both: 0\nFailed: "
                     "0");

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

    // A file of the user's with a song's name: asked once for the export, kept
    // whole; the song takes the next free number, and a second export finds
    // every copy already there, asks nothing and copies nothing.
    void rerunsCopyOnlyWhatIsMissing() {
        Fixture f;
        const fs::path mine = f.out.Path() / "02 Mango.mp3";
        WriteFile(mine, Bytes(100, 'u'));
        WriteFile(f.out.Path() / "01 Apple.mp3", Bytes(50, 'v'));
        f.questions.answers = {{ExistingPolicy::KeepBoth, true}};
        ExportResult first = f.ExportAll(f.out.Path());
        QCOMPARE(f.questions.asked.size(), 1);
        QVERIFY(f.questions.asked.first().endsWith("01 Apple.mp3"));
        QCOMPARE(first.copied, 3u);
        QCOMPARE(first.keptBoth, 2u);
        QCOMPARE(ReadText(mine), std::string(100, 'u'));
        QCOMPARE(fs::file_size(f.out.Path() / "02 Mango (2).mp3"), fs::file_size(f.rows[1].Path));
        QCOMPARE(f.messages.boxes.last().text,
                 QString("Export Completed!\n\nCopied: 3\nAlready there: 0\nDuplicates skipped: "
                         "0\nKept both: 2\nFailed: 0"));

        ExportResult second = f.ExportAll(f.out.Path());
        QCOMPARE(f.questions.asked.size(), 1);
        QCOMPARE(second.copied, 0u);
        QCOMPARE(second.alreadyThere, 3u);
        QVERIFY(f.messages.boxes.last().text.contains("Already there: 3"));

        // Without "do this for all" the next such file is asked about too.
        WriteFile(f.out.Path() / "01 Apple (2).mp3", Bytes(12, 'x'));
        WriteFile(f.out.Path() / "03 Zebra.mp3", Bytes(10, 'w'));
        f.questions.answers = {{ExistingPolicy::Skip, false}, {ExistingPolicy::Replace, false}};
        ExportResult third = f.ExportAll(f.out.Path());
        QCOMPARE(f.questions.asked.size(), 3);
        QVERIFY(f.questions.asked.last().endsWith("03 Zebra.mp3"));
        QCOMPARE(third.skipped, 1u);
        QCOMPARE(third.alreadyThere, 1u);
        QCOMPARE(third.replaced, 1u);
        QVERIFY(!fs::exists(f.out.Path() / "01 Apple (3).mp3"));
        QCOMPARE(fs::file_size(f.out.Path() / "03 Zebra.mp3"), fs::file_size(f.rows[2].Path));
    }

    // The summary of an export of the whole list counts what the command line
    // counts, from the same result: the songs the load could not read among
    // them, which a plain "Export Completed!" would hide.
    void summaryCountsTheSongsTheLoadCouldNotRead() {
        Fixture f;
        ExportContext context = f.Context();
        std::shared_ptr<LoadedLibrary> library = LoadIpodLibrary(f.ipod.Str());
        library->unreadable.push_back(Error{IpodError::SongUnreadable,
                                            f.ipod.Str() + "/iPod_Control/Music/F00/X.mp3",
                                            "Input/output error"});
        context.library = library;
        ExportDialog d(context, nullptr);
        d.SetScope(ExportScope::AllSongs);
        d.findChild<QLineEdit*>("txtPath")->setText(QString::fromStdString(f.out.Str()));
        QSignalSpy ended(&d, &ExportDialog::ExportEnded);
        QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
        QVERIFY(ended.wait(20000));
        QCOMPARE(f.messages.boxes.last().text,
                 QString("Export Completed!\n\nCopied: 3\nAlready there: 0\nDuplicates "
                         "skipped: 0\nKept both: 0\nFailed: 0\nCould not be read from the "
                         "iPod, so not copied: 1"));
        QCOMPARE(f.messages.boxes.last().icon, MessageBoxes::Icon::Warning);
    }

    // Songs of the same bytes are copied once unless the box is cleared.
    void identicalSongsAreCopiedOnce() {
        Fixture f;
        fs::path twin = f.rows[0].Path;
        twin.replace_filename("Twin.mp3");
        fs::copy_file(f.rows[0].Path, twin);
        f.rows.push_back(f.rows[0]);
        f.rows.back().Path = twin.string();
        f.rows.back().Track = "04";
        ExportResult once = f.ExportAll(f.out.Path() / "once");
        QCOMPARE(once.copied, 3u);
        QCOMPARE(once.duplicates, 1u);
        QVERIFY(!fs::exists(f.out.Path() / "once" / "04 Apple.mp3"));
        ExportResult each = f.ExportAll(f.out.Path() / "each", false);
        QCOMPARE(each.copied, 4u);
        QVERIFY(fs::exists(f.out.Path() / "each" / "04 Apple.mp3"));
    }

    // Failures are listed in full, each with its reason, in the summary's box.
    void listsFailuresWithTheirReasons() {
        Fixture f;
        fs::remove(f.rows[1].Path);
        ExportResult result = f.ExportAll(f.out.Path());
        QCOMPARE(result.failed.size(), 1u);
        QCOMPARE(f.questions.summaries.size(), 1);
        const QStringList parts = f.questions.summaries.first().split('|');
        QCOMPARE(parts[0], QString("Export Completed"));
        QVERIFY2(parts[1].startsWith("1 of 3 songs could not be exported.\n\nCopied: 2\n"),
                 qPrintable(parts[1]));
        QVERIFY(parts[1].endsWith("Failed: 1"));
        QVERIFY2(parts[2].startsWith(QString::fromStdString(f.rows[1].Path) + ": "),
                 qPrintable(parts[2]));
        QVERIFY(parts[2].size() > QString::fromStdString(f.rows[1].Path).size() + 2);
    }

    // The destination: a labelled field that takes typing, a folder that is not
    // there yet offered to be made, the last one kept for the next export, and
    // what Export would do said before it is pressed.
    // The file names field: a live example of the first song's path, a
    // template that cannot be used said there and refused, the copies named
    // by one that can, and the template remembered; empty, the box above
    // decides as ever.
    void nameTemplateShowsAnExampleAndNamesTheCopies() {
        Fixture f;
        for (SongRow& row : f.rows) row.Disc = row.Title == "Zebra" ? "2/2" : "1/2";
        ExportDialog d(f.Context(), nullptr);
        d.SetScope(ExportScope::AllSongs);
        auto* names = d.findChild<QComboBox*>("cboNameTemplate");
        auto* example = d.findChild<QLabel*>("lblNameExample");
        auto* organize = d.findChild<QCheckBox*>("chkOrganize");
        QVERIFY(names && example && names->isEditable());
        auto* fill = d.findChild<QCheckBox*>("chkFillTags");
        QVERIFY(fill && !fill->isChecked());  // only the copies of untitled songs, by default
        QVERIFY(names->currentText().isEmpty());
        QCOMPARE(example->text(), QString("For example: 01 Apple.mp3"));
        organize->setChecked(true);
        QCOMPARE(example->text(),
                 QString("For example: %1").arg(QDir::toNativeSeparators("Band/LP/01 Apple.mp3")));
        QCOMPARE(names->count(), 4);
        names->setCurrentIndex(3);
        QVERIFY(!organize->isEnabled());
        QCOMPARE(
            example->text(),
            QString("For example: %1").arg(QDir::toNativeSeparators("Band/LP/1-01 Apple.mp3")));
        d.findChild<QLineEdit*>("txtPath")->setText(QString::fromStdString(f.out.Str()));
        names->setCurrentText("%artist/%nothing");
        QCOMPARE(example->text(), QString("Not a usable template: %nothing is no token."));
        QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
        QCOMPARE(f.messages.boxes.last().title, QString("Name Template"));
        QCOMPARE(f.messages.boxes.last().text,
                 QString("The name template \"%artist/%nothing\" cannot be used: %nothing is no "
                         "token."));
        QVERIFY(!d.Running());
        QVERIFY(d.grab().save(QDir::current().filePath("export_name_template.png")));
        names->setCurrentText("%album/{%disc-}%track %title");
        QSignalSpy ended(&d, &ExportDialog::ExportEnded);
        QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
        QVERIFY(ended.wait(20000));
        for (const char* name : {"LP/1-01 Apple.mp3", "LP/1-02 Mango.mp3", "LP/2-03 Zebra.mp3"})
            QVERIFY2(fs::exists(f.out.Path() / name), name);
        QCOMPARE(QSettings().value(ExportDialog::kNameTemplateKey).toString(),
                 QString("%album/{%disc-}%track %title"));
    }

    void destinationAsPeopleExpect() {
        Fixture f;
        const fs::path folder = f.out.Path() / "new" / "music";
        {
            ExportDialog d(f.Context(), nullptr);
            d.SetScope(ExportScope::AllSongs);
            auto* path = d.findChild<QLineEdit*>("txtPath");
            auto* label = d.findChild<QLabel*>("lblPath");
            QVERIFY(label && label->buddy() == path && !path->isReadOnly());
            QVERIFY(path->text().isEmpty());
            auto* exportButton = d.findChild<QPushButton*>("cmdExport");
            QVERIFY(!exportButton->isEnabled());
            QSignalSpy previewed(&d, &ExportDialog::PreviewShown);
            QVERIFY(previewed.wait(5000));
            const auto mb = [&] {
                std::uintmax_t bytes = 0;
                for (const SongRow& r : f.rows) bytes += fs::file_size(r.Path);
                return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1);
            }();
            auto* preview = d.findChild<QLabel*>("lblPreview");
            QCOMPARE(preview->text(), QString("3 songs, %1 MB.").arg(mb));
            path->setFocus();
            QTest::keyClicks(path, QString::fromStdString(folder.string()));
            QVERIFY(exportButton->isEnabled());
            QVERIFY(previewed.wait(5000));
            QCOMPARE(preview->text(), QString("3 songs, %1 MB; 0 already there.").arg(mb));
            // No: nothing is made and the dialog stays.
            f.messages.answers = {false};
            QTest::mouseClick(exportButton, Qt::LeftButton);
            QVERIFY(f.messages.boxes.last().question);
            QCOMPARE(f.messages.boxes.last().title, QString("Make Folder"));
            QVERIFY(!fs::exists(folder) && !d.Running());
            f.messages.answers = {true};
            QSignalSpy ended(&d, &ExportDialog::ExportEnded);
            QTest::mouseClick(exportButton, Qt::LeftButton);
            QVERIFY(ended.wait(20000));
            QVERIFY(fs::exists(folder / "03 Zebra.mp3"));
        }
        ExportDialog again(f.Context(), nullptr);
        again.SetScope(ExportScope::AllSongs);
        QCOMPARE(again.findChild<QLineEdit*>("txtPath")->text(),
                 QString::fromStdString(folder.string()));
        QVERIFY(again.findChild<QPushButton*>("cmdExport")->isEnabled());
        QSignalSpy previewed(&again, &ExportDialog::PreviewShown);
        QVERIFY(previewed.wait(5000));
        QVERIFY2(again.findChild<QLabel*>("lblPreview")->text().endsWith("; 3 already there."),
                 qPrintable(again.findChild<QLabel*>("lblPreview")->text()));
    }

    // Exporting all with songs left out of the list says how many, and brings
    // them in on the spot.
    void offersTheSongsWithoutId3Titles() {
        Fixture f;
        const fs::path bare = MusicFolder(f.ipod.Path(), "F00") / "Bare.mp3";
        WriteFile(bare, Bytes(4096, 0x11));
        itdb::Track t{.id = 20,
                      .strings = {{1, "Db title"}, {2, ":iPod_Control:Music:F00:Bare.mp3"}}};
        WriteFile(f.ipod.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
                  itdb::Database({itdb::TrackSet({itdb::Mhit(t)}), itdb::PlaylistSet({})}));
        ExportContext context = f.Context();
        int included = 0;
        context.includeSongsWithoutId3Titles = [&, library = context.library] {
            ++included;
            f.rows = library->Shown(true).rows;
        };
        ExportDialog d(std::move(context), nullptr);
        d.SetScope(ExportScope::AllSongs);
        auto* leftOut = d.findChild<QLabel*>("lblLeftOut");
        auto* include = d.findChild<QPushButton*>("cmdIncludeAll");
        QVERIFY(!leftOut->isHidden() && !include->isHidden());
        QCOMPARE(leftOut->text(),
                 QString("3 songs; 1 more without ID3 titles are not in the list"));
        for (auto* b : d.findChildren<QPushButton*>())
            QVERIFY(b->isHidden() || !b->geometry().intersects(leftOut->geometry()));
        QSignalSpy previewed(&d, &ExportDialog::PreviewShown);
        QTest::mouseClick(include, Qt::LeftButton);
        QCOMPARE(included, 1);
        QVERIFY(leftOut->isHidden() && include->isHidden());
        QVERIFY(previewed.wait(5000));
        QVERIFY2(d.findChild<QLabel*>("lblPreview")->text().startsWith("4 songs, "),
                 qPrintable(d.findChild<QLabel*>("lblPreview")->text()));
        // One song's export has nothing to say about the others.
        ExportDialog one(f.Context(), nullptr);
        QVERIFY(one.findChild<QLabel*>("lblLeftOut")->isHidden());
    }
};

}  // namespace tavrin

QTEST_MAIN(tavrin::ExportDialogTest)
#include "export_dialog_test.moc"
