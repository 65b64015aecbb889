#include "ipod/artwork_db.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "base/text.h"
#include "base/utf8_path.h"
#include "ipod/discovery.h"

namespace tavrin {

namespace {

// A full iPod's ArtworkDB is tens of megabytes at most; far beyond is not one.
constexpr std::int64_t kLargestArtworkDb = 256LL * 1024 * 1024;

// Where the fields the reader needs end in each record's header.
constexpr std::size_t kMhfdHeader = 24;  // its number of children
constexpr std::size_t kMhsdHeader = 14;  // its 16-bit kind of list
constexpr std::size_t kListHeader = 12;  // mhli, mhlf: their number of children
constexpr std::size_t kMhiiHeader = 28;  // the picture's id and its song's id
constexpr std::size_t kMhodHeader = 14;  // its 16-bit type
constexpr std::size_t kMhniHeader = 36;  // format, place, size, padding, width
constexpr std::size_t kMhifHeader = 24;  // format and thumbnail size
// A string mhod keeps its length at 24, its encoding at 28, its text from 36.
constexpr std::size_t kStringAt = 36;

// The lists of an mhsd, and the mhod types of a picture.
constexpr std::uint16_t kImageList = 1;
constexpr std::uint16_t kFileList = 3;
constexpr std::uint16_t kThumbnailContainer = 2;
constexpr std::uint16_t kFileName = 3;
constexpr std::uint8_t kUtf16 = 2;

using Bytes = std::span<const std::uint8_t>;

std::uint16_t U16(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::int16_t S16(Bytes b, std::size_t at) {
    return static_cast<std::int16_t>(U16(b, at));
}

std::uint32_t U32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(U16(b, at)) | static_cast<std::uint32_t>(U16(b, at + 2))
                                                        << 16;
}

std::uint64_t U64(Bytes b, std::size_t at) {
    return static_cast<std::uint64_t>(U32(b, at)) | static_cast<std::uint64_t>(U32(b, at + 4))
                                                        << 32;
}

bool KindIs(Bytes b, std::size_t at, std::string_view kind) {
    return std::memcmp(b.data() + at, kind.data(), 4) == 0;
}

// A record that lies wholly between at and end: its header, and (for records
// other than lists, whose third word counts children) its length with
// children. Lists reach to their parent's end.
struct Record {
    std::size_t at = 0, header = 0, end = 0;
};

std::optional<Record> RecordAt(Bytes b, std::size_t at, std::size_t end, std::string_view kind,
                               std::size_t minHeader, bool list = false) {
    if (at > end || end - at < minHeader || !KindIs(b, at, kind)) return std::nullopt;
    const std::size_t header = U32(b, at + 4);
    if (header < minHeader || header > end - at) return std::nullopt;
    if (list) return Record{at, header, end};
    const std::size_t total = U32(b, at + 8);
    if (total < header || total > end - at) return std::nullopt;
    return Record{at, header, at + total};
}

// The file a thumbnail's name points at, below the artwork folder: ":F1028_1.ithmb"
// is "F1028_1.ithmb", ":Thumbs:F1019_1.ithmb" "Thumbs/F1019_1.ithmb". Empty when
// a part could lead elsewhere.
std::string FileOfName(std::string_view name) {
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    std::string file;
    while (true) {
        const std::size_t colon = name.find(':');
        const std::string_view part = name.substr(0, colon);
        if (part.empty() || part == "." || part == ".." ||
            part.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
            return {};
        file.append(part);
        if (colon == std::string_view::npos) return file;
        file.push_back('/');
        name.remove_prefix(colon + 1);
    }
}

std::optional<std::string> FileNameIn(Bytes b, const Record& mhod) {
    if (mhod.end - mhod.at < kStringAt || U16(b, mhod.at + 12) != kFileName) return std::nullopt;
    const std::size_t length = U32(b, mhod.at + 24);
    if (length > mhod.end - mhod.at - kStringAt) return std::nullopt;
    const Bytes text = b.subspan(mhod.at + kStringAt, length);
    std::string name;
    if (b[mhod.at + 28] == kUtf16)
        Utf16ToUtf8(text, ByteOrder::Little, name);
    else
        name.assign(text.begin(), text.end());
    return FileOfName(name);
}

std::optional<ArtworkThumb> ReadThumb(Bytes b, std::size_t at, std::size_t end) {
    const std::optional<Record> mhni = RecordAt(b, at, end, "mhni", kMhniHeader);
    if (!mhni) return std::nullopt;
    ArtworkThumb thumb;
    thumb.FormatId = U32(b, at + 16);
    if (!ThumbFormatOf(thumb.FormatId)) return std::nullopt;
    thumb.Offset = U32(b, at + 20);
    thumb.Size = U32(b, at + 24);
    thumb.VerticalPadding = S16(b, at + 28);
    thumb.HorizontalPadding = S16(b, at + 30);
    thumb.Height = S16(b, at + 32);
    thumb.Width = S16(b, at + 34);
    // Its file's name, in a string mhod among its children; iTunes always
    // writes one, and without it the file of the format's first is meant.
    std::uint32_t children = U32(b, at + 12);
    bool named = false;
    for (std::size_t child = mhni->at + mhni->header; children > 0 && child < mhni->end;
         --children) {
        const std::optional<Record> mhod = RecordAt(b, child, mhni->end, "mhod", kMhodHeader);
        if (!mhod) break;
        if (std::optional<std::string> file = FileNameIn(b, *mhod)) {
            if (file->empty()) return std::nullopt;
            thumb.File = std::move(*file);
            named = true;
            break;
        }
        child = mhod->end;
    }
    if (!named) thumb.File = "F" + std::to_string(thumb.FormatId) + "_1.ithmb";
    return thumb;
}

ArtworkItem ReadItem(Bytes b, const Record& mhii) {
    ArtworkItem item;
    item.Id = U32(b, mhii.at + 16);
    item.SongDbId = U64(b, mhii.at + 20);
    std::uint32_t children = U32(b, mhii.at + 12);
    for (std::size_t child = mhii.at + mhii.header; children > 0 && child < mhii.end; --children) {
        const std::optional<Record> mhod = RecordAt(b, child, mhii.end, "mhod", kMhodHeader);
        if (!mhod) break;
        if (U16(b, child + 12) == kThumbnailContainer) {
            if (auto thumb = ReadThumb(b, mhod->at + mhod->header, mhod->end))
                item.Thumbs.push_back(std::move(*thumb));
        }
        child = mhod->end;
    }
    return item;
}

void ReadImageList(Bytes b, const Record& mhsd, std::vector<ArtworkItem>& items) {
    const std::optional<Record> mhli =
        RecordAt(b, mhsd.at + mhsd.header, mhsd.end, "mhli", kListHeader, true);
    if (!mhli) return;
    std::uint32_t count = U32(b, mhli->at + 8);
    for (std::size_t at = mhli->at + mhli->header; count > 0 && at < mhli->end; --count) {
        // A picture whose length is wrong hides where the next one starts.
        const std::optional<Record> mhii = RecordAt(b, at, mhli->end, "mhii", kMhiiHeader);
        if (!mhii) break;
        items.push_back(ReadItem(b, *mhii));
        at = mhii->end;
    }
}

void ReadFileList(Bytes b, const Record& mhsd, std::vector<ArtworkFile>& files) {
    const std::optional<Record> mhlf =
        RecordAt(b, mhsd.at + mhsd.header, mhsd.end, "mhlf", kListHeader, true);
    if (!mhlf) return;
    std::uint32_t count = U32(b, mhlf->at + 8);
    for (std::size_t at = mhlf->at + mhlf->header; count > 0 && at < mhlf->end; --count) {
        const std::optional<Record> mhif = RecordAt(b, at, mhlf->end, "mhif", kMhifHeader);
        if (!mhif) break;
        files.push_back({U32(b, at + 16), U32(b, at + 20)});
        at = mhif->end;
    }
}

// Full-range 8-bit values from a video's limited-range YUV (BT.601), in
// fixed point with 10 fractional bits.
std::array<std::uint8_t, 3> RgbOfYuv(int y, int u, int v) {
    const int c = (y - 16) * 1192;
    const int d = u - 128, e = v - 128;
    auto clamp = [](int x) {
        return static_cast<std::uint8_t>(std::clamp((x + 512) >> 10, 0, 255));
    };
    return {clamp(c + 1634 * e), clamp(c - 401 * d - 832 * e), clamp(c + 2066 * d)};
}

// The stored picture's bytes for a format, and the width its rows take (some
// iPods align rows, which the thumbnail's size then shows).
struct Layout {
    std::size_t bytes = 0;
    std::size_t stride = 0;  // pixels a row takes
};

std::optional<Layout> LayoutOf(const ThumbFormat& f, std::uint32_t size) {
    const auto w = static_cast<std::size_t>(f.Width), h = static_cast<std::size_t>(f.Height);
    switch (f.Pixels) {
        case ThumbPixels::Rgb565Le:
        case ThumbPixels::Rgb565Be:
        case ThumbPixels::Rgb555Le: {
            // An aligned row is at most 64 bytes longer than the pixels need.
            std::size_t stride = w;
            if (size % (2 * h) == 0 && size / (2 * h) > w && size / (2 * h) <= w + 32)
                stride = size / (2 * h);
            return Layout{stride * h * 2, stride};
        }
        case ThumbPixels::Rgb555LeQuartered:
            if (w != h || (w & (w - 1)) != 0) return std::nullopt;
            return Layout{w * h * 2, w};
        case ThumbPixels::Uyvy:
            if (w % 2 != 0) return std::nullopt;
            return Layout{w * h * 2, w};
        case ThumbPixels::I420:
            if (w % 2 != 0 || h % 2 != 0) return std::nullopt;
            return Layout{w * h + 2 * (w / 2) * (h / 2), w};
    }
    return std::nullopt;
}

std::uint8_t Widen5(unsigned v) {
    return static_cast<std::uint8_t>(v << 3 | v >> 2);
}
std::uint8_t Widen6(unsigned v) {
    return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

// The index of pixel (x, y) among a quartered square's: each level of the
// square's halving puts the quarters in the order top left, bottom left, top
// right, bottom right.
std::size_t QuarteredIndex(std::size_t x, std::size_t y, std::size_t side) {
    std::size_t index = 0;
    for (std::size_t half = side / 2; half > 0; half /= 2) {
        const std::size_t quarter = (x >= half ? 2 : 0) + (y >= half ? 1 : 0);
        index += quarter * half * half;
        x %= half;
        y %= half;
    }
    return index;
}

// Every pixel of the stored picture.
Image Unpack(const ThumbFormat& f, const Layout& layout, Bytes raw) {
    const auto w = static_cast<std::size_t>(f.Width), h = static_cast<std::size_t>(f.Height);
    Image image{f.Width, f.Height, std::vector<std::uint8_t>(w * h * 3)};
    std::uint8_t* out = image.Rgb.data();
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x, out += 3) {
            std::array<std::uint8_t, 3> rgb{};
            switch (f.Pixels) {
                case ThumbPixels::Rgb565Le:
                case ThumbPixels::Rgb565Be: {
                    const std::size_t at = (y * layout.stride + x) * 2;
                    const unsigned v = f.Pixels == ThumbPixels::Rgb565Le
                                           ? raw[at] | raw[at + 1] << 8
                                           : raw[at] << 8 | raw[at + 1];
                    rgb = {Widen5(v >> 11 & 31), Widen6(v >> 5 & 63), Widen5(v & 31)};
                    break;
                }
                case ThumbPixels::Rgb555Le:
                case ThumbPixels::Rgb555LeQuartered: {
                    const std::size_t at =
                        2 * (f.Pixels == ThumbPixels::Rgb555Le ? y * layout.stride + x
                                                               : QuarteredIndex(x, y, w));
                    const unsigned v = raw[at] | raw[at + 1] << 8;
                    rgb = {Widen5(v >> 10 & 31), Widen5(v >> 5 & 31), Widen5(v & 31)};
                    break;
                }
                case ThumbPixels::Uyvy: {
                    // Even rows fill the first half of the picture, odd ones the second.
                    const std::size_t row = (y % 2) * (w * h) + (y / 2) * w * 2;
                    const std::size_t pair = row + (x / 2) * 4;
                    rgb = RgbOfYuv(raw[pair + 1 + (x % 2) * 2], raw[pair], raw[pair + 2]);
                    break;
                }
                case ThumbPixels::I420: {
                    const std::size_t chroma = (y / 2) * (w / 2) + x / 2;
                    rgb = RgbOfYuv(raw[y * w + x], raw[w * h + chroma],
                                   raw[w * h + (w / 2) * (h / 2) + chroma]);
                    break;
                }
            }
            std::copy(rgb.begin(), rgb.end(), out);
        }
    }
    return image;
}

// The image inside the stored picture, without its padding. A positive
// padding is the blank before the image, a negative one what was cut off it at
// the left or top; the width and height count either with the image, as iTunes
// and libgpod write them.
std::optional<Image> CutPadding(Image whole, const ArtworkThumb& thumb) {
    auto place = [](int padding, int size, int room) {
        const int start = std::clamp(padding, 0, room);
        const int length = size > 0 ? size - std::abs(padding) : room - start;
        return std::pair{start, std::min(length, room - start)};
    };
    const auto [x0, w] = place(thumb.HorizontalPadding, thumb.Width, whole.Width);
    const auto [y0, h] = place(thumb.VerticalPadding, thumb.Height, whole.Height);
    if (w <= 0 || h <= 0) return std::nullopt;
    if (x0 == 0 && y0 == 0 && w == whole.Width && h == whole.Height) return whole;
    Image cut{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
    for (int y = 0; y < h; ++y) {
        const auto from =
            whole.Rgb.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * whole.Width + x0) * 3;
        std::copy(from, from + w * 3, cut.Rgb.begin() + static_cast<std::ptrdiff_t>(y) * w * 3);
    }
    return cut;
}

std::vector<std::string_view> PartsOf(std::string_view file) {
    std::vector<std::string_view> parts;
    for (std::size_t slash; (slash = file.find('/')) != std::string_view::npos;) {
        parts.push_back(file.substr(0, slash));
        file.remove_prefix(slash + 1);
    }
    parts.push_back(file);
    return parts;
}

}  // namespace

std::optional<ThumbFormat> ThumbFormatOf(std::uint32_t formatId) {
    using enum ThumbPixels;
    // Sorted by id. The formats of the iPod photo's full-screen pictures,
    // stored turned by a quarter, are left out: no cover uses them.
    static constexpr std::array<ThumbFormat, 40> kFormats{{
        {1009, 42, 30, Rgb565Le},
        {1015, 130, 88, Rgb565Le},
        {1016, 140, 140, Rgb565Le},
        {1017, 56, 56, Rgb565Le},
        {1019, 720, 480, Uyvy},
        {1023, 176, 132, Rgb565Be},
        {1024, 320, 240, Rgb565Le},
        {1027, 100, 100, Rgb565Le},
        {1028, 100, 100, Rgb565Le},
        {1029, 200, 200, Rgb565Le},
        {1031, 42, 42, Rgb565Le},
        {1032, 42, 37, Rgb565Le},
        {1036, 50, 41, Rgb565Le},
        {1055, 128, 128, Rgb565Le},
        {1056, 128, 128, Rgb565Le},
        {1060, 320, 320, Rgb565Le},
        {1061, 56, 56, Rgb565Le},
        {1066, 64, 64, Rgb565Le},
        {1067, 720, 480, I420},
        {1068, 128, 128, Rgb565Le},
        {1071, 240, 240, Rgb565Le},
        {1073, 240, 240, Rgb565Le},
        {1074, 50, 50, Rgb565Le},
        {1078, 80, 80, Rgb565Le},
        {1079, 80, 80, Rgb565Le},
        {1083, 240, 320, Rgb565Le},
        {1084, 240, 240, Rgb565Le},
        {1087, 384, 384, Rgb565Le},
        {2002, 50, 50, Rgb565Be},
        {2003, 150, 150, Rgb565Be},
        {3001, 256, 256, Rgb555LeQuartered},
        {3002, 128, 128, Rgb555LeQuartered},
        {3003, 64, 64, Rgb555LeQuartered},
        {3004, 56, 55, Rgb555Le},
        {3005, 320, 320, Rgb555Le},
        {3006, 56, 56, Rgb555Le},
        {3007, 88, 88, Rgb555Le},
        {3008, 640, 480, Rgb555Le},
        {3009, 160, 120, Rgb555Le},
        {3011, 80, 79, Rgb555Le},
    }};
    auto found = std::lower_bound(kFormats.begin(), kFormats.end(), formatId,
                                  [](const ThumbFormat& f, std::uint32_t id) { return f.Id < id; });
    if (found == kFormats.end() || found->Id != formatId) return std::nullopt;
    return *found;
}

ArtworkIndex::ArtworkIndex(std::vector<ArtworkItem> items, std::vector<ArtworkFile> files)
    : items_(std::move(items)), files_(std::move(files)) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].Id != 0) byId_.emplace(items_[i].Id, i);
        if (items_[i].SongDbId != 0) byDbId_.emplace(items_[i].SongDbId, i);
    }
}

