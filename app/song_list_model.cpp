#include "app/song_list_model.h"

#include "library/song_filter.h"

namespace tavrin {

int SongListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kAllColumns;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const SongRow& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column() + 1;
    if (column > kSongColumns) return QString::fromStdString(ValueCellText(row, column));
    return QString::fromStdString(*SongCell(row, column));
}

QVariant SongListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kAllColumns) {
        return {};
    }
    return QString::fromLatin1(section < kSongColumns ? kSongColumnTable[section].name
                                                      : kValueColumnNames[section - kSongColumns]);
}

Qt::ItemFlags SongListModel::flags(const QModelIndex& index) const {
    // Rows are never edited in place.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void SongListModel::SetRows(std::vector<SongRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

Status SongListModel::Sort(int column, SortKind kind, SortOrder order) {
    // The model's own rows as a sortable table; the selection follows its rows.
    class Table : public SongRowTable {
      public:
        Table(SongListModel& model) : SongRowTable(model.rows_), model_(model) {}
        void Reorder(const std::vector<std::size_t>& order) override {
            SongRowTable::Reorder(order);
            std::vector<int> newRow(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) newRow[order[i]] = static_cast<int>(i);
            const QModelIndexList old = model_.persistentIndexList();
            QModelIndexList moved;
            for (const QModelIndex& i : old) {
                moved << model_.index(newRow[static_cast<std::size_t>(i.row())], i.column());
            }
            model_.changePersistentIndexList(old, moved);
        }
        void SetVisible(bool visible) override { emit model_.VisibilityRequested(visible); }

      private:
        SongListModel& model_;
    };
    Table table(*this);
    emit layoutAboutToBeChanged();
    Status outcome = SortListView(table, column, kind, order, sortState_);
    emit layoutChanged();
    return outcome;
}

SongFilterModel::SongFilterModel(SongListModel& songs, QObject* parent)
    : QSortFilterProxyModel(parent), songs_(songs) {
    // The folded texts follow the rows' order. The proxy filters the rows
    // again as soon as a sort or a new list is told, and slots run in the
    // order they were connected: these come before the proxy's own, which
    // setSourceModel connects, so it never filters with the old order's texts.
    auto stale = [this] { folded_.clear(); };
    connect(&songs, &QAbstractItemModel::modelAboutToBeReset, this, stale);
    connect(&songs, &QAbstractItemModel::modelReset, this, stale);
    connect(&songs, &QAbstractItemModel::layoutAboutToBeChanged, this, stale);
    connect(&songs, &QAbstractItemModel::layoutChanged, this, stale);
    setSourceModel(&songs);
    // A sort reorders the rows themselves; the filter keeps their order.
    setDynamicSortFilter(false);
}

void SongFilterModel::SetFilterText(const QString& text) {
    std::string needle = FoldSongFilter(text.toStdString());
    if (needle == needle_) return;
    needle_ = std::move(needle);
    invalidateRowsFilter();
}

int SongFilterModel::SourceRow(int row) const {
    return mapToSource(index(row, 0)).row();
}

int SongFilterModel::RowOf(int sourceRow) const {
    return mapFromSource(songs_.index(sourceRow, 0)).row();
}

bool SongFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (needle_.empty()) return true;
    const std::vector<SongRow>& rows = songs_.Rows();
    if (folded_.size() != rows.size()) {
        folded_.clear();
        folded_.reserve(rows.size());
        for (const SongRow& r : rows) folded_.push_back(SongSearchText(r));
    }
    const auto row = static_cast<std::size_t>(sourceRow);
    return row < folded_.size() && SearchTextHolds(folded_[row], needle_);
}

}  // namespace tavrin
