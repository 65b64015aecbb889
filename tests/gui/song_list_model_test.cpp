// The song list's model: Qt's model checker watches it through new rows and
// sorts, and a view's selection must stay on its song when the rows move.

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "app/song_list_model.h"
#include "tests/gui/fakes.h"

using namespace tavrin;
using tavrin::test::Column;

namespace {

std::vector<SongRow> ThreeSongs() {
    return {
        {"Zebra", "Band", "Second", "Rock", "/ipod/a.mp3", "02"},
        {"apple", "Band", "First", "Pop", "/ipod/b.mp3", "10"},
        {"Mango", "Artist", "Album", "Jazz", "/ipod/c.mp3", "1"},
    };
}

}  // namespace

class SongListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void keepsTheModelContract() {
        SongListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy visibility(&model, &SongListModel::VisibilityRequested);
        QCOMPARE(model.rowCount(), 0);

        std::vector<SongRow> rows = ThreeSongs();
        rows[0].Kind = SongKind::Aac;
        rows[0].Stats = IpodStats{.Known = true, .Rating = 4, .Plays = 7};
        model.SetRows(rows);
        QCOMPARE(model.rowCount(), 3);
        // The six texts, then Rating, Plays, Date Added and Kind.
        QCOMPARE(model.columnCount(), 10);
        QCOMPARE(model.headerData(8, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("Date Added"));
        QCOMPARE(model.index(0, 9).data().toString(), QString("AAC"));
        QCOMPARE(model.index(0, 7).data().toString(), QString("7"));
        QCOMPARE(model.index(1, 6).data().toString(), QString());  // not in the database
        QCOMPARE(model.index(1, 4).data().toString(), QString("/ipod/b.mp3"));
        QCOMPARE(model.index(1, 4).data(Qt::ToolTipRole).toString(), QString("/ipod/b.mp3"));
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        // A table: no row has children.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);

        // By rating: the songs the database does not know first.
        QVERIFY(model.Sort(kRatingColumn, SortKind::Text, SortOrder::Ascending));
        QCOMPARE(Column(model, 0), (QStringList{"apple", "Mango", "Zebra"}));
        QVERIFY(model.Sort(1, SortKind::Text, SortOrder::Ascending));
        QCOMPARE(Column(model, 0), (QStringList{"apple", "Mango", "Zebra"}));
        QVERIFY(model.Sort(3, SortKind::Text, SortOrder::Descending));
        QCOMPARE(Column(model, 2), (QStringList{"Second", "First", "Album"}));
        // Number sorts rewrite the cells and hide the list meanwhile.
        QVERIFY(visibility.isEmpty());
        QVERIFY(model.Sort(6, SortKind::Number, SortOrder::Ascending));
        QCOMPARE(Column(model, 5), (QStringList{"1", "2", "10"}));
        QCOMPARE(visibility.size(), 2);
        QCOMPARE(visibility[0][0].toBool(), false);
        QCOMPARE(visibility[1][0].toBool(), true);
        // A column that is not a number fails and leaves every row as it was.
        QVERIFY(!model.Sort(1, SortKind::Number, SortOrder::Ascending));
        QCOMPARE(Column(model, 0), (QStringList{"Mango", "Zebra", "apple"}));

        model.SetRows({});
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.Sort(1, SortKind::Text, SortOrder::Ascending));
    }

    void selectionFollowsItsSong_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("column");  // 1-based
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("sorts");
        QTest::addColumn<int>("rowAfter");

        const int text = static_cast<int>(SortKind::Text);
        const int number = static_cast<int>(SortKind::Number);
        const int up = static_cast<int>(SortOrder::Ascending);
        const int down = static_cast<int>(SortOrder::Descending);
        QTest::newRow("title, ignoring case") << 0 << 1 << text << up << true << 2;
        QTest::newRow("path, descending") << 2 << 5 << text << down << true << 0;
        // As text "02" would come first; as numbers it is in the middle.
        QTest::newRow("track as numbers") << 0 << 6 << number << up << true << 1;
        QTest::newRow("failed sort moves nothing") << 1 << 1 << number << up << false << 1;
    }

    void selectionFollowsItsSong() {
        QFETCH(int, selected);
        QFETCH(int, column);
        QFETCH(int, kind);
        QFETCH(int, order);
        QFETCH(bool, sorts);
        QFETCH(int, rowAfter);

        SongListModel model;
        model.SetRows(ThreeSongs());
        QTreeView view;
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
        view.setCurrentIndex(model.index(selected, 0));
        const QString path = model.index(selected, 4).data().toString();

        QCOMPARE(static_cast<bool>(model.Sort(column, static_cast<SortKind>(kind),
                                              static_cast<SortOrder>(order))),
                 sorts);
        QItemSelectionModel* selection = view.selectionModel();
        QCOMPARE(selection->currentIndex().row(), rowAfter);
        QCOMPARE(selection->selectedRows().size(), 1);
        QCOMPARE(selection->selectedRows().first().row(), rowAfter);
        QCOMPARE(model.index(rowAfter, 4).data().toString(), path);
    }

    // A sort while the list is filtered, as a click on a header makes it,
    // shows exactly the songs the filter finds in their new order: the first
    // sort after the text changed as well as the next.
    void sortWhileFilteredShowsTheSongsFound() {
        SongListModel model;
        model.SetRows({
            {"Xylophone", "Band", "C", "Rock", "/ipod/a.mp3", "3"},
            {"Apple", "Rex", "A", "Pop", "/ipod/b.mp3", "10"},
            {"Mango", "Crew", "B", "Jazz", "/ipod/c.mp3", "1"},
            {"Box", "Ann", "D", "Folk", "/ipod/d.mp3", "2"},
            {"Cherry", "Dan", "E", "Soul", "/ipod/e.mp3", "5"},
        });
        SongFilterModel filter(model);
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTreeView view;
        view.setModel(&filter);

        // The rows shown after the text is typed and a column sorted, each as
        // title/artist.
        auto shownAfter = [&](const char* typed, int column, SortKind kind, SortOrder order) {
            filter.SetFilterText(QString::fromUtf8(typed));
            QStringList shown;
            if (!model.Sort(column, kind, order)) return shown << "the sort failed";
            for (int row = 0; row < view.model()->rowCount(); ++row)
                shown << filter.index(row, 0).data().toString() + "/" +
                             filter.index(row, 1).data().toString();
            return shown;
        };
        QCOMPARE(shownAfter("x", 1, SortKind::Text, SortOrder::Ascending),
                 (QStringList{"Apple/Rex", "Box/Ann", "Xylophone/Band"}));
        QCOMPARE(shownAfter("x", 2, SortKind::Text, SortOrder::Descending),
                 (QStringList{"Apple/Rex", "Xylophone/Band", "Box/Ann"}));
        QCOMPARE(shownAfter("AN", kTrackColumn, SortKind::Number, SortOrder::Ascending),
                 (QStringList{"Mango/Crew", "Box/Ann", "Xylophone/Band", "Cherry/Dan"}));
        QCOMPARE(
            shownAfter("", 1, SortKind::Text, SortOrder::Descending),
            (QStringList{"Xylophone/Band", "Mango/Crew", "Cherry/Dan", "Box/Ann", "Apple/Rex"}));
    }

    // Rows changed in place, by path: under the model checker through the
    // filter, the rows that stay keep their selection, changed rows are found
    // (or dropped) by the filter as they are now, removed runs of neighbours
    // and scattered rows go, new rows join, and a new order moves the
    // selection with its song.
    void patchKeepsTheSelectionAndTheFilter() {
        SongListModel model;
        std::vector<SongRow> rows;
        for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
            rows.push_back({std::string("Song ") + name, "Band", "LP", "Rock",
                            std::string("/ipod/") + name + ".mp3", "01"});
        model.SetRows(rows);
        SongFilterModel filter(model);
        QAbstractItemModelTester tester(&filter,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTreeView view;
        view.setModel(&filter);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        filter.SetFilterText("band");
        auto select = [&](const char* title) {
            for (int row = 0; row < filter.rowCount(); ++row)
                if (filter.index(row, 0).data().toString() == title)
                    view.selectionModel()->select(
                        filter.index(row, 0),
                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        };
        auto selected = [&] {
            QStringList titles;
            for (const QModelIndex& i : view.selectionModel()->selectedRows())
                titles << i.data().toString();
            titles.sort();
            return titles;
        };
        select("Song c");
        select("Song f");

        RowPatch patch;
        SongRow renamed = rows[5];  // f: its tags read
        renamed.Title = "Fresh";
        SongRow elsewhere = rows[0];  // a: now by another artist, which the filter leaves out
        elsewhere.Artist = "Solo";
        // Changed alone first: nothing but the change tells the filter.
        RowPatch changed;
        changed.changed = {elsewhere};
        model.Patch(changed);
        filter.Refilter();
        QVERIFY(!Column(filter, 0).contains("Song a"));
        patch.changed = {renamed};
        patch.removed = {"/ipod/b.mp3", "/ipod/d.mp3", "/ipod/e.mp3"};
        patch.added = {{"Song h", "Band", "LP", "Rock", "/ipod/h.mp3", "02"}};
        model.Patch(patch);
        filter.Refilter();
        QCOMPARE(Column(filter, 0), (QStringList{"Song c", "Fresh", "Song g", "Song h"}));
        QCOMPARE(selected(), (QStringList{"Fresh", "Song c"}));

        RowPatch settle;
        settle.order = {"/ipod/h.mp3", "/ipod/g.mp3", "/ipod/f.mp3", "/ipod/c.mp3", "/ipod/a.mp3"};
        model.Patch(settle);
        QCOMPARE(Column(filter, 0), (QStringList{"Song h", "Song g", "Fresh", "Song c"}));
        QCOMPARE(selected(), (QStringList{"Fresh", "Song c"}));
        filter.SetFilterText("");
        QCOMPARE(Column(filter, 0), (QStringList{"Song h", "Song g", "Fresh", "Song c", "Song a"}));
    }
};

QTEST_MAIN(SongListModelTest)
#include "song_list_model_test.moc"
