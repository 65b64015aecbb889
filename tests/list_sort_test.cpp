#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "base/collation.h"
#include "ipod/list_sort.h"
#include "ipod/song_rows.h"

namespace tavrin {
namespace {

// Rows of cells; column 1 is the row text.
class Table : public SortableTable {
  public:
    explicit Table(std::vector<std::vector<std::string>> rows) : rows(std::move(rows)) {}
    std::size_t RowCount() const override { return rows.size(); }
    std::string* Cell(std::size_t row, int column) override {
        std::size_t c = static_cast<std::size_t>(std::max(column, 1) - 1);
        return c < rows[row].size() ? &rows[row][c] : nullptr;
    }
    void Reorder(const std::vector<std::size_t>& order) override {
        std::vector<std::vector<std::string>> sorted;
        for (std::size_t i : order) sorted.push_back(rows[i]);
        rows = sorted;
    }
    void SetVisible(bool v) override { visibility.push_back(v); }
    std::vector<std::string> Column(int column) {
        std::vector<std::string> out;
        for (std::size_t r = 0; r < rows.size(); ++r) out.push_back(*Cell(r, column));
        return out;
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> visibility;
};

using Cells = std::vector<std::string>;

Table OneColumn(const Cells& cells, const Cells& ids = {}) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        rows.push_back({i < ids.size() ? ids[i] : std::to_string(i), cells[i]});
    }
    return Table(rows);
}

TEST(SortListView, TextSortsIgnoreCaseAndKeepEqualKeysInOrder) {
    Table t({{"b", "x"},
             {"B", "y"},
             {"a", "z"},
             {"\xC3\x89t\xC3\xA9", "w"},
             {"\xC3\xA9t\xC3\xA9", "v"},
             {"C", "u"}});
    ListSortState state;
    EXPECT_TRUE(SortListView(t, 1, SortKind::Text, SortOrder::Ascending, state).ok());
    EXPECT_EQ(t.Column(2), (Cells{"z", "x", "y", "u", "w", "v"}));
    EXPECT_EQ(state.key, 0);
    EXPECT_TRUE(t.visibility.empty());  // text sorts never hide the list

    // Descending, and then an order that is neither keeps the last direction.
    EXPECT_TRUE(SortListView(t, 2, SortKind::Text, SortOrder::Descending, state).ok());
    EXPECT_EQ(t.Column(2), (Cells{"z", "y", "x", "w", "v", "u"}));
    Table again = OneColumn({"b", "a", "c"});
    EXPECT_TRUE(SortListView(again, 2, SortKind::Text, SortOrder::KeepLast, state).ok());
    EXPECT_EQ(again.Column(2), (Cells{"c", "b", "a"}));
    EXPECT_TRUE(SortListView(again, 2, SortKind::Text, SortOrder::Ascending, state).ok());
    EXPECT_EQ(again.Column(2), (Cells{"a", "b", "c"}));

    // Any other kind does nothing and succeeds.
    EXPECT_TRUE(
        SortListView(again, 2, static_cast<SortKind>(7), SortOrder::Descending, state).ok());
    EXPECT_EQ(again.Column(2), (Cells{"a", "b", "c"}));
    // A column the table lacks fails.
    Status missing = SortListView(again, 9, SortKind::Text, SortOrder::Ascending, state);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(Describe(missing.error()), "Index out of bounds (35600)");
}

TEST(SortListView, NumbersSortByValueAndComeBackInGeneralForm) {
    struct Case {
        Cells in;
        Cells want;
    } cases[] = {
        {{"100", "9", "10"}, {"9", "10", "100"}},
        {{"100", "12.5", "7"}, {"7", "12.5", "100"}},
        {{"007", "0", "", "3"}, {"", "", "3", "7"}},  // 0 and empty both end empty
        {{"", "", ""}, {"", "", ""}},
        {{" 5 ", "+4", "1e1"}, {"4", "5", "10"}},
    };
    for (const Case& c : cases) {
        Table t = OneColumn(c.in);
        ListSortState state;
        EXPECT_TRUE(SortListView(t, 2, SortKind::Number, SortOrder::Ascending, state).ok());
        EXPECT_EQ(t.Column(2), c.want);
        EXPECT_EQ(t.visibility, (std::vector<bool>{false, true}));
    }
}

TEST(SortListView, ACellThatIsNotANumberFailsAndChangesNothing) {
    Table t = OneColumn({"10", "abc", "9"});
    ListSortState state;
    Status outcome = SortListView(t, 2, SortKind::Number, SortOrder::Ascending, state);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, IpodError::SortTypeMismatch);
    EXPECT_EQ(Describe(outcome.error()), "Type mismatch (13)");
    EXPECT_EQ(t.Column(2), (Cells{"10", "abc", "9"}));
}