std::vector<const ArtworkItem*> ArtworkIndex::Candidates(std::uint32_t artworkId,
                                                         std::uint64_t dbId) const {
    std::vector<const ArtworkItem*> found;
    if (auto it = byId_.find(artworkId); artworkId != 0 && it != byId_.end())
        found.push_back(&items_[it->second]);
    if (auto it = byDbId_.find(dbId); dbId != 0 && it != byDbId_.end()) {
        if (found.empty() || found.front() != &items_[it->second])
            found.push_back(&items_[it->second]);
    }
    return found;
}

Result<ArtworkIndex> ReadArtworkDb(ByteSource& source) {
    const std::int64_t size = std::min(source.Size(), kLargestArtworkDb);
    // The kind first, so that another file costs no more than its first bytes.
    std::vector<std::uint8_t> bytes(4);
    if (size < 4 || source.ReadAt(0, bytes) < 4 || std::memcmp(bytes.data(), "mhfd", 4) != 0)
        return Error(IpodError::DatabaseNotRecognised);
    bytes.resize(static_cast<std::size_t>(size));
    if (source.ReadAt(4, std::span(bytes).subspan(4)) < bytes.size() - 4)
        return Error(IpodError::DatabaseDamaged, {}, "the file ends early");
    const Bytes b(bytes);
    const std::optional<Record> mhfd = RecordAt(b, 0, b.size(), "mhfd", kMhfdHeader, true);
    if (!mhfd) return Error(IpodError::DatabaseDamaged, {}, "its header is cut off");

    std::vector<ArtworkItem> items;
    std::vector<ArtworkFile> files;
    std::uint32_t lists = U32(b, 20);
    for (std::size_t at = mhfd->header; lists > 0 && at < b.size(); --lists) {
        const std::optional<Record> mhsd = RecordAt(b, at, b.size(), "mhsd", kMhsdHeader);
        if (!mhsd) break;
        switch (U16(b, at + 12)) {
            case kImageList:
                ReadImageList(b, *mhsd, items);
                break;
            case kFileList:
                ReadFileList(b, *mhsd, files);
                break;
            default:  // the Photo Database's albums
                break;
        }
        at = mhsd->end;
    }
    return ArtworkIndex(std::move(items), std::move(files));
}

