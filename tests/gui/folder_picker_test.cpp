// Qt's folder picker as the program opens it: where it starts, and that it
// leaves nothing on disk. HOME and XDG_CONFIG_HOME point at folders of the
// test's own before Qt starts, so what the picker writes would land there.

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "gui/services.h"

using namespace tavrin;

namespace {

// Every file and folder under root, relative to it, sorted.
QStringList Entries(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

class FolderPickerTest : public QObject {
    Q_OBJECT
  public:
    FolderPickerTest(QString home, QString config) : home_(home), config_(config) {}

  private slots:
    // A short message in a box must not cost its title: "Export Completed!"
    // made a box so narrow that the title read "Expo… leted".
    void aMessageBoxHoldsItsWholeTitle() {
        for (const QString& title : {QStringLiteral("Export Completed"),
                                     QStringLiteral("A much longer title than any box's text")}) {
            QMessageBox box(QMessageBox::Information, title, QStringLiteral("Done!"),
                            QMessageBox::Ok);
            FitTitle(box);
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QFont bold = box.font();
            bold.setBold(true);
            QVERIFY2(box.width() >= QFontMetrics(bold).horizontalAdvance(title) + Twips(&box, 1440),
                     qPrintable(QString::number(box.width())));
        }
    }
    void startsAtTheDesktopAndWritesNothing_data() {
        QTest::addColumn<bool>("desktop");  // the home has a Desktop folder
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("start");  // relative to home
        QTest::newRow("no desktop, cancelled") << false << false << "";
        QTest::newRow("desktop, cancelled") << true << false << "Desktop";
        QTest::newRow("desktop, accepted") << true << true << "Desktop";
    }

    void startsAtTheDesktopAndWritesNothing() {
#ifdef Q_OS_WIN
        QSKIP("Windows names the desktop itself, whatever HOME says");
#endif
        QFETCH(bool, desktop);
        QFETCH(bool, accept);
        QFETCH(QString, start);
        QDir(home_).removeRecursively();
        QDir().mkpath(home_);
        if (desktop) QDir(home_).mkdir("Desktop");
        const QStringList before = Entries(home_);
        const QString want = QDir(QDir(home_).filePath(start)).absolutePath();

        QString startedAt;
        bool found = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            poll.stop();
            found = true;
            startedAt = dialog->directory().absolutePath();
            if (accept)
                static_cast<QDialog*>(dialog)->accept();  // as the Choose button does
            else
                dialog->reject();
        });
        poll.start(10);
        QtFolderPicker picker;
        QString chosen = picker.ChooseFolder(nullptr, "Open iPod Folder");
        QVERIFY(found);
        QCOMPARE(startedAt, want);
        QCOMPARE(chosen, accept ? want + "/" : QString());
        QCOMPARE(Entries(config_), QStringList{});
        QCOMPARE(Entries(home_), before);
        // Settings of anything else still go where Qt puts them.
        QVERIFY(QSettings(QSettings::UserScope, "QtProject").fileName().startsWith(config_ + "/"));
    }

  private:
    QString home_;
    QString config_;
};

int main(int argc, char** argv) {
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    const QString home = scratch.filePath("home");
    const QString config = scratch.filePath("config");
    QDir().mkpath(home);
    QDir().mkpath(config);
    qputenv("HOME", home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    QApplication app(argc, argv);
    FolderPickerTest test(home, config);
    return QTest::qExec(&test, argc, argv);
}

#include "folder_picker_test.moc"