TEST(SortListView, DatesSortAsTimesAndComeBackInGeneralForm) {
    Table t = OneColumn({"2004/05/01", "1999-12-31 23:59:58", "2004-05-01 08:00", "1999-01-02"});
    ListSortState state;
    EXPECT_TRUE(SortListView(t, 2, SortKind::Date, SortOrder::Ascending, state).ok());
    EXPECT_EQ(t.Column(2),
              (Cells{"1999-01-02", "1999-12-31 23:59:58", "2004-05-01", "2004-05-01 08:00:00"}));
    Table bad = OneColumn({"2004-02-30", "1999-01-02"});
    EXPECT_FALSE(SortListView(bad, 2, SortKind::Date, SortOrder::Ascending, state).ok());
    EXPECT_EQ(bad.Column(2), (Cells{"2004-02-30", "1999-01-02"}));
}

// Albums of ten tracks and more: the number before "/" orders them, in the
// load's order and on a click of the Track column alike; their texts stay.
TEST(SortListView, TracksSortByTheirNumber) {
    const Cells tracks = {"10/12", "2/12", "1/12", "", "11/12", "02/12", "A", " 3", "9"};
    const Cells sorted = {"", "1/12", "02/12", "2/12", " 3", "9", "10/12", "11/12", "A"};
    std::vector<SongRow> rows;
    for (const std::string& track : tracks) rows.push_back({"t", "Band", "LP", "", "p", track});
    std::vector<SongRow> clicked = rows;
    SongRowTable table(clicked);
    ListSortState state;
    ASSERT_TRUE(SortListView(table, kTrackColumn, SortKind::Text, SortOrder::Ascending, state));
    OrderSongRows(rows);
    for (const auto* list : {&rows, &clicked}) {
        Cells got;
        for (const SongRow& row : *list) got.push_back(row.Track);
        EXPECT_EQ(got, sorted);
    }
}

// The columns of what the iPod knew sort by value, whatever kind of sort is
// asked, with the songs it does not know first; their cells show the values.
TEST(SortListView, ValueColumnsSortByValueUnknownFirst) {
    struct Song {
        const char* title;
        bool known;
        int rating;
        std::uint32_t plays;
        std::int64_t added;
        SongKind kind;
    };
    const Song songs[] = {
        {"a", true, 3, 120, 1200000000, SongKind::Aac},
        {"b", false, 3, 500, 1300000000, SongKind::Unknown},  // values not to be believed
        {"c", true, 5, 9, -86400 * 400, SongKind::Mp3},       // added before 1970 by a wrong clock
        {"d", true, 0, 10, 1100000000, SongKind::AppleLossless},
    };
    std::vector<SongRow> rows;
    for (const Song& s : songs) {
        SongRow row{s.title, "Band", "LP", "", "p", "1"};
        row.Kind = s.kind;
        row.Stats =
            IpodStats{.Known = s.known, .Rating = s.rating, .Plays = s.plays, .DateAdded = s.added};
        rows.push_back(row);
    }
    struct Case {
        int column;
        SortKind kind;
        const char* order;
    };
    for (const Case& c :
         {Case{kRatingColumn, SortKind::Text, "bdac"}, Case{kPlaysColumn, SortKind::Number, "bcda"},
          Case{kDateAddedColumn, SortKind::Date, "bcda"},
          Case{kKindColumn, SortKind::Text, "badc"}}) {
        std::vector<SongRow> sorted = rows;
        SongRowTable table(sorted);
        ListSortState state;
        ASSERT_TRUE(SortListView(table, c.column, c.kind, SortOrder::Ascending, state));
        std::string order;
        for (const SongRow& r : sorted) order += r.Title;
        EXPECT_EQ(order, c.order) << c.column;
    }
    EXPECT_EQ(ValueCellText(rows[0], kRatingColumn), "\u2605\u2605\u2605\u2606\u2606");
    EXPECT_EQ(ValueCellText(rows[0], kPlaysColumn), "120");
    EXPECT_EQ(ValueCellText(rows[3], kRatingColumn), "");
    EXPECT_EQ(ValueCellText(rows[1], kDateAddedColumn), "");
    EXPECT_EQ(ValueCellText(rows[3], kKindColumn), "Apple Lossless");
}

