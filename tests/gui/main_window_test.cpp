// The main window, Locate iPod, Open iPod Folder and the export dialog, driven
// headless with scripted message boxes, folder picker and drives.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <condition_variable>
#include <mutex>
#include <set>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

#include "app/main_window.h"
#include "app/song_list_model.h"
#include "gui/app_info.h"
#include "gui/export/export_dialog.h"
#include "gui/export/history_dialog.h"
#include "gui/load/load_controller.h"
#include "gui/load/progress_window.h"
#include "gui/single_instance.h"
#include "tests/gui/fakes.h"
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

class MainWindowTest : public QObject {
    Q_OBJECT

    // Two iPods (E and G), a memory stick, and the window over them.
    struct Fixture {
        Fixture()
            : drives(std::make_shared<StaticDriveSource>(std::vector<Drive>{})),
              window({drives, messages, picker}) {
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
            drives->Set({{Root("F").string(), true},
                         {Root("E").string(), true},
                         {Root("G").string(), true}});
            Loader().SetPauseScale(0);
            QObject::connect(&window, &MainWindow::StatusChanged,
                             [this](const QString& s) { statuses << s; });
        }
        fs::path Root(const char* d) const { return dir.Path() / d; }
        QString RootText(const char* d) const { return QString::fromStdString(Root(d).string()); }
        QAction* Item(const char* name) { return window.findChild<QAction*>(name); }
        QTreeView& List() { return *window.findChild<QTreeView*>("listiPod"); }
        QMenu& Popup() { return *window.findChild<QMenu*>("mnuPopup"); }
        LoadController& Loader() { return *window.findChild<LoadController*>(); }
        QAbstractItemModel& Model() { return *List().model(); }
        const std::vector<SongRow>& Rows() {
            auto* shown = qobject_cast<const QSortFilterProxyModel*>(List().model());
            return qobject_cast<const SongListModel*>(shown->sourceModel())->Rows();
        }
        QStringList Titles() { return Column(Model(), 0); }
        bool Load() {
            QSignalSpy finished(&Loader(), &LoadController::Finished);
            window.LocateIpod();
            if (finished.isEmpty() && !finished.wait(20000)) return false;
            return finished.first().first().toBool();
        }
        TempDir dir;
        std::shared_ptr<StaticDriveSource> drives;
        ScriptedMessages messages;
        ScriptedPicker picker;
        MainWindow window;
        QStringList statuses;
    };

