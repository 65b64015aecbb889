// Minimize to Tray, Show Tavrin, Exit Tavrin and the icon's double click, on the
// real main window with a fake notification area; and the real icon's
// translation of Qt's activation reasons.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include "app/main_window.h"
#include "gui/shell/tray.h"
#include "tests/gui/fakes.h"

using namespace tavrin;
using namespace tavrin::test;

class TrayTest : public QObject {
    Q_OBJECT

    enum class Area { Fake, FakeUnavailable, None };

    // Builds the real main window with the fake tray; Area::None hands the window a null tray,
    // while FakeUnavailable keeps the fake but has it report no notification area.
    struct Fixture {
        explicit Fixture(Area area = Area::Fake)
            : drives(std::make_shared<StaticDriveSource>(std::vector<Drive>{})),
              window({drives, messages, picker, area == Area::None ? nullptr : &tray}) {
            tray.available = area == Area::Fake;
            window.show();
            // A failed QVERIFY would only return from the constructor and leave a half-made
            // fixture, so qFatal ends the whole run instead.
            if (!QTest::qWaitForWindowExposed(&window)) qFatal("the main window never showed");
        }
        void Trigger(const char* name) { window.findChild<QAction*>(name)->trigger(); }
        // Dereferences the lookup by object name, so a window without a child named "tray" crashes
        // here rather than failing a check.
        TrayController& Controller() { return *window.findChild<TrayController*>("tray"); }
        void SetStatusLine(const QString& text) {
            // Writes the label directly, so each test chooses the exact status text the tip is cut
            // from.
            window.findChild<QLabel*>("SBStatus")->setText(text);
        }
        // Members are built in declaration order and destroyed in reverse, so the tray exists
        // before the window takes its address and is destroyed only after the window.
        FakeTray tray;  // before the window, which keeps its address
        std::shared_ptr<StaticDriveSource> drives;
        ScriptedMessages messages;
        ScriptedPicker picker;
        MainWindow window;
    };

  private slots:
    void hidesToTrayWithTheStatusAsTipAndDoubleClickRestores() {
        Fixture f;
        f.Trigger("mnuTray");
        QVERIFY(f.Controller().Active());
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.window.windowState() & Qt::WindowMinimized);
        QVERIFY(f.tray.shown);
        // One tip per hide, taken from the status line at that moment.
        QCOMPARE(f.tray.tips, QStringList{"Status: Idle"});
        QVERIFY(!f.tray.iconIsNull);
        QCOMPARE(f.tray.menu, f.window.findChild<QMenu*>("mnuTraymenu"));