std::optional<Image> DecodeThumb(ByteSource& ithmb, const ArtworkThumb& thumb) {
    const std::optional<ThumbFormat> format = ThumbFormatOf(thumb.FormatId);
    if (!format) return std::nullopt;
    const std::optional<Layout> layout = LayoutOf(*format, thumb.Size);
    if (!layout || thumb.Size < layout->bytes) return std::nullopt;
    const std::int64_t end = static_cast<std::int64_t>(thumb.Offset) + thumb.Size;
    if (end > ithmb.Size()) return std::nullopt;
    // The table's sizes bound this, not the file's: a few hundred kilobytes.
    std::vector<std::uint8_t> raw(layout->bytes);
    if (ithmb.ReadAt(thumb.Offset, raw) < raw.size()) return std::nullopt;
    return CutPadding(Unpack(*format, *layout, raw), thumb);
}

Result<ArtworkIndex> ReadIpodArtworkIndex(const std::string& root) {
    const std::optional<std::string> path =
        FindPath(root, {"iPod_Control", "Artwork", "ArtworkDB"});
    if (!path) return ArtworkIndex();
    std::optional<FileReader> file = FileReader::OpenRegular(*path);
    if (!file) return Error{IpodError::DatabaseUnreadable, *path, "not a readable file"};
    Result<ArtworkIndex> index = ReadArtworkDb(*file);
    if (!index) {
        Error named = index.error();
        named.subject = *path;
        return named;
    }
    return index;
}

