// The Get Info dialog on generated files: the values, the fresh records of a
// file that cannot be read, fonts and sizes that leave no text clipped, and
// the main window's popup item that opens it.

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>

#include "app/main_window.h"
#include "gui/details/info_dialog.h"
#include "gui/load/load_controller.h"
#include "tests/gui/fakes.h"
#include "tests/ipod_tree.h"

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

// The first frame of an MPEG-1 Layer III stream at 44.1 kHz, joint stereo.
Bytes FrameHeader(int bitrateIndex, bool copyrighted) {
    return B({0xFF, 0xFB, bitrateIndex << 4, 0x40 | (copyrighted ? 0x08 : 0)});
}

Bytes Comment(std::string_view text) {
    return B({0}) + Str("eng") + B({0}) + Str(text);
}

const char* const kLongComment =
    "Recorded live in one take on a rainy evening, with the whole band in one room.\n"
    "Second line: mixed on a borrowed desk.\n"
    "Third line: mastered twice.\n"
    "Fourth line.\n"
    "Fifth line, the last one.";

// A VBR song: a Xing header whose counts give 160 kbit/s over 62:05 (142598
// frames), and a full tag.
Bytes VbrSong() {
    const Bytes tag =
        Tag(3, Frame3("TPE1", Latin("The Band")) + Frame3("TIT2", Latin("Long Song")) +
                   Frame3("TALB", Latin("The Album")) + Frame3("TCON", Latin("Jazz")) +
                   Frame3("TRCK", Latin("7")) + Frame3("TYER", Latin("1999")) +
                   Frame3("COMM", Comment(kLongComment)));
    Bytes frame = FrameHeader(9, false) + Zeros(32) + Str("Xing") + Plain32(3) + Plain32(142598) +
                  Plain32(74500180);
    return tag + frame + Zeros(417 - frame.size());
}

// A CBR song without a tag: 128 kbit/s, copyright bit set, 32000 bytes of
// stream (two seconds).
Bytes CbrSong() {
    Bytes frame = FrameHeader(9, true) + Bytes(413, 0x11);
    Bytes stream;
    while (stream.size() < 32000) stream = stream + frame;
    stream.resize(32000);
    return stream;
}

template <typename T>
T& Child(QWidget& dialog, const char* name) {
    T* child = dialog.findChild<T*>(name);
    if (!child) qFatal("no child %s", name);
    return *child;
}

QString Text(QWidget& dialog, const char* name) {
    return Child<QLabel>(dialog, name).text();
}

const char* const kValues[] = {"lblArtist", "lblTitle",  "lblAlbum",   "lblGenre",    "lblTrack",
                               "lblYear",   "lblLength", "lblBitrate", "lblCopyright"};
const char* const kCaptions[][2] = {
    {"Label2", "Artist:"},      {"Label1", "Title:"},         {"Label3", "Album:"},
    {"Label8", "Genre:"},       {"Label4", "Track #:"},       {"Label9", "Year:"},
    {"Label5", "Length:"},      {"Label11", "Comments:"},     {"Label7", "Bitrate:"},
    {"Label6", "Copyrighted:"}, {"Label10", "Path on iPod:"},
};

// Every value as the dialog shows it, by object name.
std::map<QString, QString> Shown(InfoDialog& dialog) {
    std::map<QString, QString> shown;
    for (const char* name : kValues) shown[name] = Text(dialog, name);
    shown["txtComments"] = Child<QPlainTextEdit>(dialog, "txtComments").toPlainText();
    shown["txtPath"] = Child<QPlainTextEdit>(dialog, "txtPath").toPlainText();
    return shown;
}

// True once the dialog's values are in, waiting for them at most ten seconds.
bool Filled(InfoDialog& dialog) {
    return dialog.IsFilled() || QSignalSpy(&dialog, &InfoDialog::Filled).wait(10000);
}

// What every Get Info dialog showed at the moment it was first shown, before
// the window system or the test could have any part in it.
class FirstShows : public QObject {
  public:
    FirstShows() { qApp->installEventFilter(this); }
    std::vector<std::map<QString, QString>> values;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<InfoDialog*>(watched);
            if (dialog && seen_.insert(dialog).second) values.push_back(Shown(*dialog));
        }
        return false;
    }

  private:
    std::set<const QObject*> seen_;
};

SongDetails HeldDetails() {
    return {"The Band", "Long Song",       "The Album",         "Jazz", "7", "1999",
            "62:05",    "Live, one take.", "160 kbps/sec, VBR", "No"};
}