        f.tray.DoubleClick();
        QVERIFY(!f.Controller().Active());
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.window.windowState(), Qt::WindowNoState);
        QVERIFY(!f.tray.shown);
        // Restoring removes the icon exactly once.
        QCOMPARE(f.tray.removals, 1);
    }

    void showTavrinRestoresAMaximizedWindowToNormal() {
        Fixture f;
        f.window.showMaximized();
        QVERIFY(f.window.isMaximized());
        f.Trigger("mnuTray");
        QVERIFY(!f.window.isVisible());
        f.Trigger("mnuShowTavrin");
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.window.windowState(), Qt::WindowNoState);
        QVERIFY(!f.tray.shown);
        // Back in the window the tray command works again, with a fresh tip.
        f.SetStatusLine("Status: Idle - Export Completed!");
        f.Trigger("mnuTray");
        // Tips accumulate across hides, and the second one carries the status written while the
        // window was shown.
        QCOMPARE(f.tray.tips, (QStringList{"Status: Idle", "Status: Idle - Export Completed!"}));
    }

    void aDoubleClickWhileShownChangesNothing() {
        Fixture f;
        f.window.showMaximized();
        f.tray.DoubleClick();
        QVERIFY(f.window.isMaximized());
        QVERIFY(!f.Controller().Active());
        QCOMPARE(f.tray.removals, 0);
    }

    void tipIsTheStatusCutTo63Characters_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("tip");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");  // U+1F3B5, two UTF-16 units
        const QString a62(62, 'a');
        QTest::newRow("short") << "Status: Idle"
                               << "Status: Idle";
        QTest::newRow("exactly 63") << QString(63, 'x') << QString(63, 'x');
        QTest::newRow("64 loses one") << QString(64, 'x') << QString(63, 'x');
        QTest::newRow("long load text")
            << "Status: Idle - 12345 songs read from /media/someone/A VERY LONG IPOD NAME"
            << "Status: Idle - 12345 songs read from /media/someone/A VERY LONG";
        // 62 letters plus the emoji make 63 characters but 64 UTF-16 units; the pair is kept, so
        // the limit counts code points, not units.
        QTest::newRow("pair as 63rd character kept whole") << a62 + emoji + "tail" << a62 + emoji;
        // Here "b" is the 63rd character and the emoji the 64th, so the pair is dropped whole and
        // never split into a lone surrogate.
        QTest::newRow("pair as 64th character left out whole") << a62 + "b" + emoji << a62 + "b";
        // U+00E9 is a single UTF-16 unit, so 70 of them are cut to 63 as plain letters are.
        QTest::newRow("accents count once")
            << QString(70, QChar(0x00E9)) << QString(63, QChar(0x00E9));
    }
    void tipIsTheStatusCutTo63Characters() {
        QFETCH(QString, status);
        QFETCH(QString, tip);
        Fixture f;
        f.SetStatusLine(status);
        f.Trigger("mnuTray");
        QCOMPARE(f.tray.tips, QStringList{tip});
        // The status line itself keeps its whole text.
        QCOMPARE(f.window.StatusText(), status);
    }

    void exitRemovesTheIconBeforeAskingToEnd() {
        Fixture f;
        f.Trigger("mnuTray");
        QVERIFY(f.tray.shown);
        // Starts true so that the check below also fails if the slot never runs.
        bool shownWhenAsked = true;
        QSignalSpy ended(&f.Controller(), &TrayController::ExitRequested);
        // The slot reads the fake's shown flag while ExitRequested is being emitted, which proves
        // the icon was removed before the exit was asked for.
        QObject::connect(&f.Controller(), &TrayController::ExitRequested,
                         [&] { shownWhenAsked = f.tray.shown; });
        f.Trigger("mnuExitTavrin");
        QCOMPARE(ended.count(), 1);
        QVERIFY(!shownWhenAsked);
        QCOMPARE(f.tray.removals, 1);
    }

    void withoutANotificationAreaTheWindowIsMinimized_data() {
        QTest::addColumn<bool>("noService");
        QTest::newRow("tray says unavailable") << false;
        QTest::newRow("no tray service") << true;
    }
    void withoutANotificationAreaTheWindowIsMinimized() {
        QFETCH(bool, noService);
        // noService true gives the window no tray at all; false gives a tray that says it is
        // unavailable.
        Fixture f(noService ? Area::None : Area::FakeUnavailable);
        f.Trigger("mnuTray");
        QVERIFY(f.tray.tips.isEmpty());
        QVERIFY(!f.Controller().Active());
        // Still on the taskbar: visible to the window system, only minimized.
        QVERIFY(f.window.isVisible());
        QVERIFY(f.window.isMinimized());
        // Show Tavrin cannot be reached then; if it were, it must not touch the window.
        f.Trigger("mnuShowTavrin");
        QVERIFY(f.window.isMinimized());
    }

    void realIconReportsOnlyTheDoubleClick() {
        QtTrayIcon icon;
        auto* system = icon.findChild<QSystemTrayIcon*>();
        QVERIFY(system);
        QSignalSpy doubles(&icon, &TrayIcon::DoubleClicked);
        // Each activation reason except DoubleClick is emitted straight on the inner
        // QSystemTrayIcon, and none of them may reach DoubleClicked.
        for (auto why : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context,
                         QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown})
            emit system->activated(why);
        QCOMPARE(doubles.count(), 0);
        // Only this reason is translated into one DoubleClicked.
        emit system->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(doubles.count(), 1);
    }
};

QTEST_MAIN(TrayTest)
#include "tray_test.moc"
