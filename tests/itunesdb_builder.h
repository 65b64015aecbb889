#pragma once

// Assembles iPod databases (iTunesDB) record by record, little-endian, laid out
// as iTunes writes them: mhbd > mhsd > mhlt > mhit > mhod, mhsd > mhlp > mhyp >
// mhod, mhip.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if __has_include(<zlib.h>)
#include <zlib.h>
#endif

namespace tavrin::test::itdb {

using Bytes = std::vector<std::uint8_t>;

inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Join(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A record of `headerLength` bytes with the given header words, then its
// children; the third word is the total length, or for a list the count.
// Words that do not fit in the header are left out, as an older writer would.
inline Bytes Record(std::string_view kind, std::uint32_t headerLength,
                    std::vector<std::pair<std::size_t, std::uint32_t>> words,
                    const Bytes& children = {}, bool list = false, std::uint32_t count = 0) {
    Bytes b(kind.begin(), kind.end());
    b.resize(headerLength);
    Put32(b, 4, headerLength);
    Put32(b, 8, list ? count : headerLength + static_cast<std::uint32_t>(children.size()));
    for (auto [at, v] : words)
        if (at + 4 <= headerLength) Put32(b, at, v);  // a shorter header lacks the field
    b.insert(b.end(), children.begin(), children.end());
    return b;
}

// A string mhod; UTF-16LE from UTF-8 text (BMP and supplementary), or the
// bytes as they are when utf8 is set (encoding word 2).
inline Bytes StringMhod(std::uint32_t type, std::string_view text, bool utf8 = false) {
    Bytes s;
    if (utf8) {
        s.assign(text.begin(), text.end());
    } else {
        for (std::size_t i = 0; i < text.size();) {
            auto c = static_cast<unsigned char>(text[i]);
            char32_t cp = c;
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            if (extra) cp = c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) cp = cp << 6 | (text[i + k] & 0x3F);
            i += 1 + extra;
            auto unit = [&s](char32_t u) {
                s.push_back(static_cast<std::uint8_t>(u & 0xFF));
                s.push_back(static_cast<std::uint8_t>(u >> 8));
            };
            if (cp >= 0x10000) {
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit(cp);
            }
        }
    }
    Bytes body(16);
    Put32(body, 0, utf8 ? 2 : 1);
    Put32(body, 4, static_cast<std::uint32_t>(s.size()));
    body.insert(body.end(), s.begin(), s.end());
    return Record("mhod", 24, {{12, type}}, body);
}

// An mhod that is not a string (the playlist item's position, type 100).
inline Bytes PositionMhod(std::uint32_t position) {
    Bytes body(20);
    Put32(body, 0, position);
    return Record("mhod", 24, {{12, 100}}, body);
}

struct Track {
    std::uint32_t id = 1;
    std::vector<std::pair<std::uint32_t, std::string>> strings;
    std::uint32_t lengthMs = 0, number = 0, count = 0, year = 0, bitrate = 0, sampleRate = 0;
    std::uint32_t headerLength = 0x9C;
    // Further header words by their offset (ratings, counts, dates, kinds).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words = {};
};

inline Bytes Mhit(const Track& t, const Bytes& extra = {}) {
    std::vector<Bytes> mhods;
    for (const auto& [type, text] : t.strings) mhods.push_back(StringMhod(type, text));
    mhods.push_back(extra);
    std::vector<std::pair<std::size_t, std::uint32_t>> words = {
        {12, static_cast<std::uint32_t>(t.strings.size())},
        {16, t.id},
        {40, t.lengthMs},
        {44, t.number},
        {48, t.count},
        {52, t.year},
        {56, t.bitrate},
        {60, t.sampleRate << 16}};
    words.insert(words.end(), t.words.begin(), t.words.end());
    return Record("mhit", t.headerLength, words, Join(mhods));
}

inline Bytes Mhip(std::uint32_t trackId, std::uint32_t position) {
    return Record("mhip", 0x4C, {{12, 1}, {24, trackId}}, PositionMhod(position));
}

inline Bytes Mhyp(std::string_view name, bool master, const std::vector<std::uint32_t>& ids) {
    std::vector<Bytes> children{StringMhod(1, name)};
    for (std::size_t i = 0; i < ids.size(); ++i)
        children.push_back(Mhip(ids[i], static_cast<std::uint32_t>(i)));
    Bytes b = Record("mhyp", 0x6C, {{12, 1}, {16, static_cast<std::uint32_t>(ids.size())}},
                     Join(children));
    b[20] = master ? 1 : 0;
    return b;
}

inline Bytes Mhsd(std::uint32_t type, const Bytes& children) {
    return Record("mhsd", 0x60, {{12, type}}, children);
}

inline Bytes TrackSet(const std::vector<Bytes>& mhits) {
    return Mhsd(1,
                Join({Record("mhlt", 0x5C, {}, {}, true, static_cast<std::uint32_t>(mhits.size())),
                      Join(mhits)}));
}

inline Bytes PlaylistSet(const std::vector<Bytes>& mhyps, std::uint32_t type = 2) {
    return Mhsd(type,
                Join({Record("mhlp", 0x5C, {}, {}, true, static_cast<std::uint32_t>(mhyps.size())),
                      Join(mhyps)}));
}

inline Bytes Database(const std::vector<Bytes>& sets, std::uint32_t headerLength = 0xBC) {
    return Record("mhbd", headerLength,
                  {{12, 1}, {16, 0x19}, {20, static_cast<std::uint32_t>(sets.size())}}, Join(sets));
}

// An On-The-Go playlist file: "mhpo", its header's and each entry's length,
// the count, then each index into the track list padded to an entry's length.
inline Bytes OnTheGo(const std::vector<std::uint32_t>& indexes, std::uint32_t headerLength = 0x14,
                     std::uint32_t entryLength = 4) {
    Bytes b = Record("mhpo", headerLength,
                     {{8, entryLength}, {12, static_cast<std::uint32_t>(indexes.size())}});
    for (std::uint32_t index : indexes) {
        std::size_t at = b.size();
        b.resize(at + entryLength);
        Put32(b, at, index);
    }
    return b;
}

#if __has_include(<zlib.h>)
// The database as an iTunesCDB holds it: the mhbd header as it is, the data
// sets after it as one zlib stream, and the header's length that of the whole.
inline Bytes Compressed(const Bytes& plain, int level = Z_DEFAULT_COMPRESSION) {
    std::uint32_t header =
        static_cast<std::uint32_t>(plain[4]) | static_cast<std::uint32_t>(plain[5]) << 8 |
        static_cast<std::uint32_t>(plain[6]) << 16 | static_cast<std::uint32_t>(plain[7]) << 24;
    Bytes cdb(plain.begin(), plain.begin() + header);
    uLongf packedLength = compressBound(static_cast<uLong>(plain.size() - header));
    cdb.resize(header + packedLength);
    if (compress2(cdb.data() + header, &packedLength, plain.data() + header,
                  static_cast<uLong>(plain.size() - header), level) != Z_OK)
        return {};
    cdb.resize(header + packedLength);
    Put32(cdb, 8, static_cast<std::uint32_t>(cdb.size()));
    return cdb;
}
#endif

}  // namespace tavrin::test::itdb