// Words order as people of the language expect, through the collation of the
// locale: the root one where the locale names no language.
TEST(Collation, OrdersAsTheLanguageDoesAndIgnoresCase) {
    struct Case {
        const char* locale;
        Cells in, out;
    } cases[] = {
        {"",
         {"Zeta",
          "\xC3\x9C"
          "ber",
          "Tidewater", "\xC3\x98resund", "apple", "Apple", "\xCE\x91\xCE\xB8"},
         {"apple", "Apple", "\xC3\x98resund", "Tidewater",
          "\xC3\x9C"
          "ber",
          "Zeta", "\xCE\x91\xCE\xB8"}},
        // Swedish puts its letters after Z.
        {"sv", {"\xC3\x96land", "Zeta", "Oslo"}, {"Oslo", "Zeta", "\xC3\x96land"}},
    };
    for (const Case& c : cases) {
        Collation collation(c.locale);
        Cells got = c.in;
        std::stable_sort(got.begin(), got.end(), [&](const std::string& a, const std::string& b) {
            return collation.Key(a) < collation.Key(b);
        });
        EXPECT_EQ(got, c.out) << c.locale;
    }
    Collation root("");
    EXPECT_EQ(root.Key("Intro"), root.Key("INTRO"));
    EXPECT_NE(root.Key("Uber"), root.Key("\xC3\x9C"
                                         "ber"));
    EXPECT_EQ(SearchFold("\xC3\x9C"
                         "BER Caf\xC3\xA9"),
              "uber cafe");
}

// The list's order is that of five stable text sorts (Album, Track, Artist,
// Album, Artist); the load gets there in one. Few distinct texts in mixed case
// make many ties, where the two could part.
TEST(OrderSongRows, GivesTheOrderOfTheFiveSorts) {
    std::mt19937 rng(7);
    const char* texts[] = {"", "a", "A", "b", "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "10", "9"};
    auto pick = [&] { return std::string(texts[rng() % std::size(texts)]); };
    for (int round = 0; round < 50; ++round) {
        std::vector<SongRow> rows;
        for (int i = 0; i < 60; ++i)
            rows.push_back({"t" + std::to_string(i), pick(), pick(), pick(), "p", pick()});
        std::vector<SongRow> fiveSorts = rows;
        SongRowTable table(fiveSorts);
        ListSortState state;
        for (int column : {3, 6, 2, 3, 2})
            ASSERT_TRUE(
                SortListView(table, column, SortKind::Text, SortOrder::Ascending, state).ok());
        OrderSongRows(rows);
        ASSERT_EQ(rows, fiveSorts) << "round " << round;
    }
}

// Reordering moves rows in place, cycle by cycle: every kind of cycle (fixed
// points, swaps, long ones) must land each old row where the order puts it.
TEST(SongRowTable, ReorderPutsOldRowOrderIAtPositionI) {
    std::mt19937 rng(11);
    for (std::size_t n : {0u, 1u, 2u, 7u, 200u}) {
        std::vector<SongRow> before;
        for (std::size_t i = 0; i < n; ++i)
            before.push_back({"title " + std::to_string(i) + std::string(20, 'x'), "a", "b", "g",
                              "p" + std::to_string(i), std::to_string(i)});
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<SongRow> rows = before;
        SongRowTable(rows).Reorder(order);
        ASSERT_EQ(rows.size(), n);
        for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(rows[k], before[order[k]]) << n << " " << k;
    }
}

}  // namespace
}  // namespace tavrin