std::optional<Image> IpodArtworkOf(const std::string& root, const ArtworkIndex& index,
                                   std::uint32_t artworkId, std::uint64_t dbId) {
    for (const ArtworkItem* item : index.Candidates(artworkId, dbId)) {
        std::vector<const ArtworkThumb*> thumbs;
        for (const ArtworkThumb& t : item->Thumbs) thumbs.push_back(&t);
        // The largest first, by the pixels of the stored picture.
        auto area = [](const ArtworkThumb* t) {
            const std::optional<ThumbFormat> f = ThumbFormatOf(t->FormatId);
            return f ? f->Width * f->Height : 0;
        };
        std::stable_sort(thumbs.begin(), thumbs.end(),
                         [&](auto* a, auto* b) { return area(a) > area(b); });
        for (const ArtworkThumb* thumb : thumbs) {
            std::vector<std::string_view> parts = {"iPod_Control", "Artwork"};
            for (std::string_view part : PartsOf(thumb->File)) parts.push_back(part);
            const std::optional<std::string> path = FindPath(root, parts);
            if (!path) continue;
            std::optional<FileReader> file = FileReader::OpenRegular(*path);
            if (!file) continue;
            if (std::optional<Image> image = DecodeThumb(*file, *thumb)) return image;
        }
    }
    return std::nullopt;
}

const Result<ArtworkIndex>& IpodArtwork::Index() const {
    std::call_once(read_, [this] { index_.emplace(ReadIpodArtworkIndex(root_)); });
    return *index_;
}

std::optional<Image> IpodArtwork::Of(std::uint32_t artworkId, std::uint64_t dbId) const {
    const Result<ArtworkIndex>& index = Index();
    if (!index) return std::nullopt;
    return IpodArtworkOf(root_, *index, artworkId, dbId);
}

}  // namespace tavrin
