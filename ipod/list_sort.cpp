/*
 * Sorts the rows of a SortableTable by one column and records that sort in a ListSortState.
 * SortListView is the entry point. Text columns, and columns the table orders by value, go
 * straight to a stable index sort. Number and date columns are first parsed in full, then sorted
 * and written back in one normalized form. Sort keys are built once per row, either by the table
 * itself or by SortKeyOf from the user's collation, and are compared as plain byte strings, and
 * rows move only through SortableTable::Reorder with the permutation the sort chose.
 */
#include "ipod/list_sort.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>

#include "base/collation.h"
#include "base/text.h"

namespace tavrin {

namespace {

// Accepts surrounding blanks and one leading '+', then needs from_chars to take every remaining
// character: " +7 " gives 7, while "7x", "" and non-finite values such as "inf" give nothing.
std::optional<double> ParseNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Keeps up to 15 significant digits, so 2.50 is written "2.5" and 1e20 becomes "1e+20".
std::string GeneralNumber(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

struct DateTime {
    int year, month, day, hour = 0, minute = 0, second = 0;
};

// Takes year, month and day joined by one repeated separator ('-', '/' or blank), optionally
// followed after ' ' or 'T' by HH:MM or HH:MM:SS that must end the text; each field is
// range-checked and 29 February is kept only in leap years, so "2000-02-29" passes and
// "1900-02-29" does not.
std::optional<DateTime> ParseDate(std::string_view s) {
    DateTime d{};
    int n = 0;
    char sep1 = 0, sep2 = 0;
    std::string text(s);
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d%n", &d.year, &sep1, &d.month, &sep2, &d.day, &n) !=
            5 ||
        sep1 != sep2 || (sep1 != '-' && sep1 != '/' && sep1 != ' ')) {
        return std::nullopt;
    }
    std::string_view rest = s.substr(static_cast<std::size_t>(n));
    if (!rest.empty()) {
        if (rest[0] != ' ' && rest[0] != 'T') return std::nullopt;
        std::string time(rest.substr(1));
        int m = 0;
        // %n is met after the minutes and again after the seconds, so m ends at the last field
        // read, and comparing it to the length rejects any trailing text.
        int fields =
            std::sscanf(time.c_str(), "%2d:%2d%n:%2d%n", &d.hour, &d.minute, &m, &d.second, &m);
        if (fields < 2 || static_cast<std::size_t>(m) != time.size()) return std::nullopt;
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool ok = d.year >= 100 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
              d.day <= kDays[d.month - 1] && d.hour < 24 && d.minute < 60 && d.second < 60 &&
              d.hour >= 0 && d.minute >= 0 && d.second >= 0;
    if (d.month == 2 && d.day == 29) {
        ok = ok && d.year % 4 == 0 && (d.year % 100 != 0 || d.year % 400 == 0);
    }
    if (!ok) return std::nullopt;
    return d;
}

// The sortable form is fixed width with the largest field first; the shown form drops a midnight
// time and always uses '-', so "2024/01/05" comes back as "2024-01-05".
std::string FormatDate(const DateTime& d, bool sortable) {
    char buf[40];
    if (sortable) {
        std::snprintf(buf, sizeof buf, "%04d %02d %02d %02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
    } else if (d.hour == 0 && d.minute == 0 && d.second == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day,
                      d.hour, d.minute, d.second);
    }
    return buf;
}

}  // namespace

std::string SortKeyOf(std::string_view text, CellOrder order) {
    const Collation& collation = Collation::User();
    if (order == CellOrder::Text) return collation.Key(text);
    // The number before any "/" first, then the text for what it leaves
    // equal; no text before any number, and texts that start with none after.
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Empty text gets an empty key, which sorts ahead of every other key.
    if (text.empty()) return {};
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // Texts that start with no digit get "\x02", which puts them after every number key, since
    // those start with "\x01".
    if (digits == 0) return "\x02" + collation.Key(text);
    std::string_view number = rest.substr(0, digits);
    while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
    // A longer number is a larger one: its length leads, then its digits.
    std::string key = "\x01";
    key += static_cast<char>(std::min<std::size_t>(number.size(), 0x7F));
    key += number;
    key += '\0';
    return key + collation.Key(text);
}

namespace {

// Sorts stably by less (on original row indexes) in the direction the order
// asks for, records the sort, and returns the order used: old row perm[i] is
// now row i.
template <typename Less>
std::vector<std::size_t> SortRowsBy(SortableTable& table, SortOrder order, int key,
                                    ListSortState& state, Less less) {
    // Any other order keeps the direction of the previous sort.
    if (order == SortOrder::Ascending) state.descending = false;
    if (order == SortOrder::Descending) state.descending = true;
    state.key = key;
    state.sorted = true;
    std::vector<std::size_t> perm(table.RowCount());
    std::iota(perm.begin(), perm.end(), 0);
    // Descending swaps the arguments instead of reversing the result, so rows with equal keys keep
    // their old relative order in both directions.
    std::stable_sort(perm.begin(), perm.end(), [&](std::size_t a, std::size_t b) {
        return state.descending ? less(b, a) : less(a, b);
    });
    table.Reorder(perm);
    return perm;
}

std::vector<std::size_t> SortRows(SortableTable& table, SortOrder order, int key,
                                  ListSortState& state) {
    std::vector<std::string> keys(table.RowCount());
    const CellOrder cellOrder = table.OrderOf(key + 1);
    // A row whose cell is missing keeps an empty key.
    for (std::size_t r = 0; r < keys.size(); ++r) {
        if (cellOrder == CellOrder::Value)
            keys[r] = table.ValueKey(r, key + 1);
        else if (const std::string* cell = table.Cell(r, key + 1))
            keys[r] = SortKeyOf(*cell, cellOrder);
    }
    return SortRowsBy(table, order, key, state,
                      [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
}

}  // namespace

// Sorts by column key + 1 and discards the permutation.
void ApplyListSort(SortableTable& table, SortOrder order, int key, ListSortState& state) {
    SortRows(table, order, key, state);
}

Status SortListView(SortableTable& table, int column, SortKind kind, SortOrder order,
                    ListSortState& state) {
    // Any other kind leaves both the table and the state unchanged.
    if (kind != SortKind::Text && kind != SortKind::Number && kind != SortKind::Date) return Ok();
    // column is 1-based; a value of 0 or less is taken as the first column.
    const int key = std::max(column, 1) - 1;
    const std::size_t n = table.RowCount();
    const bool values = table.OrderOf(key + 1) == CellOrder::Value;
    // Only the first row is checked for the column.
    if (n > 0 && !values && table.Cell(0, key + 1) == nullptr)
        return Error{IpodError::SortNoSuchColumn};
    if (kind == SortKind::Text || values) {
        ApplyListSort(table, order, key, state);
        return Ok();
    }

    // Every cell is checked before any is rewritten, so a failure leaves the list as it was.
    std::vector<std::optional<double>> numbers;
    std::vector<DateTime> dates;
    for (std::size_t r = 0; r < n; ++r) {
        const std::string& cell = *table.Cell(r, key + 1);
        if (kind == SortKind::Number) {
            if (cell.empty()) {
                // Empty cells sort as 0 and are written back empty, just as zeros are.
                numbers.emplace_back();
                continue;
            }
            std::optional<double> v = ParseNumber(cell);
            if (!v) return Error{IpodError::SortTypeMismatch};
            numbers.push_back(v);
        } else {
            std::optional<DateTime> d = ParseDate(cell);
            if (!d) return Error{IpodError::SortTypeMismatch};
            dates.push_back(*d);
        }
    }

    table.SetVisible(false);
    if (kind == SortKind::Number) {
        // Ordered by value: the same order as text zero-filled to a common
        // width gives for plain numbers, and the right one for numbers written
        // with signs, blanks or leading zeros.
        auto value = [&](std::size_t i) { return numbers[i].value_or(0.0); };
        std::vector<std::size_t> perm =
            SortRowsBy(table, order, key, state,
                       [&](std::size_t a, std::size_t b) { return value(a) < value(b); });
        for (std::size_t r = 0; r < n; ++r) {
            const std::optional<double>& v = numbers[perm[r]];
            *table.Cell(r, key + 1) = !v || *v == 0 ? std::string() : GeneralNumber(*v);
        }
    } else {
        // Cells are rewritten in the sortable form so SortRows can order them by their text;
        // dates[perm[r]] then puts each row's own date back in its shown form.
        for (std::size_t r = 0; r < n; ++r) *table.Cell(r, key + 1) = FormatDate(dates[r], true);
        std::vector<std::size_t> perm = SortRows(table, order, key, state);
        for (std::size_t r = 0; r < n; ++r)
            *table.Cell(r, key + 1) = FormatDate(dates[perm[r]], false);
    }
    table.SetVisible(true);
    return Ok();
}

}  // namespace tavrin