// A reader that holds on, as a sleeping disk does, until the test lets it go
// or the dialog asks it to stop.
class HeldReader {
  public:
    // deaf: it does not hear a stop either, as a read in a dying disk's
    // driver does not.
    explicit HeldReader(SongDetails details, bool deaf = false)
        : state_(std::make_shared<State>()) {
        state_->details = std::move(details);
        state_->deaf = deaf;
    }
    SongDetailsReader Reader() const {
        return [state = state_](const std::string&, std::stop_token stop) {
            std::unique_lock lock(state->mutex);
            state->started = true;
            if (state->deaf)
                state->changed.wait(lock, [&] { return state->released; });
            else
                state->changed.wait(lock, stop, [&] { return state->released; });
            state->stopped = stop.stop_requested();
            state->returned = true;
            return state->details;
        };
    }
    void Release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    bool Started() const { return Get(&State::started); }
    bool Returned() const { return Get(&State::returned); }
    bool Stopped() const { return Get(&State::stopped); }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        SongDetails details;
        bool started = false, released = false, stopped = false, returned = false, deaf = false;
    };
    bool Get(bool State::*flag) const {
        std::lock_guard lock(state_->mutex);
        return (*state_).*flag;
    }
    std::shared_ptr<State> state_;
};

}  // namespace

class InfoDialogTest : public QObject {
    Q_OBJECT

