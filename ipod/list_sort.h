#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ipod/errors.h"

namespace tavrin {

// How a column's texts order: as words of the user's language, or as track
// numbers, which "2/12" before "10/12" need; or, for a column of values that
// are not texts, by the keys the table gives (SortableTable::ValueKey).
enum class CellOrder { Text, TrackNumber, Value };

// A key of a cell's text that orders, byte by byte (std::string's <), as the
// column's cells order; texts equal but for case give equal keys.
std::string SortKeyOf(std::string_view text, CellOrder order = CellOrder::Text);

// A list of text rows that can be sorted in place: the song list's model and
// the library load both offer their rows through this.
class SortableTable {
  public:
    virtual ~SortableTable() = default;
    virtual std::size_t RowCount() const = 0;
    // Cell of a 1-based column; column 1 (and anything below) is the row text.
    // nullptr when the table has no such column.
    virtual std::string* Cell(std::size_t row, int column) = 0;
    // How the cells of a 1-based column order.
    virtual CellOrder OrderOf(int /*column*/) const { return CellOrder::Text; }
    // For a column that orders by Value: a key of a row's value that orders
    // byte by byte as the values do.
    virtual std::string ValueKey(std::size_t /*row*/, int /*column*/) const { return {}; }
    // Puts old row order[i] at position i; order is a permutation of the rows.
    virtual void Reorder(const std::vector<std::size_t>& order) = 0;
    // Hidden while number and date cells are rewritten; a table on screen
    // shows its rows again when this turns true.
    virtual void SetVisible(bool) {}
};

// Values as the list control numbers them.
enum class SortKind : int { Text = 0, Number = 1, Date = 2 };
enum class SortOrder : int { KeepLast = 0, Ascending = 3, Descending = 4 };

// What the table remembers of its last sort.
struct ListSortState {
    bool descending = false;
    int key = 0;  // 0-based: 0 is the row text
    bool sorted = false;
};

// Sorts by a 1-based column as text (case-insensitive, in the user's language's
// order; track numbers by their number), number or date, in the
// given order; KeepLast (or any other value) keeps the direction last used. Equal keys keep
// their order. A kind other than the three changes nothing and succeeds. A cell
// that is not a number (or a date) fails the sort and leaves every row as it was.
// A column of values sorts by its values whatever the kind.
Status SortListView(SortableTable& table, int column, SortKind kind, SortOrder order,
                    ListSortState& state);

// Sorts by the text of a 0-based key column and records the sort in state.
void ApplyListSort(SortableTable& table, SortOrder order, int key, ListSortState& state);

}  // namespace tavrin
