// The main window, Locate iPod, Open iPod Folder and the export dialog, driven
// headless with scripted message boxes, folder picker and drives.

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "export/gui/export_dialog.h"
#include "tests/gui/fakes.h"
#include "tests/ipod_tree.h"
#include "ipod/gui/load_controller.h"
#include "app/main_window.h"
#include "ipod/gui/progress_window.h"

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

QStringList Titles(const MainWindow& w) {
    QStringList out;
    for (const SongRow& r : const_cast<MainWindow&>(w).Songs().Rows())
        out << QString::fromStdString(r.Title);
    return out;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    // Two iPods (E and G), a memory stick, and the window over them.
    struct Fixture {
        Fixture() : drives({}), window({drives, messages, picker}) {
            for (const char* d : {"E", "F", "G"}) fs::create_directories(dir.Path() / d);
            MakeIpodMarker(Root("E"));
            MakeIpodMarker(Root("G"));
            auto put = [&](const char* d, const char* folder, const char* name, const Bytes& song) {
                WriteFile(MusicFolder(Root(d), folder) / name, song);
            };
            put("E", "F00", "a.mp3", Song("Zebra", "Band", "Second", "2"));
            put("E", "F00", "b.mp3", Song("Apple", "Band", "First", "1"));
            put("E", "F01", "c.mp3", Song("", "Nobody"));
            put("E", "F01", "d.mp3", Song("Mango", "Artist", "Album", "7"));
            put("G", "F00", "x.mp3", Song("Gee", "G Band", "G Album", "1"));
            drives.Set({{Root("F"), true}, {Root("E"), true}, {Root("G"), true}});
            window.Loader().SetPauseScale(0);
            QObject::connect(&window, &MainWindow::StatusChanged,
                             [this](const QString& s) { statuses << s; });
        }
        fs::path Root(const char* d) const { return dir.Path() / d; }
        QString RootText(const char* d) const { return QString::fromStdString(Root(d).string()); }
        QAction* Item(const char* name) { return window.findChild<QAction*>(name); }
        bool Load() {
            QSignalSpy finished(&window.Loader(), &LoadController::Finished);
            window.LocateIpod();
            if (finished.isEmpty() && !finished.wait(20000)) return false;
            return finished.first().first().toBool();
        }
        TempDir dir;
        StaticDriveSource drives;
        ScriptedMessages messages;
        ScriptedPicker picker;
        MainWindow window;
        QStringList statuses;
    };

  private slots:
    void startState() {
        Fixture f;
        QCOMPARE(f.window.objectName(), QString("frmMain"));
        QCOMPARE(f.window.windowTitle(), QString("Orlune Tavrin v1.0"));
        QCOMPARE(f.window.StatusText(), QString("Status: Idle"));
        QCOMPARE(f.window.SongCountText(), QString());
        QVERIFY(f.window.findChild<QTreeView*>("listiPod"));
        QVERIFY(f.window.findChild<QWidget*>("SB"));
        QVERIFY(f.window.selectedSong().isEmpty());

        struct Item {
            const char* name;
            const char* caption;
            const char* shortcut;
            bool enabled;
        };
        const Item items[] = {
            {"mnuRead", "Locate iPod...", "Ctrl+O", true},
            {"mnuOpenFolder", "Open iPod Folder...", "Ctrl+Shift+O", true},
            {"mnuCopy", "Copy Selected Song from iPod", "", false},
            {"mnuCopyAll", "Copy All Songs from iPod", "", false},
            {"mnuExit", "E&xit", "F4", true},
            {"mnuSelAll", "Select All", "Ctrl+A", false},
            {"mnuTray", "Minimize to Tray", "Ctrl+M", true},
            {"mnuAbout", "&About Orlune Tavrin...", "", true},
            {"mnuGetInfo", "Get Info", "", false},
            {"mnuCopytoComputer", "Copy Selected Song from iPod", "", false},
            {"mnuPlay", "Play", "", false},
            {"mnuStop", "Stop", "", false},
            {"mnuShowTavrin", "Show Tavrin", "", true},
            {"mnuExitTavrin", "Exit Tavrin", "", true},
        };
        for (const Item& i : items) {
            QAction* a = f.Item(i.name);
            QVERIFY2(a, i.name);
            QCOMPARE(a->text(), QString(i.caption));
            QCOMPARE(a->shortcut(), QKeySequence(i.shortcut));
            QCOMPARE(a->isEnabled(), i.enabled);
        }
        for (const char* sep : {"mnu01", "mnu02", "mnu03", "mnu10", "mnu11", "mnu99"}) {
            QVERIFY2(f.Item(sep) && f.Item(sep)->isSeparator(), sep);
        }
        QCOMPARE(f.window.findChild<QMenu*>("mnuFile")->title(), QString("File"));
        QCOMPARE(f.window.findChild<QMenu*>("mnuView")->title(), QString("&View"));
        QCOMPARE(f.window.findChild<QMenu*>("mnuHelp")->title(), QString("&Help"));
        QCOMPARE(f.window.PopupMenu().objectName(), QString("mnuPopup"));
        QCOMPARE(f.window.TrayMenu().objectName(), QString("mnuTraymenu"));

        const int widths[] = {2500, 2500, 2500, 1440, 0, 0};
        const char* views[] = {"mnuTitle", "mnuArtist", "mnuAlbum",
                               "mnuGenre", "mnuPath",   "mnuTrack"};
        const char* headers[] = {"Title", "Artist", "Album", "Genre", "Path", "Track"};
        for (int c = 1; c <= 6; ++c) {
            QVERIFY(qAbs(f.window.ColumnWidthTwips(c) - widths[c - 1]) <= 15);
            QCOMPARE(f.Item(views[c - 1])->isChecked(), widths[c - 1] != 0);
            QCOMPARE(f.window.Songs().headerData(c - 1, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString(headers[c - 1]));
        }
        // 9885 twips wide at the screen's DPI; the list fills the window.
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(qAbs(f.window.List().width() - Twips(&f.window, 9885)) <= 2);
    }

    void locateDeclinesOneAndLoadsTheNext() {
        Fixture f;
        f.messages.answers = {false, true};
        QVERIFY(f.Load());
        QCOMPARE(f.messages.boxes.size(), 2);
        QCOMPARE(f.messages.boxes[0].title, QString("iPod Found"));
        QCOMPARE(f.messages.boxes[0].icon, MessageBoxes::Icon::Information);
        QCOMPARE(f.messages.boxes[0].text,
                 "An iPod was detected on drive " + f.RootText("E") +
                     "\nWould you like to load it?\nNOTE: Choosing 'No' will continue to search "
                     "other drives for an iPod");
        QVERIFY(f.messages.boxes[1].text.contains(f.RootText("G")));
        QStringList want = {
            "Status: Searching for iPod...",
            "Status: iPod Found!",
            "Status: Idle - iPod was found on " + f.RootText("E") + " but was not loaded.",
            "Status: iPod Found!",
            "Status: Loading iPod on " + f.RootText("G"),
            "Status: Gathering song paths on iPod...",
            "Status: Acquiring ID3 Tag info...",
            "Status: Purging extra entries...",
            "Status: Organizing Music",
            "Status: Idle"};
        QCOMPARE(f.statuses, want);
        QCOMPARE(Titles(f.window), QStringList{"Gee"});
        QCOMPARE(f.window.SongCountText(), QString("1 Songs"));
        QCOMPARE(f.window.windowTitle(), "iPod " + f.RootText("G") + " - Orlune Tavrin v1.0");
        QVERIFY(f.Item("mnuCopyAll")->isEnabled());
        QVERIFY(f.window.List().isEnabled() && f.window.List().isVisibleTo(&f.window));
        QVERIFY(!f.window.Loader().Progress());
    }

    void loadedListIsPurgedOrderedAndShowsProgress() {
        Fixture f;
        f.window.Loader().SetPauseScale(0.2);  // long enough to see the progress window
        f.messages.answers = {true};
        QSignalSpy finished(&f.window.Loader(), &LoadController::Finished);
        f.window.LocateIpod();
        // While the load runs the commands that start one are off.
        QVERIFY(!f.Item("mnuRead")->isEnabled());
        QVERIFY(!f.Item("mnuOpenFolder")->isEnabled());
        QVERIFY(!f.window.List().isEnabled());
        QTRY_VERIFY(f.window.Loader().Progress() != nullptr);
        ProgressWindow* progress = f.window.Loader().Progress();
        QCOMPARE(progress->objectName(), QString("frmProgress"));
        QCOMPARE(progress->windowTitle(), QString("Loading iPod"));
        QCOMPARE(progress->Bar().maximum(), 4);
        QVERIFY(finished.wait(20000));
        QCOMPARE(Titles(f.window), (QStringList{"Mango", "Apple", "Zebra"}));
        QCOMPARE(f.window.Songs().Rows()[0].Track, std::string("07"));
        QCOMPARE(f.window.SongCountText(), QString("3 Songs"));
        QVERIFY(f.Item("mnuRead")->isEnabled());
    }

    void outcomes() {
        Fixture f;
        f.messages.answers = {true};
        QVERIFY(f.Load());
        const QString caption = f.window.windowTitle();

        // No iPod at all: one error box, the list and caption stay.
        f.drives.Set({{f.RootText("F").toStdString(), true}});
        f.messages.boxes.clear();
        QVERIFY(!f.Load());
        QCOMPARE(f.messages.boxes.size(), 1);
        QCOMPARE(f.messages.boxes[0].icon, MessageBoxes::Icon::Critical);
        QCOMPARE(f.messages.boxes[0].text, QString("No iPod could be found on your system!"));
        QCOMPARE(f.messages.boxes[0].title, QString("No iPod found"));
        QCOMPARE(f.window.StatusText(), QString("Status: Idle - iPod could not be detected!"));
        QCOMPARE(f.window.windowTitle(), caption);
        QCOMPARE(Titles(f.window).size(), 3);

        // Every iPod declined: only the confirmations, the last decline stays on the status line.
        f.drives.Set(
            {{f.RootText("E").toStdString(), true}, {f.RootText("G").toStdString(), true}});
        f.messages.boxes.clear();
        f.messages.answers = {false, false};
        QVERIFY(!f.Load());
        QCOMPARE(f.messages.boxes.size(), 2);
        QCOMPARE(f.window.StatusText(),
                 "Status: Idle - iPod was found on " + f.RootText("G") + " but was not loaded.");
        QCOMPARE(Titles(f.window).size(), 3);
        QCOMPARE(f.window.SongCountText(), QString("3 Songs"));

        // An iPod fixed to the machine is not an iPod the search offers.
        f.drives.Set({{f.RootText("E").toStdString(), false}});
        f.messages.boxes.clear();
        QVERIFY(!f.Load());
        QCOMPARE(f.messages.boxes[0].title, QString("No iPod found"));

        // Accepted, but no music folders: a warning, an empty disabled list.
        fs::remove_all(MusicFolder(f.Root("G"), ""));
        f.drives.Set({{f.RootText("G").toStdString(), true}});
        f.messages.boxes.clear();
        f.messages.answers = {true};
        QVERIFY(!f.Load());
        QCOMPARE(f.messages.boxes.size(), 2);
        QCOMPARE(f.messages.boxes[1].icon, MessageBoxes::Icon::Warning);
        QCOMPARE(f.messages.boxes[1].text,
                 QString("No music folders could be found on your iPod!"));
        QCOMPARE(f.messages.boxes[1].title, QString("No Music"));
        QCOMPARE(f.window.StatusText(),
                 "Status: Idle - No songs could be found on iPod " + f.RootText("G"));
        QCOMPARE(Titles(f.window).size(), 0);
        QVERIFY(!f.window.List().isEnabled());
        QCOMPARE(f.window.windowTitle(), "iPod " + f.RootText("G") + " - Orlune Tavrin v1.0");
        QCOMPARE(f.window.SongCountText(), QString("3 Songs"));
        QVERIFY(f.Item("mnuRead")->isEnabled());
    }

    void itemClickAndPopup() {
        Fixture f;
        QTreeView& list = f.window.List();
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Right-button release over an empty list shows the popup, all items off.
        QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, QPoint(20, 20));
        QTRY_VERIFY(f.window.PopupMenu().isVisible());
        for (QAction* a : f.window.PopupMenu().actions())
            QVERIFY(a->isSeparator() || !a->isEnabled());
        f.window.PopupMenu().close();
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!f.window.PopupMenu().isVisible());

        f.messages.answers = {true};
        QVERIFY(f.Load());
        QRect row = list.visualRect(f.window.Songs().index(1, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
        for (const char* name :
             {"mnuGetInfo", "mnuCopytoComputer", "mnuCopy", "mnuCopyAll", "mnuPlay"}) {
            QVERIFY2(f.Item(name)->isEnabled(), name);
        }
        QVERIFY(!f.Item("mnuStop")->isEnabled());
        QCOMPARE(f.window.selectedSong(),
                 QString::fromStdString((MusicFolder(f.Root("E"), "F00") / "b.mp3").string()));
        // Select All never does anything.
        QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list.selectionModel()->selectedRows().size(), 1);
    }

    void columnsToggleAndHeadersSort() {
        Fixture f;
        f.Item("mnuGenre")->trigger();
        QCOMPARE(f.window.ColumnWidthTwips(4), 0);
        QVERIFY(!f.Item("mnuGenre")->isChecked());
        f.Item("mnuGenre")->trigger();
        QVERIFY(qAbs(f.window.ColumnWidthTwips(4) - 2500) <= 15);  // not its starting 1440
        f.Item("mnuPath")->trigger();
        QVERIFY(qAbs(f.window.ColumnWidthTwips(5) - 2500) <= 15);
        f.Item("mnuTrack")->trigger();
        QVERIFY(qAbs(f.window.ColumnWidthTwips(6) - 1000) <= 15);
        // A column dragged narrower still follows its item.
        f.window.List().setColumnWidth(0, 30);
        f.Item("mnuTitle")->trigger();
        QCOMPARE(f.window.ColumnWidthTwips(1), 0);

        f.messages.answers = {true};
        QVERIFY(f.Load());
        QHeaderView* header = f.window.List().header();
        for (int click = 0; click < 2; ++click) {
            emit header->sectionClicked(2);  // Album, ascending every time
            QStringList albums;
            for (const SongRow& r : f.window.Songs().Rows())
                albums << QString::fromStdString(r.Album);
            QCOMPARE(albums, (QStringList{"Album", "First", "Second"}));
        }
    }

    void openIpodFolder() {
        Fixture f;
        f.picker.folders = {QString(), f.RootText("F") + "/", f.RootText("E") + "/"};
        f.window.OpenIpodFolder();  // cancelled: nothing happens
        QVERIFY(f.messages.boxes.isEmpty());
        f.window.OpenIpodFolder();  // no iPod_Control
        QCOMPARE(f.messages.boxes.size(), 1);
        QCOMPARE(f.messages.boxes[0].icon, MessageBoxes::Icon::Warning);
        QVERIFY(f.messages.boxes[0].text.contains(f.RootText("F")));
        QSignalSpy finished(&f.window.Loader(), &LoadController::Finished);
        f.window.OpenIpodFolder();
        QVERIFY(finished.wait(20000));
        QCOMPARE(Titles(f.window).size(), 3);
        QCOMPARE(f.window.windowTitle(), "iPod " + f.RootText("E") + " - Orlune Tavrin v1.0");
        QCOMPARE(f.picker.titles.size(), 3);
    }

    // The dialog as "Copy Selected Song" and "Copy All Songs" open it.
    void exportDialog() {
        Fixture f;
        f.messages.answers = {true};
        QVERIFY(f.Load());
        TempDir out;
        std::vector<SongRow> rows = f.window.Songs().Rows();
        QStringList statuses;
        ExportContext context{rows, std::nullopt, [&](const QString& s) { statuses << s; },
                              f.messages, f.picker};
        {
            ExportDialog d(context, &f.window);
            QCOMPARE(d.objectName(), QString("frmExport"));
            QCOMPARE(d.windowTitle(), QString("Export Songs"));
            auto* txtPath = d.findChild<QLineEdit*>("txtPath");
            auto* browse = d.findChild<QPushButton*>("cmdBrowse");
            QVERIFY(txtPath->isReadOnly());
            QVERIFY(browse->isDefault());
            QCOMPARE(d.findChild<QCheckBox*>("chkOrganize")->text(),
                     QString("Organize songs by Artists and Album folders"));
            // Every caption fits its control, within the dialog, whatever the font.
            for (auto* b : d.findChildren<QPushButton*>()) {
                QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width(),
                         qPrintable(b->objectName()));
                QVERIFY2(d.rect().contains(b->geometry()), qPrintable(b->objectName()));
            }
            auto* organize = d.findChild<QCheckBox*>("chkOrganize");
            QVERIFY(organize->sizeHint().width() <= organize->width());
            QVERIFY(d.rect().contains(organize->geometry()));
            QVERIFY(!organize->geometry().intersects(browse->geometry()));
            QVERIFY(d.width() >= Twips(&d, 4680));
            // No folder yet.
            QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            QCOMPARE(f.messages.boxes.last().text, QString("Please choose an export path!"));
            QCOMPARE(f.messages.boxes.last().title, QString("No Export Path"));
            // Browse fills the box; a cancelled picker empties it again.
            f.picker.folders = {QString::fromStdString(out.Str()) + "/", QString()};
            QTest::mouseClick(browse, Qt::LeftButton);
            QCOMPARE(txtPath->text(), QString::fromStdString(out.Str()) + "/");
            QCOMPARE(f.picker.titles.last(), QString("Browse Music Export Folder"));
            QTest::mouseClick(browse, Qt::LeftButton);
            QVERIFY(txtPath->text().isEmpty());
            // One song needs a selected row.
            f.picker.folders = {QString::fromStdString(out.Str()) + "/"};
            QTest::mouseClick(browse, Qt::LeftButton);
            QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            QCOMPARE(f.messages.boxes.last().text,
                     QString("Please select the songs you want to export!"));
            QCOMPARE(f.messages.boxes.last().title, QString("No songs to export!"));
            QVERIFY(d.isVisible() || !d.result());
        }
        {
            context.selectedRow = 1;
            ExportDialog d(context, &f.window);
            f.picker.folders = {QString::fromStdString(out.Str()) + "/"};
            QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
            QSignalSpy ended(&d, &ExportDialog::ExportEnded);
            QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            QVERIFY(!d.findChild<QPushButton*>("cmdBrowse")->isEnabled());
            QVERIFY(!d.findChild<QCheckBox*>("chkOrganize")->isEnabled());
            QVERIFY(d.findChild<QPushButton*>("cmdCancel")->isEnabled());
            QVERIFY(ended.wait(10000));
            QVERIFY(fs::exists(out.Path() / "01 Apple.mp3"));
            QCOMPARE(f.messages.boxes.last().text, QString("Export Completed!"));
            QCOMPARE(f.messages.boxes.last().title, QString("Export Completed"));
            QCOMPARE(statuses,
                     (QStringList{"Status: Exporting Music!", "Status: Idle - Export Complete!"}));
        }
        {
            // All songs need no selected row, and organize mode files them by artist and album.
            context.selectedRow.reset();
            ExportDialog d(context, &f.window);
            d.SetTag("ALL");
            f.picker.folders = {QString::fromStdString(out.Str()) + "/"};
            QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
            d.findChild<QCheckBox*>("chkOrganize")->setChecked(true);
            QSignalSpy ended(&d, &ExportDialog::ExportEnded);
            QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            QVERIFY(d.Tag().isEmpty());
            QVERIFY(ended.wait(10000));
            QVERIFY(fs::exists(out.Path() / "Band" / "Second" / "02 Zebra.mp3"));
            QVERIFY(fs::exists(out.Path() / "Artist" / "Album" / "07 Mango.mp3"));
        }
    }

    void exportAllCancelledInTheMiddle() {
        Fixture f;
        for (int i = 0; i < 400; ++i) {
            WriteFile(
                MusicFolder(f.Root("E"), "F02") / ("s" + std::to_string(i) + ".mp3"),
                Song("Song " + std::to_string(i), "Many", "Songs", std::to_string(i % 9 + 1)) +
                    Bytes(64 * 1024, 0x22));
        }
        f.messages.answers = {true};
        QVERIFY(f.Load());
        TempDir out;
        f.picker.folders = {QString::fromStdString(out.Str()) + "/"};
        // Through the menu: the dialog is modal, so the test acts from a timer.
        bool acted = false;
        QTimer::singleShot(0, &f.window, [&] {
            auto* d = f.window.findChild<ExportDialog*>("frmExport");
            QVERIFY(d);
            QCOMPARE(d->Tag(), QString("ALL"));
            QTest::mouseClick(d->findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            QVERIFY(d->Running());
            QTest::keyClick(d, Qt::Key_Escape);  // Esc asks to stop, like Cancel
            QVERIFY(!d->findChild<QPushButton*>("cmdCancel")->isEnabled());
            acted = true;
        });
        f.Item("mnuCopyAll")->trigger();
        QVERIFY(acted);
        QVERIFY(!f.window.findChild<ExportDialog*>("frmExport"));
        std::size_t copied = 0;
        for (auto& e : fs::directory_iterator(out.Path())) copied += e.is_regular_file();
        QVERIFY2(copied < 403, qPrintable(QString::number(copied)));
        QCOMPARE(
            f.window.StatusText(),
            QString("Status: Idle - Export cancelled after %1 songs were copied.").arg(copied));
        // The next opening starts afresh, without the tag.
        f.window.List().setCurrentIndex(f.window.Songs().index(0, 0));
        QVERIFY(f.Item("mnuCopy")->isEnabled());
        bool closed = false;
        QTimer::singleShot(0, &f.window, [&] {
            auto* d = f.window.findChild<ExportDialog*>("frmExport");
            QVERIFY(d && d->Tag().isEmpty());
            QTest::keyClick(d, Qt::Key_Escape);  // closes when nothing runs
            closed = true;
        });
        f.Item("mnuCopy")->trigger();
        QVERIFY(closed);
    }

    void secondInstanceEndsAtOnce() {
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess first, second;
        first.setProcessEnvironment(env);
        second.setProcessEnvironment(env);
        first.start(TAVRIN_EXECUTABLE, {});
        QVERIFY(first.waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(first.state(), QProcess::Running);
        second.start(TAVRIN_EXECUTABLE, {});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        first.kill();
        first.waitForFinished();
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
