#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <string>
#include <vector>

#include "ipod/list_sort.h"
#include "ipod/song_rows.h"
#include "library/live_list.h"

namespace tavrin {

// The song list's rows, in display order. Sorting reorders the rows themselves,
// so successive stable sorts build on each other as the load's five sorts need.
class SongListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetRows(std::vector<SongRow> rows);
    const std::vector<SongRow>& Rows() const { return rows_; }
    // Changes the rows in place, each known by its path: the selection and the
    // current row follow the rows that stay.
    void Patch(const RowPatch& patch);

    // Sorts by a 1-based column (see SortListView).
    Status Sort(int column, SortKind kind, SortOrder order);

  signals:
    // Number and date sorts rewrite cells; the list is hidden meanwhile.
    void VisibilityRequested(bool visible);

  private:
    // Puts old row order[i] at position i, the persistent indexes with them.
    void Reorder(const std::vector<std::size_t>& order);

    std::vector<SongRow> rows_;
    ListSortState sortState_;
};

// The rows whose title, artist, album or genre hold a text, ignoring case and
// accents, as tavrin-cli's --filter finds them (library/song_filter.h); every
// row while the text is empty.
class SongFilterModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit SongFilterModel(SongListModel& songs, QObject* parent = nullptr);

    void SetFilterText(const QString& text);
    // Filters again after rows changed in place, which a proxy that does not
    // filter dynamically leaves as they were.
    void Refilter() {
        if (Filtering()) invalidateRowsFilter();
    }
    bool Filtering() const { return !needle_.empty(); }
    // The source row of a row of this model, and back; -1 for none.
    int SourceRow(int row) const;
    int RowOf(int sourceRow) const;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    const SongListModel& songs_;
    std::string needle_;
    // The search text of each source row (SongSearchText), made at the first
    // filter after the rows or their order changed.
    mutable std::vector<std::string> folded_;
};

}  // namespace tavrin