  private slots:
    // The export dialog keeps its last folder in the program's settings: here,
    // settings of the test's own, empty before each test.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsDir_.Str()));
    }
    void init() { QSettings().clear(); }

    void startState() {
        Fixture f;
        QCOMPARE(f.window.objectName(), QString("frmMain"));
        QCOMPARE(f.window.windowTitle(), QString("Orlune Tavrin v1.0"));
        QCOMPARE(f.window.StatusText(), QString("Status: Idle"));
        QCOMPARE(f.window.SongCountText(), QString());
        QVERIFY(f.window.findChild<QTreeView*>("listiPod"));
        // A long path keeps its file name in view, and the last column takes the
        // window's width.
        QCOMPARE(f.List().textElideMode(), Qt::ElideMiddle);
        QVERIFY(f.List().header()->stretchLastSection());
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
            {"mnuExportPlaylists", "Export Playlists...", "", false},
            {"mnuExportHistory", "Export Listening History...", "", false},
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
            {"mnuAllSongs", "Include Songs Without ID3 Titles", "", true},
            {"mnuListFirst", "Show the iPod's Own List First", "", true},
        };
        for (const Item& i : items) {
            QAction* a = f.Item(i.name);
            QVERIFY2(a, i.name);
            QCOMPARE(a->text(), QString(i.caption));
            QCOMPARE(a->shortcut(), QKeySequence(i.shortcut));
            QCOMPARE(a->isEnabled(), i.enabled);
        }
        QVERIFY(f.Item("mnuAllSongs")->isCheckable() && !f.Item("mnuAllSongs")->isChecked());
        QVERIFY(f.Item("mnuListFirst")->isCheckable() && !f.Item("mnuListFirst")->isChecked());
        const QList<QAction*> view = f.window.findChild<QMenu*>("mnuView")->actions();
        QCOMPARE(view.mid(view.size() - 2),
                 (QList<QAction*>{f.Item("mnuAllSongs"), f.Item("mnuListFirst")}));
        for (const char* sep : {"mnu01", "mnu02", "mnu03", "mnu04", "mnu10", "mnu11", "mnu99"}) {
            QVERIFY2(f.Item(sep) && f.Item(sep)->isSeparator(), sep);
        }
        QCOMPARE(f.window.findChild<QMenu*>("mnuFile")->title(), QString("&File"));
        QCOMPARE(f.window.findChild<QMenu*>("mnuView")->title(), QString("&View"));
        QCOMPARE(f.window.findChild<QMenu*>("mnuHelp")->title(), QString("&Help"));
        // The song menu and the tray menu are menus of their own, outside the menu bar.
        auto* popup = f.window.findChild<QMenu*>("mnuPopup");
        auto* tray = f.window.findChild<QMenu*>("mnuTraymenu");
        QVERIFY(popup && tray);
        QCOMPARE(f.Item("mnuGetInfo")->parent(), popup);
        QCOMPARE(f.Item("mnuShowTavrin")->parent(), tray);
        QVERIFY(!f.window.menuBar()->actions().contains(popup->menuAction()));
        QVERIFY(!f.window.menuBar()->actions().contains(tray->menuAction()));

        // The iPod's counts and the file's kind are there for who asks: off at start.
        const int widths[] = {2500, 2500, 2500, 1440, 0, 0, 0, 0, 0, 0};
        const char* views[] = {"mnuTitle", "mnuArtist", "mnuAlbum", "mnuGenre",     "mnuPath",
                               "mnuTrack", "mnuRating", "mnuPlays", "mnuDateAdded", "mnuKind"};
        const char* headers[] = {"Title", "Artist", "Album", "Genre",      "Path",
                                 "Track", "Rating", "Plays", "Date Added", "Kind"};
        for (int c = 1; c <= 10; ++c) {
            QVERIFY(qAbs(f.window.ColumnWidthTwips(c) - widths[c - 1]) <= 15);
            QCOMPARE(f.Item(views[c - 1])->isChecked(), widths[c - 1] != 0);
            QCOMPARE(f.Model().headerData(c - 1, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QString(headers[c - 1]));
        }
        QVERIFY(!f.List().header()->sectionsMovable());  // columns keep their order
        // 9885 twips wide at the screen's DPI; the list fills the window.
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QVERIFY(qAbs(f.List().width() - Twips(&f.window, 9885)) <= 2);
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
        QCOMPARE(f.Titles(), QStringList{"Gee"});
        QCOMPARE(f.window.SongCountText(), QString("1 Songs"));
        QCOMPARE(f.window.windowTitle(), "iPod " + f.RootText("G") + " - Orlune Tavrin v1.0");
        QVERIFY(f.Item("mnuCopyAll")->isEnabled());
        QVERIFY(f.List().isEnabled() && f.List().isVisibleTo(&f.window));
        QVERIFY(!f.window.findChild<ProgressWindow*>());
    }

    void loadedListIsPurgedOrderedAndShowsProgress() {
        Fixture f;
        f.Loader().SetPauseScale(0.2);  // long enough to see the progress window
        f.messages.answers = {true};
        QSignalSpy finished(&f.Loader(), &LoadController::Finished);
        f.window.LocateIpod();
        // While the load runs the commands that start one are off.
        QVERIFY(!f.Item("mnuRead")->isEnabled());
        QVERIFY(!f.Item("mnuOpenFolder")->isEnabled());
        QTRY_VERIFY(!f.List().isEnabled());
        QTRY_VERIFY(f.window.findChild<ProgressWindow*>() != nullptr);
        ProgressWindow* progress = f.window.findChild<ProgressWindow*>();
        QVERIFY(!f.List().isVisibleTo(&f.window));  // hidden while tags are read
        QCOMPARE(progress->objectName(), QString("frmProgress"));
        QCOMPARE(progress->windowTitle(), QString("Loading iPod"));
        QCOMPARE(progress->Bar().maximum(), 4);
        QVERIFY(finished.wait(20000));
        QCOMPARE(f.Titles(), (QStringList{"Mango", "Apple", "Zebra"}));
        QCOMPARE(f.Model().index(0, 5).data().toString(), QString("07"));
        QCOMPARE(f.window.SongCountText(), QString("3 Songs"));
        QVERIFY(f.Item("mnuRead")->isEnabled());
    }

    // A Locate iPod that ends without loading, after E's three songs were loaded.
    // <E> and <G> in the texts stand for those roots; an empty caption means the
    // caption stays as the first load left it.
    void outcomes_data() {
        QTest::addColumn<QStringList>("removable");
        QTest::addColumn<QStringList>("fixed");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("noMusicOnG");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("lastIcon");
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<QString>("lastTitle");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("rowsLeft");
        QTest::addColumn<bool>("listEnabled");

        const auto critical = static_cast<int>(MessageBoxes::Icon::Critical);
        const auto warning = static_cast<int>(MessageBoxes::Icon::Warning);
        const auto information = static_cast<int>(MessageBoxes::Icon::Information);
        const QString notFound = "No iPod could be found on your system!";
        const QString undetected = "Status: Idle - iPod could not be detected!";
        // No iPod at all: one error box, the list and caption stay.
        QTest::newRow("no iPod") << QStringList{"F"} << QStringList{} << QList<bool>{} << false << 1
                                 << critical << notFound << "No iPod found" << undetected << "" << 3
                                 << true;
        // Only the confirmations; the last decline stays on the status line.
        QTest::newRow("every iPod declined")
            << QStringList{"E", "G"} << QStringList{} << QList<bool>{false, false} << false << 2
            << information
            << "An iPod was detected on drive <G>\nWould you like to load it?\nNOTE: Choosing "
               "'No' will continue to search other drives for an iPod"
            << "iPod Found"
            << "Status: Idle - iPod was found on <G> but was not loaded."
            << "" << 3 << true;
        // An iPod fixed to the machine is not an iPod the search offers.
        QTest::newRow("iPod on a fixed drive")
            << QStringList{} << QStringList{"E"} << QList<bool>{} << false << 1 << critical
            << notFound << "No iPod found" << undetected << "" << 3 << true;
        // Accepted, but no music folders: a warning, an empty disabled list.
        QTest::newRow("no music folders")
            << QStringList{"G"} << QStringList{} << QList<bool>{true} << true << 2 << warning
            << "No music folders could be found on your iPod!"
            << "No Music"
            << "Status: Idle - No songs could be found on iPod <G>"
            << "iPod <G> - Orlune Tavrin v1.0" << 0 << false;
    }

    void outcomes() {
        QFETCH(QStringList, removable);
        QFETCH(QStringList, fixed);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, noMusicOnG);
        QFETCH(int, boxes);
        QFETCH(int, lastIcon);
        QFETCH(QString, lastText);
        QFETCH(QString, lastTitle);
        QFETCH(QString, status);
        QFETCH(QString, caption);
        QFETCH(int, rowsLeft);
        QFETCH(bool, listEnabled);

        Fixture f;
        auto expand = [&f](QString text) {
            return text.replace("<E>", f.RootText("E")).replace("<G>", f.RootText("G"));
        };
        f.messages.answers = {true};
        QVERIFY(f.Load());
        QCOMPARE(f.Titles().size(), 3);
        const QString loadedCaption = f.window.windowTitle();

        std::vector<Drive> drives;
        for (const QString& d : removable) drives.push_back({f.Root(qPrintable(d)).string(), true});
        for (const QString& d : fixed) drives.push_back({f.Root(qPrintable(d)).string(), false});
        f.drives->Set(drives);
        if (noMusicOnG) fs::remove_all(MusicFolder(f.Root("G"), ""));
        f.messages.boxes.clear();
        f.messages.answers.assign(answers.begin(), answers.end());

        QVERIFY(!f.Load());
        QCOMPARE(f.messages.boxes.size(), boxes);
        QCOMPARE(static_cast<int>(f.messages.boxes.last().icon), lastIcon);
        QCOMPARE(f.messages.boxes.last().text, expand(lastText));
        QCOMPARE(f.messages.boxes.last().title, lastTitle);
        QCOMPARE(f.window.StatusText(), expand(status));
        QCOMPARE(f.window.windowTitle(), caption.isEmpty() ? loadedCaption : expand(caption));
        QCOMPARE(f.Titles().size(), rowsLeft);
        QCOMPARE(f.List().isEnabled(), listEnabled);
        QCOMPARE(f.window.SongCountText(), QString("3 Songs"));
        QVERIFY(f.Item("mnuRead")->isEnabled());
        QVERIFY(f.Item("mnuOpenFolder")->isEnabled());
    }

    void itemClickAndPopup() {
        Fixture f;
        QTreeView& list = f.List();
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Right-button release over an empty list shows the popup, all items off.
        QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, QPoint(20, 20));
        QTRY_VERIFY(f.Popup().isVisible());
        for (QAction* a : f.Popup().actions()) QVERIFY(a->isSeparator() || !a->isEnabled());
        f.Popup().close();
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        QVERIFY(!f.Popup().isVisible());

        f.messages.answers = {true};
        QVERIFY(f.Load());
        QRect row = list.visualRect(f.Model().index(1, 0));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, row.center());
        for (const char* name :
             {"mnuGetInfo", "mnuCopytoComputer", "mnuCopy", "mnuCopyAll", "mnuPlay"}) {
            QVERIFY2(f.Item(name)->isEnabled(), name);
        }
        QVERIFY(!f.Item("mnuStop")->isEnabled());
        QCOMPARE(f.window.selectedSong(),
                 QString::fromStdString((MusicFolder(f.Root("E"), "F00") / "b.mp3").string()));
        // Select All chooses every song; the one clicked stays the current one.
        QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list.selectionModel()->selectedRows().size(), f.Model().rowCount());
        QCOMPARE(f.Item("mnuCopy")->text(), QString("Copy Selected Songs from iPod"));
        QCOMPARE(f.window.selectedSong(),
                 QString::fromStdString((MusicFolder(f.Root("E"), "F00") / "b.mp3").string()));
    }

    // A row the view made current when the list took the focus is no choice of
    // the user's; a row selected by the keyboard is.
    void songCommandsFollowTheSelection() {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.messages.answers = {true};
        QVERIFY(f.Load());
        QTreeView& list = f.List();
        f.window.activateWindow();
        list.setFocus();
        QTRY_VERIFY(list.hasFocus());
        list.setCurrentIndex(f.Model().index(0, 0));  // without selecting it, as focus does
        list.selectionModel()->clearSelection();
        QVERIFY(list.currentIndex().isValid());
        const char* chosen[] = {"mnuGetInfo", "mnuCopytoComputer", "mnuCopy", "mnuPlay"};
        for (const char* name : chosen) QVERIFY2(!f.Item(name)->isEnabled(), name);
        QVERIFY(f.Item("mnuCopyAll")->isEnabled());
        QVERIFY(f.window.selectedSong().isEmpty());

        QTest::keyClick(&list, Qt::Key_Down);  // row 1, Apple, is selected
        QCOMPARE(list.selectionModel()->selectedRows().size(), 1);
        for (const char* name : chosen) QVERIFY2(f.Item(name)->isEnabled(), name);
        QCOMPARE(f.window.selectedSong(),
                 QString::fromStdString((MusicFolder(f.Root("E"), "F00") / "b.mp3").string()));
        // Deselecting (Ctrl+Space toggles the current row) takes the commands away again.
        QTest::keyClick(&list, Qt::Key_Space, Qt::ControlModifier);
        QVERIFY(list.selectionModel()->selectedRows().isEmpty());
        for (const char* name : chosen) QVERIFY2(!f.Item(name)->isEnabled(), name);
        QVERIFY(f.window.selectedSong().isEmpty());
    }

    // From the moment a drive is accepted, or a folder picked, until the new list
    // is ready, nothing can be copied: the rows are being replaced.
    void copyCommandsOffWhileALoadRuns() {
        Fixture f;
        f.messages.answers = {true};
        QVERIFY(f.Load());
        const char* copies[] = {"mnuCopy",           "mnuCopyAll", "mnuExportPlaylists",
                                "mnuCopytoComputer", "mnuGetInfo", "mnuPlay"};
        auto select = [&f] {
            f.List().setCurrentIndex(f.Model().index(1, 0));
            for (const char* name : {"mnuCopy", "mnuCopyAll", "mnuCopytoComputer"})
                QVERIFY2(f.Item(name)->isEnabled(), name);
        };
        auto anyOn = [&] {
            QStringList on;
            for (const char* name : copies)
                if (f.Item(name)->isEnabled()) on << name;
            return on;
        };
        select();
        // Every status line after the acceptance, up to the end of the load, finds
        // them off (the acceptance's own status, caption and clearing are one step).
        QStringList onDuringLoad;
        bool accepted = false;
        QObject::connect(&f.window, &MainWindow::StatusChanged, [&](const QString& s) {
            if (accepted && s != "Status: Idle") onDuringLoad << s + ": " + anyOn().join(",");
            if (s.startsWith("Status: Loading iPod on")) accepted = true;
        });
        f.Loader().SetPauseScale(0.05);
        f.messages.answers = {true};
        QVERIFY(f.Load());
        QCOMPARE(onDuringLoad.size(), 4);
        for (const QString& line : onDuringLoad) QVERIFY2(line.endsWith(": "), qPrintable(line));
        // A new list: Copy All again, the rest once a row is chosen.
        QCOMPARE(anyOn(), (QStringList{"mnuCopyAll", "mnuExportPlaylists"}));
        select();

        // Open iPod Folder: off once the folder is picked; a refused folder leaves
        // the list, its selection and its commands as they were.
        f.picker.folders = {f.RootText("F") + "/"};
        f.window.OpenIpodFolder();
        QCOMPARE(anyOn(), QStringList{});
        QTRY_COMPARE(f.messages.boxes.size(), 3);
        QCOMPARE(f.messages.boxes.last().title, QString("No iPod Music"));
        QTRY_COMPARE(anyOn(), QStringList(std::begin(copies), std::end(copies)));
    }

    // After Export Completed the window has the keyboard again, on its list.
    void focusReturnsAfterAnExport() {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.messages.answers = {true};
        QVERIFY(f.Load());
        f.List().setCurrentIndex(f.Model().index(0, 0));
        TempDir out;
        f.picker.folders = {QString::fromStdString(out.Str()) + "/"};
        bool exported = false;
        QTimer::singleShot(0, &f.window, [&] {
            auto* d = f.window.findChild<ExportDialog*>("frmExport");
            QVERIFY(d);
            auto close = qScopeGuard([&] {
                if (d->isVisible() && !d->Running()) d->done(-1);
            });
            QTRY_VERIFY(QApplication::activeWindow() == d);
            QSignalSpy ended(d, &ExportDialog::ExportEnded);
            QTest::mouseClick(d->findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
            QTest::mouseClick(d->findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            exported = ended.wait(10000);
        });
        f.Item("mnuCopy")->trigger();
        QVERIFY(exported);
        QCOMPARE(f.messages.boxes.last().text, QString("Export Completed!"));
        QTRY_VERIFY(QApplication::activeWindow() == &f.window);
        QTRY_VERIFY(f.List().hasFocus());
    }

    // Keyboard access: Alt+F opens File; Shift+F10 and the Menu key open the
    // song menu at the current row.
    void keyboardOpensTheMenus() {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.messages.answers = {true};
        QVERIFY(f.Load());
        f.window.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &f.window);
        QTreeView& list = f.List();
        list.setFocus();
        QTRY_VERIFY(list.hasFocus());

        auto* file = f.window.findChild<QMenu*>("mnuFile");
        QTest::keyClick(&list, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(file->isVisible());
        file->close();
        QTRY_VERIFY(!file->isVisible());

        list.setCurrentIndex(f.Model().index(2, 0));
        const QRect row = list.visualRect(f.Model().index(2, 0));
        const struct {
            const char* label;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
        } keys[] = {{"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
                    {"Menu", Qt::Key_Menu, Qt::NoModifier}};
        for (const auto& k : keys) {
            list.setFocus();
            QTRY_VERIFY(list.hasFocus());
            QTest::keyClick(&list, k.key, k.modifiers);
            QTRY_VERIFY2(f.Popup().isVisible(), k.label);
            const QPoint at = list.viewport()->mapFromGlobal(f.Popup().pos());
            QVERIFY2(qAbs(at.y() - row.bottom()) <= 2, k.label);
            f.Popup().close();
            QTRY_VERIFY(!f.Popup().isVisible());
        }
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
        f.Item("mnuRating")->trigger();
        QVERIFY(qAbs(f.window.ColumnWidthTwips(kRatingColumn) - 1300) <= 15);
        // A column dragged narrower still follows its item.
        f.List().setColumnWidth(0, 30);
        f.Item("mnuTitle")->trigger();
        QCOMPARE(f.window.ColumnWidthTwips(1), 0);

        f.messages.answers = {true};
        QVERIFY(f.Load());
        QHeaderView* header = f.List().header();
        for (int click = 0; click < 2; ++click) {
            emit header->sectionClicked(2);  // Album, ascending every time
            QCOMPARE(Column(f.Model(), 2), (QStringList{"Album", "First", "Second"}));
        }
    }

    // The value columns, switched on at the window's first size, are all in
    // sight: they had sat behind a scroll bar.
    void switchedOnColumnsAreInSight() {
        Fixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // At the screen's right edge, the window can only grow by moving.
        const QRect screen = f.window.screen()->availableGeometry();
        f.window.move(screen.right() - f.window.frameGeometry().width() + 1, screen.top());
        QTRY_COMPARE(f.window.frameGeometry().right(), screen.right());
        for (const char* item : {"mnuRating", "mnuPlays", "mnuDateAdded", "mnuKind"})
            f.Item(item)->trigger();
        // The columns' widths, the last one stretched to the edge, within
        // the list's own.
        QTRY_VERIFY(f.List().header()->length() <= f.List().viewport()->width());
        QVERIFY(screen.contains(f.window.frameGeometry()));
        for (int c = 1; c <= 4; ++c) QVERIFY(f.window.ColumnWidthTwips(c) >= 1440 - 15);
        QVERIFY(qAbs(f.window.ColumnWidthTwips(kRatingColumn) - 1300) <= 15);
    }

    // Songs that only their MP4 tags or the iPod's database name: counted and
    // pointed out while the option is off, listed at once when it is turned on.
    void songsWithoutId3Titles() {
        Fixture f;
        fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a",
                      MusicFolder(f.Root("E"), "F01") / "e.m4a");
        itdb::Track cherry{
            .id = 1,
            .strings = {{1, "Cherry"}, {4, "Db Artist"}, {2, ":iPod_Control:Music:F01:c.mp3"}}};
        WriteFile(f.Root("E") / "iPod_Control" / "iTunes" / "iTunesDB",
                  itdb::Database({itdb::TrackSet({itdb::Mhit(cherry)})}));
        const QString hint =
            "Status: 2 songs without ID3 titles left out: View > Include Songs "
            "Without ID3 Titles";
        f.messages.answers = {true};
        QVERIFY(f.Load());
        QCOMPARE(f.Titles(), (QStringList{"Mango", "Apple", "Zebra"}));
        QCOMPARE(f.window.SongCountText(), QString("3 Songs"));
        QCOMPARE(f.window.StatusText(), hint);
        // Said above the list too, with the way to bring them in right there.
        auto* bar = f.window.findChild<QWidget*>("LeftOutBar");
        QVERIFY(bar && bar->isVisibleTo(&f.window));
        QCOMPARE(f.window.findChild<QLabel*>("lblLeftOut")->text(),
                 QString("2 songs without ID3 titles are not in the list (1 AAC or Apple Lossless, "
                         "1 MP3 with an older tag only)."));

        f.List().selectionModel()->select(
            f.Model().index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        const QString mango = f.window.selectedSong();
        QVERIFY(mango.endsWith("d.mp3"));
        QTest::mouseClick(f.window.findChild<QPushButton*>("cmdIncludeLeftOut"), Qt::LeftButton);
        QVERIFY(f.Item("mnuAllSongs")->isChecked());
        QVERIFY(!bar->isVisibleTo(&f.window));
        QCOMPARE(f.Titles(), (QStringList{"Intro", "Mango", "Apple", "Zebra", "Cherry"}));
        QCOMPARE(f.window.SongCountText(), QString("5 Songs (2 without ID3 titles)"));
        QCOMPARE(f.window.StatusText(), QString("Status: Idle"));
        QCOMPARE(f.window.selectedSong(), mango);  // the chosen song stays chosen
        QVERIFY(f.Item("mnuGetInfo")->isEnabled());

        f.Item("mnuAllSongs")->trigger();
        QCOMPARE(f.Titles(), (QStringList{"Mango", "Apple", "Zebra"}));
        QCOMPARE(f.window.SongCountText(), QString("3 Songs"));

        // Checked before a load, the load lists them all and has nothing to point out.
        f.Item("mnuAllSongs")->trigger();
        f.messages.answers = {true};
        QVERIFY(f.Load());
        QCOMPARE(f.Titles().size(), 5);
        QCOMPARE(f.window.StatusText(), QString("Status: Idle"));
    }

    void openIpodFolder() {
        Fixture f;
        f.picker.folders = {QString(), f.RootText("F") + "/", f.RootText("E") + "/"};
        f.window.OpenIpodFolder();  // cancelled: nothing happens
        QVERIFY(f.messages.boxes.isEmpty());
        f.window.OpenIpodFolder();  // no iPod_Control
        QTRY_COMPARE(f.messages.boxes.size(), 1);
        QCOMPARE(f.messages.boxes[0].icon, MessageBoxes::Icon::Warning);
        QVERIFY(f.messages.boxes[0].text.contains(f.RootText("F")));
        QSignalSpy finished(&f.Loader(), &LoadController::Finished);
        f.window.OpenIpodFolder();
        QVERIFY(finished.wait(20000));
        QCOMPARE(f.Titles().size(), 3);
        QCOMPARE(f.window.windowTitle(), "iPod " + f.RootText("E") + " - Orlune Tavrin v1.0");
        QCOMPARE(f.picker.titles.size(), 3);

        // The iPod_Control folder itself names the iPod whose folder it is.
        f.picker.folders = {f.RootText("G") + "/iPod_Control"};
        f.window.OpenIpodFolder();
        QVERIFY(finished.wait(20000));
        QCOMPARE(f.Titles(), QStringList{"Gee"});
        QCOMPARE(f.messages.boxes.size(), 1);
    }

    // A folder another start hands over while a dialog is open waits for it.
    void handedFolderWaitsForTheDialog() {
        Fixture f;
        f.window.show();
        QDialog dialog(&f.window);
        QTimer::singleShot(0, &dialog, [&] {
            f.window.HandFolder(f.RootText("G"));
            QVERIFY(f.Titles().isEmpty());
            dialog.reject();
        });
        QSignalSpy finished(&f.Loader(), &LoadController::Finished);
        dialog.exec();
        QVERIFY(finished.wait(20000));
        QCOMPARE(f.Titles(), QStringList{"Gee"});
    }

    // Any set of songs: the filter narrows the rows as one types, ignoring case
    // and accents, and gives them all back with the selection kept.
    void filterAndSelection() {
        Fixture f;
        WriteFile(MusicFolder(f.Root("E"), "F02") / "e.mp3",
                  Song("\xDC"
                       "ber Alles",
                       "Band", "Third", "3"));  // Latin-1 in the tag
        f.messages.answers = {true};
        QVERIFY(f.Load());
        QCOMPARE(f.window.SongCountText(), QString("4 Songs"));
        auto* box = f.window.findChild<QLineEdit*>("txtFilter");
        QVERIFY(box);
        QTest::keyClicks(box, "band second");  // one field holds it all, or none
        QCOMPARE(f.Titles(), QStringList{});
        box->clear();
        QTest::keyClicks(box, "UBER");
        QCOMPARE(f.Titles(), QStringList{"\xC3\x9C"
                                         "ber Alles"});
        QCOMPARE(f.window.SongCountText(), QString("4 Songs - 1 shown"));
        f.List().selectionModel()->setCurrentIndex(
            f.Model().index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(f.window.selectedSong().endsWith("e.mp3"));
        box->clear();
        QCOMPARE(f.Titles().size(), 4);
        QVERIFY(f.window.selectedSong().endsWith("e.mp3"));
        QCOMPARE(f.window.SongCountText(), QString("4 Songs"));

        // Shift, Ctrl and Ctrl+A add rows; the copy is of songs then, and Get
        // Info stays on the row the user is on.
        QCOMPARE(f.List().selectionMode(), QAbstractItemView::ExtendedSelection);
        f.List().selectionModel()->select(f.Model().index(0, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(f.List().selectionModel()->selectedRows().size(), 2);
        QCOMPARE(f.window.SongCountText(), QString("4 Songs - 2 selected"));
        QCOMPARE(f.Item("mnuCopy")->text(), QString("Copy Selected Songs from iPod"));
        QVERIFY(f.window.selectedSong().endsWith("e.mp3"));

        f.Item("mnuFind")->trigger();
        QCOMPARE(f.Item("mnuFind")->shortcut(), QKeySequence("Ctrl+F"));
    }

    // A click on a header while the list is filtered sorts the songs found, and
    // shows no other: the first click after the text changed as the next.
    void sortWhileFiltered() {
        Fixture f;
        WriteFile(MusicFolder(f.Root("E"), "F02") / "e.mp3",
                  Song("Xylophone", "Rex", "Third", "3"));
        WriteFile(MusicFolder(f.Root("E"), "F02") / "f.mp3", Song("Box", "Ann", "Fourth", "4"));
        f.messages.answers = {true};
        QVERIFY(f.Load());
        auto* box = f.window.findChild<QLineEdit*>("txtFilter");
        QVERIFY(box);
        QHeaderView* header = f.List().header();
        struct Step {
            const char* typed;
            int section;  // 0-based, as the header counts
            QStringList titles, artists;
        } steps[] = {
            {"x", 0, {"Box", "Xylophone"}, {"Ann", "Rex"}},
            {"x", 2, {"Box", "Xylophone"}, {"Ann", "Rex"}},
            {"an", 2, {"Mango", "Apple", "Box", "Zebra"}, {"Artist", "Band", "Ann", "Band"}},
            {"an", 1, {"Box", "Mango", "Apple", "Zebra"}, {"Ann", "Artist", "Band", "Band"}},
        };
        for (const Step& step : steps) {
            if (box->text() != step.typed) {
                box->clear();
                QTest::keyClicks(box, step.typed);
            }
            emit header->sectionClicked(step.section);
            QCOMPARE(f.Titles(), step.titles);
            QCOMPARE(Column(f.Model(), 1), step.artists);
            QCOMPARE(f.window.SongCountText(),
                     QString("5 Songs - %1 shown").arg(step.titles.size()));
        }
    }

    // Show List Now on a load whose reads are held: the iPod's own list at
    // once, usable while the tags are read behind it; its rows change in place
    // as songs are read, and the end gives exactly the list a plain load
    // gives, with the user's sort, filter and selection as they were.
    void showListNowWhileTagsAreRead() {
        struct Gate {
            std::mutex mutex;
            std::condition_variable cv;
            std::set<std::string> released;
            bool all = false;
            void Release(const std::string& name) {
                std::lock_guard lock(mutex);
                if (name.empty())
                    all = true;
                else
                    released.insert(name);
                cv.notify_all();
            }
        };
        auto gate = std::make_shared<Gate>();
        struct Open {
            std::shared_ptr<Gate> gate;
            ~Open() { gate->Release({}); }  // a failed check leaves no read held
        } open{gate};
        auto held = [gate](const std::string& root, LoadSettings settings, LoadObserver* window,
                           std::stop_token stop) {
            settings.engine = ReadEngineChoice::Threads;
            settings.reading.readFault = [gate](const std::string& path) {
                if (!path.ends_with(".mp3")) return 0;  // a folder's listing
                const std::string name = fs::path(path).filename().string();
                std::unique_lock lock(gate->mutex);
                gate->cv.wait(lock, [&] { return gate->all || gate->released.count(name); });
                return 0;
            };
            return LoadIpodLibrary(root, settings, window, std::move(stop));
        };

        Fixture f;
        WriteFile(MusicFolder(f.Root("E"), "F02") / "e.mp3", Song("Extra", "Band", "Third", "3"));
        auto track = [](std::uint32_t id, const char* title, const char* file) {
            return itdb::Mhit({.id = id,
                               .strings = {{1, title}, {4, "Db Artist"}, {2, file}},
                               .words = {{28, 80u << 24}}});  // four stars
        };
        WriteFile(f.Root("E") / "iPod_Control" / "iTunes" / "iTunesDB",
                  itdb::Database({itdb::TrackSet({
                      track(1, "Db Zebra", ":iPod_Control:Music:F00:a.mp3"),
                      track(2, "Db Apple", ":iPod_Control:Music:F00:b.mp3"),
                      track(3, "Db Nobody", ":iPod_Control:Music:F01:c.mp3"),
                      track(4, "Db Mango", ":iPod_Control:Music:F01:d.mp3"),
                      track(5, "Gone", ":iPod_Control:Music:F03:gone.mp3"),
                  })}));
        const std::vector<SongRow> plain = LoadIpodLibrary(f.Root("E").string())->Shown(false).rows;
        f.Loader().SetLoadFunction(held);
        QSignalSpy finished(&f.Loader(), &LoadController::Finished);
        f.messages.answers = {true};
        f.window.LocateIpod();
        QTRY_VERIFY(f.window.findChild<ProgressWindow*>());
        ProgressWindow* progress = f.window.findChild<ProgressWindow*>();
        QPushButton& listNow = progress->ShowListNowButton();
        QCOMPARE(listNow.objectName(), QString("cmdShowListNow"));
        QCOMPARE(listNow.text(), QString("Show List Now"));
        QTRY_VERIFY(listNow.isVisible());
        QVERIFY(progress->CancelButton().isVisible());
        QVERIFY(progress->grab().save(QDir::current().filePath("show_list_now_offered.png")));
        QTest::mouseClick(&listNow, Qt::LeftButton);

        // The database's names, its missing song marked, all of it usable.
        QTRY_COMPARE(f.Rows().size(), std::size_t{5});
        QVERIFY(!f.window.findChild<ProgressWindow*>());
        QVERIFY(f.List().isEnabled() && !f.List().isHidden());
        QVERIFY(f.Item("mnuCopyAll")->isEnabled());
        QVERIFY(finished.isEmpty());
        QStringList titles = f.Titles();
        titles.sort();
        QCOMPARE(titles, (QStringList{"Db Apple", "Db Mango", "Db Nobody", "Db Zebra", "Gone"}));
        QCOMPARE(f.window.SongCountText(), QString("5 Songs (1 without a file)"));
        const int gone = static_cast<int>(Column(f.Model(), 0).indexOf("Gone"));
        QVERIFY(f.Model().data(f.Model().index(gone, 0), Qt::FontRole).value<QFont>().italic());
        QTRY_VERIFY(f.window.StatusText().startsWith("Status: Reading tags behind the list: "));
        const QString shot = QDir::current().filePath("show_list_now.png");
        QVERIFY(f.window.grab().save(shot));
        qInfo("the window during the pass: %s", qPrintable(shot));

        // A song read changes its row in place; what the iPod knew stays.
        gate->Release("a.mp3");
        QTRY_VERIFY(Column(f.Model(), 0).contains("Zebra"));
        for (const SongRow& row : f.Rows())
            if (row.Title == "Zebra") QCOMPARE(row.Stats.Rating, 4);

        // Sorted, filtered and chosen while the pass runs.
        emit f.List().header()->sectionClicked(0);
        auto* box = f.window.findChild<QLineEdit*>("txtFilter");
        QTest::keyClicks(box, "mango");
        QCOMPARE(f.Titles(), QStringList{"Db Mango"});
        f.List().selectionModel()->setCurrentIndex(
            f.Model().index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QVERIFY(f.window.selectedSong().endsWith("d.mp3"));
        QVERIFY(f.Item("mnuCopy")->isEnabled());

        gate->Release({});
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(f.Titles(), QStringList{"Mango"});
        QVERIFY(f.window.selectedSong().endsWith("d.mp3"));
        QCOMPARE(f.List().selectionModel()->selectedRows().size(), 1);
        box->clear();
        QCOMPARE(f.Titles(), (QStringList{"Apple", "Extra", "Mango", "Zebra"}));
        QVERIFY(f.window.selectedSong().endsWith("d.mp3"));
        auto byPath = [](std::vector<SongRow> rows) {
            std::sort(rows.begin(), rows.end(),
                      [](const SongRow& a, const SongRow& b) { return a.Path < b.Path; });
            return rows;
        };
        QVERIFY(byPath(f.Rows()) == byPath(plain));
        QCOMPARE(f.window.SongCountText(), QString("4 Songs"));
        QCOMPARE(f.window.findChild<QLabel*>("lblLeftOut")->text(),
                 QString("1 song without an ID3 title is not in the list (1 MP3 with an older tag "
                         "only)."));
        QVERIFY2(f.window.StatusText().endsWith(
                     " - all tags read, the list is complete; 1 song the iPod's database lists "
                     "has no file"),
                 qPrintable(f.window.StatusText()));

        // Asked for every load, and remembered: the list comes without a press.
        f.Item("mnuListFirst")->trigger();
        QCOMPARE(QSettings().value(MainWindow::kListFirstKey).toBool(), true);
        {
            std::lock_guard lock(gate->mutex);
            gate->all = false;
            gate->released.clear();
        }
        Fixture g;
        fs::copy_file(f.Root("E") / "iPod_Control" / "iTunes" / "iTunesDB",
                      g.Root("E") / "iPod_Control" / "iTunes" / "iTunesDB",
                      fs::copy_options::overwrite_existing);
        QVERIFY(g.Item("mnuListFirst")->isChecked());
        g.Loader().SetLoadFunction(held);
        QSignalSpy ended(&g.Loader(), &LoadController::Finished);
        g.messages.answers = {true};
        g.window.LocateIpod();
        QTRY_COMPARE(g.Rows().size(), std::size_t{5});
        QVERIFY(ended.isEmpty());
        gate->Release({});
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    }

    // File > Export Listening History: the plays since the last sync as a
    // scrobbler log, then the library XML at the copies, each said with its
    // counts; the folder is remembered.
    void exportListeningHistory() {
        Fixture f;
        WriteFile(f.Root("E") / "iPod_Control" / "iTunes" / "iTunesDB",
                  itdb::Database({itdb::TrackSet({
                      itdb::Mhit({.id = 1,
                                  .strings = {{1, "Zebra"}, {2, ":iPod_Control:Music:F00:a.mp3"}},
                                  .lengthMs = 60000}),
                      itdb::Mhit({.id = 2,
                                  .strings = {{1, "Apple"}, {2, ":iPod_Control:Music:F00:b.mp3"}},
                                  .lengthMs = 60000}),
                  })}));
        // Zebra played twice since the sync, last at 1300000000.
        Bytes counts = itdb::Record("mhdp", 0x60, {{8, 0x10}, {12, 2}});
        for (std::uint32_t word : {2u, 1300000000u + 2082844800u, 0u, 0u, 0u, 0u, 0u, 0u})
            counts.insert(
                counts.end(),
                {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                 static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)});
        WriteFile(f.Root("E") / "iPod_Control" / "iTunes" / "Play Counts", counts);
        QVERIFY(!f.Item("mnuExportHistory")->isEnabled());
        f.messages.answers = {true};
        QVERIFY(f.Load());
        QVERIFY(f.Item("mnuExportHistory")->isEnabled());
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        TempDir out;
        const QString folder = QString::fromStdString(out.Str());
        bool written = false;
        QTimer::singleShot(0, &f.window, [&] {
            auto* d = f.window.findChild<QDialog*>("frmHistory");
            QVERIFY(d);
            auto close = qScopeGuard([&] { d->reject(); });
            auto* write = d->findChild<QPushButton*>("cmdWrite");
            QVERIFY(!write->isEnabled());  // no folder yet
            d->findChild<QLineEdit*>("txtHistoryFolder")->setText(folder);
            QVERIFY(d->findChild<QLabel*>("lblFile")->text().endsWith(".scrobbler.log"));
            QVERIFY(!d->findChild<QCheckBox*>("chkCopies")->isEnabled());
            QTest::mouseClick(write, Qt::LeftButton);
            auto* result = d->findChild<QLabel*>("lblResult");
            QTRY_VERIFY(result->text().startsWith("Wrote "));
            QCOMPARE(result->text(),
                     QString("Wrote 2 plays of 1 song to %1.")
                         .arg(QDir::toNativeSeparators(folder + "/.scrobbler.log")));
            d->findChild<QRadioButton*>("optItunesXml")->click();
            d->findChild<QCheckBox*>("chkCopies")->setChecked(true);
            d->findChild<QLineEdit*>("txtCopiesFolder")->setText(folder);
            QVERIFY(d->findChild<QCheckBox*>("chkOrganized")->isEnabled());
            QVERIFY(d->grab().save(QDir::current().filePath("history_dialog.png")));
            QTest::mouseClick(write, Qt::LeftButton);
            QTRY_VERIFY(result->text().endsWith("iTunes Library.xml."));
            QVERIFY(result->text().startsWith("Wrote 2 songs to "));
            written = true;
        });
        f.Item("mnuExportHistory")->trigger();
        QVERIFY(written);
        QFile log(folder + "/.scrobbler.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.last(), QString("\t\tZebra\t\t60\tL\t1300000000\t"));
        QCOMPARE(lines.at(3), QString("\t\tZebra\t\t60\tL\t1299999940\t"));
        QFile xml(folder + "/iTunes Library.xml");
        QVERIFY(xml.open(QIODevice::ReadOnly));
        // The copies' names, as an export into the folder gives them.
        QVERIFY(xml.readAll().contains("/02%20Zebra.mp3</string>"));
        QCOMPARE(QSettings().value(HistoryDialog::kLastFolderKey).toString(), folder);
    }

    // The dialog as "Copy Selected Song" and "Copy All Songs" open it.
    void exportDialog() {
        Fixture f;
        f.messages.answers = {true};
        QVERIFY(f.Load());
        TempDir out;
        std::vector<SongRow> rows = f.Rows();
        QStringList statuses;
        ExportContext context{
            rows, {}, [&](const QString& s) { statuses << s; }, f.messages, f.picker};
        {
            ExportDialog d(context, &f.window);
            QCOMPARE(d.objectName(), QString("frmExport"));
            QCOMPARE(d.windowTitle(), QString("Export Songs"));
            auto* txtPath = d.findChild<QLineEdit*>("txtPath");
            auto* browse = d.findChild<QPushButton*>("cmdBrowse");
            QVERIFY(!txtPath->isReadOnly());  // typed or pasted into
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
            // Opened for real: each warning leaves the dialog open with nothing
            // started and no status shown, and Cancel then closes it.
            bool acted = false;
            QTimer::singleShot(0, &d, [&] {
                // Whatever fails below, the dialog closes, so exec returns.
                auto close = qScopeGuard([&] {
                    if (d.isVisible()) d.done(-1);
                });
                QVERIFY(d.isVisible());
                // No folder yet: Export waits for one.
                QVERIFY(!d.findChild<QPushButton*>("cmdExport")->isEnabled());
                QVERIFY(d.isVisible() && !d.Running());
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
                QVERIFY(d.isVisible() && !d.Running());
                QVERIFY(d.findChild<QPushButton*>("cmdExport")->isEnabled());
                acted = true;
                QTest::mouseClick(d.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
            });
            QCOMPARE(d.exec(), int(QDialog::Rejected));
            QVERIFY(acted);
            QVERIFY(!d.isVisible());
            QVERIFY(statuses.isEmpty());
        }
        {
            context.selectedRows = {1};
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
            context.selectedRows.clear();
            ExportDialog d(context, &f.window);
            d.SetScope(ExportScope::AllSongs);
            f.picker.folders = {QString::fromStdString(out.Str()) + "/"};
            QTest::mouseClick(d.findChild<QPushButton*>("cmdBrowse"), Qt::LeftButton);
            d.findChild<QCheckBox*>("chkOrganize")->setChecked(true);
            QSignalSpy ended(&d, &ExportDialog::ExportEnded);
            QTest::mouseClick(d.findChild<QPushButton*>("cmdExport"), Qt::LeftButton);
            QCOMPARE(d.Scope(), ExportScope::SelectedSong);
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
            QCOMPARE(d->Scope(), ExportScope::AllSongs);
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
        // The next opening starts afresh, for the selected song.
        f.List().setCurrentIndex(f.Model().index(0, 0));
        QVERIFY(f.Item("mnuCopy")->isEnabled());
        bool closed = false;
        QTimer::singleShot(0, &f.window, [&] {
            auto* d = f.window.findChild<ExportDialog*>("frmExport");
            QVERIFY(d && d->Scope() == ExportScope::SelectedSong);
            QTest::keyClick(d, Qt::Key_Escape);  // closes when nothing runs
            closed = true;
        });
        f.Item("mnuCopy")->trigger();
        QVERIFY(closed);
    }

    // --version answers on standard output and ends at once, with no window:
    // it takes no single-instance lock or socket, so it neither waits for a
    // display nor hands a running copy "--version" as a folder.
    void versionIsSaidWithoutAWindow() {
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess program;
        program.setProcessEnvironment(env);
        auto end = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        program.start(TAVRIN_EXECUTABLE, {"--version"});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // One line (Windows ends it with \r\n).
        QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).trimmed(),
                 "tavrin " + AppVersion());
        QVERIFY(QDir(runtime.path()).isEmpty());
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
        // The first copy holds the one instance once its socket answers: a
        // file in the runtime folder here, a named pipe on Windows (whose
        // runtime folder is the system's, the variable only asking for one).
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        const QString socket =
            QDir(SingleInstance::RuntimeFolder()).filePath("orlune-tavrin.socket");
        qunsetenv("XDG_RUNTIME_DIR");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(socket);
                return probe.waitForConnected(100);
            }(),
            10000);
        QCOMPARE(first.state(), QProcess::Running);
        second.start(TAVRIN_EXECUTABLE, {});
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitCode(), 0);
        first.kill();
        first.waitForFinished();
    }

#ifdef Q_OS_UNIX
    // A logout's SIGTERM, Ctrl+C and a closed terminal end the program as Exit
    // does: it returns from its event loop, and the lock and socket of the one
    // instance go with it (a program cut off by the signal leaves both).
    void endsAsExitDoesOnASignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endsAsExitDoesOnASignal() {
        QFETCH(int, signal);
        QTemporaryDir runtime;
        const QString socket = runtime.filePath("orlune-tavrin.socket");
        const QString lock = runtime.filePath("orlune-tavrin.lock");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(TAVRIN_EXECUTABLE, {});
        QVERIFY(program.waitForStarted());
        // The signal handler is in place before the socket is made; a signal that
        // comes before the event loop runs waits in the handler's pipe for it.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socket));
        QVERIFY(!QFileInfo::exists(lock));
    }
#endif

  private:
    TempDir settingsDir_;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