    // No label is narrower or shorter than its text, none reaches past the
    // dialog, and no two labels overlap.
    static void CheckNothingClipped(InfoDialog& dialog, int labelCount = 20) {
        const QList<QLabel*> labels = dialog.findChildren<QLabel*>();
        QCOMPARE(labels.size(), labelCount);
        const QRect inside = dialog.rect();
        for (QLabel* label : labels) {
            const QFontMetrics metrics(label->font());
            const QString what = label->objectName() + ": " + label->text();
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()), qPrintable(what));
            QVERIFY2(label->height() >= metrics.height(), qPrintable(what));
            QVERIFY2(inside.contains(label->geometry()), qPrintable(what));
            for (QLabel* other : labels) {
                if (other != label)
                    QVERIFY2(!label->geometry().intersects(other->geometry()),
                             qPrintable(what + " / " + other->objectName()));
            }
        }
        // A value stands a little apart from its caption, never touching it.
        const char* const pairs[][2] = {
            {"Label2", "lblArtist"}, {"Label1", "lblTitle"},   {"Label3", "lblAlbum"},
            {"Label8", "lblGenre"},  {"Label4", "lblTrack"},   {"Label9", "lblYear"},
            {"Label5", "lblLength"}, {"Label7", "lblBitrate"}, {"Label6", "lblCopyright"}};
        for (const auto& [caption, value] : pairs) {
            const int apart = Child<QLabel>(dialog, value).x() -
                              Child<QLabel>(dialog, caption).geometry().right() - 1;
            QVERIFY2(apart >= Twips(&dialog, 60), value);
        }
        for (const char* name : {"txtComments", "txtPath"}) {
            QRect box = Child<QPlainTextEdit>(dialog, name).geometry();
            QVERIFY2(inside.contains(box), name);
            for (QLabel* label : labels) QVERIFY2(!box.intersects(label->geometry()), name);
        }
    }

  private slots:
    void vbrSongWithEveryField() {
        TempDir dir;
        const fs::path file = dir.Path() / "F00" / "ABCD.mp3";
        WriteFile(file, VbrSong());
        const QString path = QString::fromStdString(file.string());
        InfoDialog dialog(path, nullptr);
        QVERIFY(Filled(dialog));
        const std::map<QString, QString> expected = {
            {"lblArtist", "The Band"},
            {"lblTitle", "Long Song"},
            {"lblAlbum", "The Album"},
            {"lblGenre", "Jazz"},
            {"lblTrack", "7"},  // no leading zero here, unlike the list
            {"lblYear", "1999"},
            {"lblLength", "62:05"},
            {"lblBitrate", "160 kbps/sec, VBR"},
            {"lblCopyright", "No"},
            {"txtComments", kLongComment},
            {"txtPath", path},
        };
        QCOMPARE(Shown(dialog), expected);
        CheckNothingClipped(dialog);

        // The comment's five lines do not fit the box: it scrolls.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QScrollBar* scroll = Child<QPlainTextEdit>(dialog, "txtComments").verticalScrollBar();
        QVERIFY(scroll->isVisible());
        QVERIFY(scroll->maximum() > 0);
    }

    // What the iPod knew and the song's picture come below the file's fields,
    // which stay where they are without them.
    void knownFactsAndPictureBelowTheFields() {
        TempDir dir;
        const fs::path file = dir.Path() / "F00" / "ABCD.mp3";
        WriteFile(file, VbrSong());
        const QString path = QString::fromStdString(file.string());
        InfoDialog plain(path, nullptr);
        QVERIFY(Filled(plain));

        QImage cover(300, 150, QImage::Format_RGB32);
        cover.fill(QColor(200, 40, 40));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(cover.save(&buffer, "PNG"));
        const SongDetailsReader withPicture = [&](const std::string& p, std::stop_token) {
            SongDetails details = ReadSongDetails(p);
            details.Picture = EmbeddedPicture{"image/png", {png.begin(), png.end()}, 300, 150};
            return details;
        };
        const KnownFacts facts{true, "\u2605\u2605\u2605\u2605\u2606", "12", "2004-11-09"};
        InfoDialog dialog(path, nullptr, withPicture, facts);
        QVERIFY(Filled(dialog));
        CheckNothingClipped(dialog, 27);
        QCOMPARE(Text(dialog, "lblRating"), facts.rating);
        QCOMPARE(Text(dialog, "lblPlays"), QString("12"));
        QCOMPARE(Text(dialog, "lblDateAdded"), facts.dateAdded);
        for (QLabel* label : plain.findChildren<QLabel*>())
            QCOMPARE(Child<QLabel>(dialog, label->objectName().toLatin1().constData()).geometry(),
                     label->geometry());
        const QRect pathBox = Child<QPlainTextEdit>(dialog, "txtPath").geometry();
        QVERIFY(Child<QLabel>(dialog, "Label12").geometry().top() > pathBox.bottom());
        const QLabel& picture = Child<QLabel>(dialog, "imgPicture");
        QVERIFY(picture.geometry().top() >
                Child<QLabel>(dialog, "lblDateAdded").geometry().bottom());
        // Scaled into its 3000-twip square, keeping its shape.
        const QSize shown = picture.pixmap().size();
        QCOMPARE(shown.width(), 2 * shown.height());
        QVERIFY(shown.width() <= 300);
        QCOMPARE(picture.pixmap().toImage().pixelColor(5, 5), QColor(200, 40, 40));
        QVERIFY(dialog.rect().contains(picture.geometry()));
        QVERIFY(plain.findChildren<QLabel*>("imgPicture").isEmpty());
    }

    void cbrSongWithoutTag() {
        TempDir dir;
        WriteFile(dir.Path() / "cbr.mp3", CbrSong());
        const QString path = QString::fromStdString((dir.Path() / "cbr.mp3").string());
        InfoDialog dialog(path, nullptr);
        QVERIFY(Filled(dialog));
        const std::map<QString, QString> expected = {
            {"lblArtist", ""},       {"lblTitle", ""},
            {"lblAlbum", ""},        {"lblGenre", ""},
            {"lblTrack", ""},        {"lblYear", ""},
            {"lblLength", "0:02"},   {"lblBitrate", "128 kbps/sec, CBR"},
            {"lblCopyright", "Yes"}, {"txtComments", ""},
            {"txtPath", path},
        };
        QCOMPARE(Shown(dialog), expected);
        CheckNothingClipped(dialog);
    }

    // A file that is gone, or cannot be opened, still opens the dialog with
    // what fresh records hold.
    void unreadableFileShowsFreshRecords() {
        TempDir dir;
        const fs::path locked = dir.Path() / "locked.mp3";
        WriteFile(locked, VbrSong());
        fs::permissions(locked, fs::perms::none);
        const bool canOpen = static_cast<bool>(std::ifstream(locked));  // root reads anything
        std::vector<fs::path> files = {dir.Path() / "missing.mp3", dir.Path()};
        if (!canOpen) files.push_back(locked);
        for (const fs::path& file : files) {
            const QString path = QString::fromStdString(file.string());
            InfoDialog dialog(path, nullptr);
            QVERIFY(Filled(dialog));
            const std::map<QString, QString> expected = {
                {"lblArtist", ""},      {"lblTitle", ""},
                {"lblAlbum", ""},       {"lblGenre", ""},
                {"lblTrack", ""},       {"lblYear", ""},
                {"lblLength", "0:00"},  {"lblBitrate", "0 kbps/sec, CBR"},
                {"lblCopyright", "No"}, {"txtComments", ""},
                {"txtPath", path},
            };
            QCOMPARE(Shown(dialog), expected);
        }
    }

    // Each opening reads the file again.
    void eachOpeningReadsAfresh() {
        TempDir dir;
        const fs::path file = dir.Path() / "song.mp3";
        WriteFile(file, VbrSong());
        const QString path = QString::fromStdString(file.string());
        {
            InfoDialog first(path, nullptr);
            QVERIFY(Filled(first));
            QCOMPARE(Text(first, "lblLength"), QString("62:05"));
        }
        {
            InfoDialog again(path, nullptr);
            QVERIFY(Filled(again));
            QCOMPARE(Text(again, "lblLength"), QString("62:05"));
        }
        WriteFile(file, CbrSong());
        InfoDialog changed(path, nullptr);
        QVERIFY(Filled(changed));
        QCOMPARE(Text(changed, "lblArtist"), QString());
        QCOMPARE(Text(changed, "lblBitrate"), QString("128 kbps/sec, CBR"));
    }

    void windowControlsAndFonts() {
        TempDir dir;
        InfoDialog dialog(QString::fromStdString((dir.Path() / "none.mp3").string()), nullptr);
        QVERIFY(Filled(dialog));
        QCOMPARE(dialog.objectName(), QString("frmInfo"));
        QCOMPARE(dialog.windowTitle(), QString("Get Info"));
        QVERIFY(dialog.isModal());
        QVERIFY(!dialog.windowIcon().isNull());
        const Qt::WindowFlags flags = dialog.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // fixed border
        // Never smaller than 4200 x 4890 twips.
        QVERIFY(dialog.width() >= Twips(&dialog, 4200));
        QVERIFY(dialog.height() >= Twips(&dialog, 4890));

        for (const auto& [name, caption] : kCaptions) {
            QLabel& label = Child<QLabel>(dialog, name);
            QCOMPARE(label.text(), QString(caption));
            QVERIFY(label.font().bold());
            QVERIFY(label.font().underline());
            QCOMPARE(label.font().pointSizeF(), 8.25);
            // The family asked for is one installed here, not a substitute.
            QCOMPARE(QFontInfo(label.font()).family(), label.font().family());
        }
        for (const char* name : kValues) {
            QLabel& label = Child<QLabel>(dialog, name);
            QVERIFY(!label.font().bold());
            QCOMPARE(QFontInfo(label.font()).family(), label.font().family());
            QCOMPARE(label.palette().color(QPalette::WindowText), QColor(128, 64, 64));
        }
        for (const char* name : {"txtComments", "txtPath"}) {
            QPlainTextEdit& box = Child<QPlainTextEdit>(dialog, name);
            QVERIFY(box.isReadOnly());
            QVERIFY(box.textInteractionFlags() & Qt::TextSelectableByMouse);
            QCOMPARE(box.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(box.height(), Twips(&dialog, 495));
        }
        // Typing changes nothing.
        QPlainTextEdit& comments = Child<QPlainTextEdit>(dialog, "txtComments");
        QTest::keyClicks(&comments, "typed");
        QCOMPARE(comments.toPlainText(), QString());
    }

    // Long texts widen the labels and the dialog with them.
    void longValuesGrowTheirLabels() {
        TempDir dir;
        const fs::path file = dir.Path() / "long.mp3";
        const std::string artist = "An Artist With A Rather Long Name";
        const std::string title = "WWWWWWWWWWWWWWWWWWWWWW";
        WriteFile(file,
                  Tag(3, Frame3("TPE1", Latin(artist)) + Frame3("TIT2", Latin(title))) + CbrSong());
        InfoDialog dialog(QString::fromStdString(file.string()), nullptr);
        QVERIFY(Filled(dialog));
        QCOMPARE(Text(dialog, "lblArtist"), QString::fromStdString(artist));
        QCOMPARE(Text(dialog, "lblTitle"), QString::fromStdString(title));
        CheckNothingClipped(dialog);
        QVERIFY(dialog.width() > Twips(&dialog, 4200));
        // The text boxes follow the dialog's width.
        QCOMPARE(Child<QPlainTextEdit>(dialog, "txtPath").geometry().right(),
                 dialog.width() - Twips(&dialog, 105) - 1);
    }

    // Opened, the dialog stays out of sight while its file is read and shows,
    // modal, with its values in from the first moment; a second opening
    // meanwhile opens nothing.
    void opensOnlyOnceRead() {
        const SongDetails details = HeldDetails();
        HeldReader held(details);
        QWidget owner;
        FirstShows shows;
        const QString path = "/media/ipod/iPod_Control/Music/F00/ABCD.mp3";
        QPointer<InfoDialog> dialog = InfoDialog::Open(path, &owner, held.Reader());
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(held.Started(), 10000);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->IsFilled());
        QCOMPARE(InfoDialog::Open(path, &owner, HeldReader(details).Reader()), nullptr);
        QCOMPARE(owner.findChildren<InfoDialog*>().size(), 1);

        held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(dialog && dialog->isVisible(), 10000);
        const std::map<QString, QString> expected = {
            {"lblArtist", "The Band"}, {"lblTitle", "Long Song"},
            {"lblAlbum", "The Album"}, {"lblGenre", "Jazz"},
            {"lblTrack", "7"},         {"lblYear", "1999"},
            {"lblLength", "62:05"},    {"lblBitrate", "160 kbps/sec, VBR"},
            {"lblCopyright", "No"},    {"txtComments", "Live, one take."},
            {"txtPath", path},
        };
        QCOMPARE(shows.values.size(), std::size_t{1});
        QCOMPARE(shows.values.front(), expected);
        QVERIFY(dialog->isModal());
        QCOMPARE(QApplication::activeModalWidget(), dialog.data());
        CheckNothingClipped(*dialog);

        // Closed, it goes away on its own, and the owner may open another.
        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        HeldReader next(details);
        next.Release();
        QPointer<InfoDialog> again = InfoDialog::Open(path, &owner, next.Reader());
        QVERIFY(again);
        QTRY_VERIFY_WITH_TIMEOUT(again && again->isVisible(), 10000);
        again->close();
        QTRY_VERIFY_WITH_TIMEOUT(again.isNull(), 10000);
    }

    void goneWhileReading_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("dialog deleted") << "delete";
        QTest::newRow("owner deleted") << "owner";
        QTest::newRow("dialog closed") << "close";
        QTest::newRow("read never returns") << "deaf";
    }

    // A dialog that goes while its file is still being read asks the read to
    // stop and waits for nothing: not even a read that never returns keeps
    // it (or the window, or File > Exit) waiting; nothing calls back into it,
    // and it never shows.
    void goneWhileReading() {
        QFETCH(QString, how);
        HeldReader held(HeldDetails(), how == "deaf");
        auto owner = std::make_unique<QWidget>();
        FirstShows shows;
        QPointer<InfoDialog> dialog = InfoDialog::Open(
            "/media/ipod/iPod_Control/Music/F00/ABCD.mp3", owner.get(), held.Reader());
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(held.Started(), 10000);
        if (how == "delete" || how == "deaf") {
            delete dialog.data();
        } else if (how == "owner") {
            owner.reset();
        } else {
            dialog->reject();
        }
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        if (how == "deaf") {
            QVERIFY(!held.Returned());
            QVERIFY(ThreadsLeftBehind());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(held.Returned(), 10000);
            QVERIFY(held.Stopped());
        }

        // Whatever the read might still have queued arrives now, to no one.
        held.Release();
        QTRY_VERIFY_WITH_TIMEOUT(held.Returned(), 10000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(shows.values.empty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The popup's Get Info opens the dialog modally, owned by the window, for
    // the selected row's file, with its values in when it first shows; closed,
    // it goes away and the list has the keyboard again.
    void popupItemOpensIt() {
        TempDir dir;
        MakeIpodMarker(dir.Path());
        WriteFile(MusicFolder(dir.Path(), "F00") / "a.mp3", Song("Apple", "Band", "First", "1"));
        ScriptedMessages messages;
        ScriptedPicker picker;
        MainWindow window(
            {std::make_shared<StaticDriveSource>(std::vector<Drive>{}), messages, picker});
        window.findChild<LoadController*>()->SetPauseScale(0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        picker.folders = {QString::fromStdString(dir.Str()) + "/"};
        QSignalSpy finished(window.findChild<LoadController*>(), &LoadController::Finished);
        window.OpenIpodFolder();
        QVERIFY(finished.wait(20000));
        QTreeView* list = window.findChild<QTreeView*>("listiPod");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(0, 0)).center());
        QVERIFY(!window.selectedSong().isEmpty());

        FirstShows shows;
        QAction* getInfo = window.findChild<QAction*>("mnuGetInfo");
        getInfo->trigger();
        // Clicked again before the file is read: still one dialog.
        getInfo->trigger();
        QCOMPARE(window.findChildren<InfoDialog*>().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<InfoDialog*>(QApplication::activeModalWidget()),
                                 10000);
        QPointer<InfoDialog> dialog = qobject_cast<InfoDialog*>(QApplication::activeModalWidget());
        QCOMPARE(shows.values.size(), std::size_t{1});
        QCOMPARE(shows.values.front().at("txtPath"), window.selectedSong());
        QCOMPARE(shows.values.front().at("lblTitle"), QString("Apple"));
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->parentWidget(), &window);

        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 10000);
        QVERIFY(!QApplication::activeModalWidget());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), list, 10000);
        QCOMPARE(shows.values.size(), std::size_t{1});
    }
};

QTEST_MAIN(InfoDialogTest)
#include "info_dialog_test.moc"
