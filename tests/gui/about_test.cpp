// The About box: its texts and version, its look, and closing by its "&Close"
// label; opened from the main window's Help menu as the user does.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/main_window.h"
#include "gui/app_info.h"
#include "gui/shell/about_box.h"
#include "tests/gui/fakes.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

// These are the exact texts expected on Label5 and Label6. The comparison is over the whole
// string, so any change to the box's wording must be mirrored here.
const QString kDoes = QStringLiteral(
    "Orlune Tavrin is a easy to way to grab iPod music, without having to manually do it. This "
    "utility will let you rip either a single song, or the entire music collection of the iPod. "
    "This utility will not hurt your iPod in anyway, nor modify its database files or music.");
const QString kCannot = QStringLiteral(
    "It lists the songs named by their ID3 tags, and brings in AAC, Apple Lossless and older MP3 "
    "songs named by their own tags or the iPod's database with one click. It can grab one song, "
    "any set of songs, or the entire collection, with its playlists.");

}  // namespace

// Two slots open the box through a shown MainWindow's Help menu, as a user would. The third builds
// an AboutBox on its own to check its layout.
class AboutTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // The window gets an empty drive list and scripted message and picker fakes, so no real
        // drive or dialog is touched. It is shown and awaited so the menu action and active modal
        // widget behave as on screen. qFatal aborts, since no check can run without the window.
        Fixture()
            : drives(std::make_shared<StaticDriveSource>(std::vector<Drive>{})),
              window({drives, messages, picker}) {
            window.show();
            if (!QTest::qWaitForWindowExposed(&window)) qFatal("the main window never showed");
        }
        // Help > About, with look() run on the open box; false when no box
        // came up or it did not close by the end.
        bool OpenAbout(const std::function<void(AboutBox&)>& look) {
            bool seen = false;
            // The timer is queued before trigger() because the box runs a modal loop that blocks
            // until it closes. The zero-delay callback fires inside that nested loop, where the
            // box is the active modal widget.
            QTimer::singleShot(0, &window, [&] {
                auto* box = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
                if (!box) return;
                seen = true;
                look(*box);
                if (box->isVisible()) box->reject();  // never leave the test hanging in exec()
            });
            window.findChild<QAction*>("mnuAbout")->trigger();
            // This is true only when the callback saw the box and no AboutBox is left as a child
            // of the window. A box that was merely hidden after closing therefore fails.
            return seen && window.findChildren<AboutBox*>().isEmpty();
        }
        // These are declared before window, so they are built first and outlive it. The window's
        // initializer is handed them.
        std::shared_ptr<StaticDriveSource> drives;
        ScriptedMessages messages;
        ScriptedPicker picker;
        MainWindow window;
    };

    // A missing label yields a "<missing name>" marker instead of a null dereference, so it shows
    // up in the wrong list under its own name.
    static QString Text(AboutBox& box, const char* name) {
        auto* label = box.findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }

  private slots:
    void showsItsTextsAndTheVersionOfTheCaptionEachTime() {
        Fixture f;
        const QList<std::pair<const char*, QString>> texts = {
            {"Label1", "Tavrin - iPod Music Grabber"},
            {"Label3", "Created by:"},
            {"Label4", "Orlune Tavrin contributors"},
            {"Label2", "Version:"},
            {"lblVersion", "1.0"},
            {"Label8", QString::fromUtf8("Copyright \xC2\xA9 2026 Orlune Tavrin contributors")},
            {"Label5", kDoes},
            {"Label6", kCannot},
            {"Label7", "&Close"},
        };
        // The box is opened twice on one window, so state left over from the first opening would
        // show on the second.
        for (int opening = 1; opening <= 2; ++opening) {
            QStringList wrong;
            bool modal = false;
            QString title;
            QString caption;
            Qt::WindowFlags flags;
            bool white = false;
            // The values are copied out and asserted after OpenAbout returns. QVERIFY returns only
            // from the function it is in, which inside the callback would be the lambda, not the
            // test.
            QVERIFY(f.OpenAbout([&](AboutBox& box) {
                for (const auto& [name, text] : texts)
                    if (Text(box, name) != text)
                        wrong << QString("%1: '%2'").arg(name, Text(box, name));
                // Modal counts only when the box's parent is the main window itself.
                modal = box.isModal() && box.parentWidget() == &f.window;
                title = box.windowTitle();
                caption = f.window.windowTitle();
                flags = box.windowFlags();
                white = box.autoFillBackground() &&
                        box.palette().color(QPalette::Window) == QColor(Qt::white);
            }));
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
            QVERIFY(modal);
            QCOMPARE(title, QString("About Tavrin"));
            // One place for the version: the caption shows the same numbers.
            QCOMPARE(caption, "Orlune Tavrin v" + AppVersion());
            QCOMPARE(AppVersion(), QString("1.0"));
            // A tool window stays off the taskbar and has only a close button.
            QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
            QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
            QVERIFY(white);
        }
    }

    // Left clicks on three other labels and a right click on Label7 must leave the box open. Only
    // a left click on Label7 closes it.
    void closesOnAClickOnItsCloseLabelOnly() {
        Fixture f;
        bool openAfterOtherClicks = false;
        bool closedByLabel = false;
        QVERIFY(f.OpenAbout([&](AboutBox& box) {
            for (const char* other : {"Label1", "Label6", "lblVersion"})
                QTest::mouseClick(box.findChild<QLabel*>(other), Qt::LeftButton);
            QTest::mouseClick(box.findChild<QLabel*>("Label7"), Qt::RightButton);
            openAfterOtherClicks = box.isVisible();
            QTest::mouseClick(box.findChild<QLabel*>("Label7"), Qt::LeftButton);
            closedByLabel = !box.isVisible();
        }));
        QVERIFY(openAfterOtherClicks);
        QVERIFY(closedByLabel);
    }

    // With the desktop's fonts (not the ones the twips were drawn for) every
    // text is whole, inside the box, and clear of the others.
    void noTextIsCutOrOverlapped() {
        AboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QList<QLabel*> labels = box.findChildren<QLabel*>();
        // The count guards the loop: adding or removing a label changes what is checked below.
        QCOMPARE(labels.size(), 10);
        QStringList problems;
        for (QLabel* label : labels) {
            const QRect r = label->geometry();
            if (!box.rect().contains(r)) problems << label->objectName() + " leaves the box";
            if (label->wordWrap()) {
                // Wrapped labels are judged by the height their text needs at their actual width.
                // The others are judged by their text's advance and one line's height.
                if (r.height() < label->heightForWidth(r.width()))
                    problems << label->objectName() + " is cut at the bottom";
            } else if (!label->text().isEmpty()) {
                QString shown = label->text();
                // '&' marks a mnemonic and is not drawn, so "&Close" is measured as "Close".
                shown.remove('&');
                if (r.width() < label->fontMetrics().horizontalAdvance(shown) ||
                    r.height() < label->fontMetrics().height())
                    problems << label->objectName() + " is cut";
            }
            for (QLabel* other : labels) {
                // Comparing names checks each pair once, under the label with the smaller name.
                // Two labels with equal names are never checked against each other.
                if (other != label && other->objectName() > label->objectName() &&
                    r.intersects(other->geometry()))
                    problems << label->objectName() + " overlaps " + other->objectName();
            }
        }
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
};

// QTEST_MAIN provides main with the application object that widgets need. The moc include is there
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(AboutTest)
#include "about_test.moc"
