#include "app/song_list_model.h"

#include <QBrush>
#include <QFont>
#include <QPalette>
#include <algorithm>
#include <unordered_map>

#include "library/song_filter.h"

namespace tavrin {

int SongListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kAllColumns;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const SongRow& row = rows_[static_cast<std::size_t>(index.row())];
    // A song the iPod's database lists whose file is gone: shown, so that
    // nobody loses it unknowingly, but set apart.
    if (row.Missing) {
        if (role == Qt::ForegroundRole) return QPalette().brush(QPalette::Disabled, QPalette::Text);
        if (role == Qt::FontRole) {
            QFont font;
            font.setItalic(true);
            return font;
        }
        if (role == Qt::ToolTipRole)
            return tr("The iPod's database lists this song, but its file is not on the iPod.");
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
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

void SongListModel::Patch(const RowPatch& patch) {
    if (patch.Empty()) return;
    std::unordered_map<std::string, std::size_t> at;
    auto index = [&] {
        at.clear();
        at.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) at.emplace(rows_[i].Path, i);
    };
    index();
    // One notice for the span of the changed rows: a view repaints only what
    // it shows of it.
    std::size_t first = rows_.size(), last = 0;
    for (const SongRow& row : patch.changed) {
        const auto found = at.find(row.Path);
        if (found == at.end()) continue;
        rows_[found->second] = row;
        first = std::min(first, found->second);
        last = std::max(last, found->second);
    }
    if (first <= last)
        emit dataChanged(this->index(static_cast<int>(first), 0),
                         this->index(static_cast<int>(last), kAllColumns - 1));
    std::vector<std::size_t> gone;
    for (const std::string& path : patch.removed) {
        const auto found = at.find(path);
        if (found != at.end()) gone.push_back(found->second);
    }
    // From the last, a run of neighbours at a time.
    std::sort(gone.begin(), gone.end(), std::greater<>());
    for (std::size_t i = 0; i < gone.size();) {
        std::size_t j = i + 1;
        while (j < gone.size() && gone[j] + 1 == gone[j - 1]) ++j;
        const std::size_t low = gone[j - 1], high = gone[i];
        beginRemoveRows({}, static_cast<int>(low), static_cast<int>(high));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(low),
                    rows_.begin() + static_cast<std::ptrdiff_t>(high) + 1);
        endRemoveRows();
        i = j;
    }
    if (!patch.added.empty()) {
        const int at = static_cast<int>(rows_.size());
        beginInsertRows({}, at, at + static_cast<int>(patch.added.size()) - 1);
        rows_.insert(rows_.end(), patch.added.begin(), patch.added.end());
        endInsertRows();
    }
    if (patch.order.empty()) return;
    index();
    std::vector<std::size_t> order;
    order.reserve(rows_.size());
    std::vector<bool> placed(rows_.size(), false);
    for (const std::string& path : patch.order) {
        const auto found = at.find(path);
        if (found == at.end() || placed[found->second]) continue;
        placed[found->second] = true;
        order.push_back(found->second);
    }
    // Rows the order does not name keep their turn after the rest.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!placed[i]) order.push_back(i);
    emit layoutAboutToBeChanged();
    Reorder(order);
    emit layoutChanged();
}

void SongListModel::Reorder(const std::vector<std::size_t>& order) {
    SongRowTable(rows_).Reorder(order);
    std::vector<int> newRow(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) newRow[order[i]] = static_cast<int>(i);
    const QModelIndexList old = persistentIndexList();
    QModelIndexList moved;
    for (const QModelIndex& i : old)
        moved << index(newRow[static_cast<std::size_t>(i.row())], i.column());
    changePersistentIndexList(old, moved);
}

Status SongListModel::Sort(int column, SortKind kind, SortOrder order) {
    // The model's own rows as a sortable table; the selection follows its rows.
    class Table : public SongRowTable {
      public:
        Table(SongListModel& model) : SongRowTable(model.rows_), model_(model) {}
        void Reorder(const std::vector<std::size_t>& order) override { model_.Reorder(order); }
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
    connect(&songs, &QAbstractItemModel::dataChanged, this, stale);
    connect(&songs, &QAbstractItemModel::rowsInserted, this, stale);
    connect(&songs, &QAbstractItemModel::rowsRemoved, this, stale);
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
