#pragma once

// Artwork databases (ArtworkDB, Photo Database) built byte by byte, little-endian,
// for the artwork reader's tests, its fuzzer's seeds and the benchmarks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/byte_builder.h"

namespace tavrin::test {

inline Bytes Le16(unsigned v) {
    return B({int(v & 255), int(v >> 8 & 255)});
}
inline Bytes Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
inline Bytes Le64(std::uint64_t v) {
    return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32));
}

// A record: its kind, header length, third word (the length with children, or
// for a list the number of children), the header's other fields from byte 12
// (zero-filled to the header's length), then its children.
inline Bytes Record(std::string_view kind, std::size_t header, const Bytes& fields,
                    const Bytes& children, std::optional<std::uint32_t> third = std::nullopt) {
    Bytes head = test::Str(kind) + Le32(static_cast<std::uint32_t>(header)) +
                 Le32(third ? *third : static_cast<std::uint32_t>(header + children.size())) +
                 fields;
    head.resize(header, 0);
    return head + children;
}

inline Bytes FileNameMhod(std::string_view name) {
    Bytes text;
    for (char c : name) text = text + Le16(static_cast<unsigned char>(c));
    // Its header ends at 24; the length and encoding follow it, then the text.
    Bytes body = Le32(static_cast<std::uint32_t>(text.size())) + B({2, 0, 0, 0}) + Le32(0) + text;
    return Record("mhod", 24, Le16(3), body);
}

struct ThumbSpec {
    std::uint32_t format = 1031;
    std::uint32_t offset = 0, size = 0;
    int width = 0, height = 0, hpad = 0, vpad = 0;
    std::string name;
    std::uint32_t mhniTotal = 0;  // when set, the mhni's claimed length
};

inline Bytes ThumbContainer(const ThumbSpec& t) {
    Bytes fields =
        Le32(1) + Le32(t.format) + Le32(t.offset) + Le32(t.size) +
        Le16(static_cast<std::uint16_t>(t.vpad)) + Le16(static_cast<std::uint16_t>(t.hpad)) +
        Le16(static_cast<std::uint16_t>(t.height)) + Le16(static_cast<std::uint16_t>(t.width));
    Bytes name = FileNameMhod(t.name);
    Bytes mhni =
        Record("mhni", 76, fields, name, t.mhniTotal ? std::optional(t.mhniTotal) : std::nullopt);
    return Record("mhod", 24, Le16(2), mhni);
}

inline Bytes Picture(std::uint32_t id, std::uint64_t dbId, const std::vector<ThumbSpec>& thumbs,
                     std::optional<std::uint32_t> total = std::nullopt) {
    Bytes children;
    for (const ThumbSpec& t : thumbs) children = children + ThumbContainer(t);
    return Record("mhii", 152,
                  Le32(static_cast<std::uint32_t>(thumbs.size())) + Le32(id) + Le64(dbId), children,
                  total);
}

inline Bytes ArtworkDbOf(const std::vector<Bytes>& pictures,
                         const std::vector<std::pair<std::uint32_t, std::uint32_t>>& files = {}) {
    Bytes items;  // appended in place: a benchmark's database holds 20,000 pictures
    for (const Bytes& p : pictures) items.insert(items.end(), p.begin(), p.end());
    Bytes mhli = Record("mhli", 92, {}, items, static_cast<std::uint32_t>(pictures.size()));
    Bytes mhifs;
    for (auto [format, size] : files)
        mhifs = mhifs + Record("mhif", 124, Le32(0) + Le32(format) + Le32(size), {});
    Bytes mhlf = Record("mhlf", 92, {}, mhifs, static_cast<std::uint32_t>(files.size()));
    Bytes lists = Record("mhsd", 96, Le16(1), mhli) + Record("mhsd", 96, Le16(3), mhlf);
    return Record("mhfd", 132, Le32(0) + Le32(2) + Le32(2), lists);
}

}  // namespace tavrin::test
