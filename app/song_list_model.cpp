#include "app/song_list_model.h"

namespace tavrin {

int SongListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kSongColumns;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const SongRow& row = rows_[static_cast<std::size_t>(index.row())];
    return QString::fromStdString(*SongCell(row, index.column() + 1));
}

QVariant SongListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kSongColumns) {
        return {};
    }
    return QString::fromLatin1(kSongColumnTable[section].name);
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

}  // namespace tavrin
