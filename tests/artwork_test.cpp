/*
 * Tests of the artwork reader, each built so the expected pixels never come from the reader
 * itself. Encode16 packs known quarter colours into each stored 16-bit form, and DecodeThumb must
 * return them. Databases built byte by byte with the artwork builder exercise ReadArtworkDb,
 * candidate matching, and the loss of one damaged record. When TAVRIN_MAKE_IPOD_ARTWORK names a
 * command, iPods written by libgpod are read back and compared through ExpectQuarters, which
 * checks mean colours per quarter within a tolerance. The last tests send EncodeJpeg's output
 * through a libjpeg decode.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/byte_source.h"
#include "details/song_details.h"
#include "ipod/artwork_db.h"
#include "ipod/library_load.h"
#include "picture/jpeg.h"
#include "tests/artwork_builder.h"
#include "tests/byte_builder.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

using test::B;
using test::Bytes;
using test::operator+;
using test::ArtworkDbOf;
using test::Le16;
using test::Le32;
using test::Picture;
using test::ThumbSpec;

using Rgb = std::array<int, 3>;

// The mean colour of a rectangle of an image.
Rgb MeanOf(const Image& image, int x0, int y0, int w, int h) {
    // Sums are kept in long because a quarter of a 320-pixel square is 160x160, up to 255 times
    // 25,600 per channel.
    std::array<long, 3> sum{};
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += image.Rgb[(static_cast<std::size_t>(y) * image.Width + x) * 3 + c];
    // The mean is truncated by integer division, so a sum of 5 over 2 pixels gives 2.
    const long n = static_cast<long>(w) * h;
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}

// Splits 0xRRGGBB into channels; 0xE02010 gives {224, 32, 16}.
Rgb RgbOf(unsigned hex) {
    return {int(hex >> 16 & 255), int(hex >> 8 & 255), int(hex & 255)};
}

// The four quarters' colours (top left, top right, bottom left, bottom right)
// match within tolerance, each measured away from the edges that scaling blurs.
void ExpectQuarters(const Image& image, const std::array<unsigned, 4>& colours, int tolerance) {
    ASSERT_EQ(image.Rgb.size(), static_cast<std::size_t>(image.Width) * image.Height * 3);
    // Each quarter is sampled over its middle half. In a 42x42 image qw is 21, so the bottom-right
    // quarter is measured over x and y from 26 up to 36.
    const int qw = image.Width / 2, qh = image.Height / 2;
    for (int q = 0; q < 4; ++q) {
        const Rgb mean =
            MeanOf(image, (q % 2) * qw + qw / 4, (q / 2) * qh + qh / 4, qw / 2, qh / 2);
        const Rgb want = RgbOf(colours[q]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mean[c], want[c], tolerance) << "quarter " << q << " channel " << c;
    }
}

// --- Pixels, byte by byte ---------------------------------------------------

// Encodes a pixel of the quarters' colours in each stored form, independently
// of the reader: the quartered order is laid out recursively as libgpod
// describes it.
Bytes Encode16(std::uint32_t format, int w, int h, const std::function<Rgb(int, int)>& colour) {
    // The format is dereferenced unchecked, so it must be one ThumbFormatOf knows.
    const auto form = ThumbFormatOf(format)->Pixels;
    // RGB 5-6-5 keeps the top 5, 6 and 5 bits of red, green and blue. Every other form keeps 5
    // bits of each, in bits 10, 5 and 0.
    auto pack = [&](Rgb c) -> unsigned {
        if (form == ThumbPixels::Rgb565Le || form == ThumbPixels::Rgb565Be)
            return unsigned(c[0] >> 3) << 11 | unsigned(c[1] >> 2) << 5 | unsigned(c[2] >> 3);
        return unsigned(c[0] >> 3) << 10 | unsigned(c[1] >> 3) << 5 | unsigned(c[2] >> 3);
    };
    std::vector<unsigned> order;
    // The recursion covers a w-by-w square, halving the side until it reaches single pixels. Each
    // square goes out as top left, bottom left, top right, bottom right, so a side of 2 gives
    // (0,0), (0,1), (1,0), (1,1).
    if (form == ThumbPixels::Rgb555LeQuartered) {
        std::function<void(int, int, int)> lay = [&](int x, int y, int side) {
            if (side == 1) return order.push_back(pack(colour(x, y)));
            const int half = side / 2;
            lay(x, y, half);
            lay(x, y + half, half);
            lay(x + half, y, half);
            lay(x + half, y + half, half);
        };
        lay(0, 0, w);
    } else {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) order.push_back(pack(colour(x, y)));
    }
    Bytes out;
    for (unsigned v : order)
        out = out + (form == ThumbPixels::Rgb565Be ? B({int(v >> 8), int(v & 255)}) : Le16(v));
    return out;
}

TEST(DecodeThumb, ReadsEachSixteenBitFormPixelForPixel) {
    // Values every form keeps exactly, its 5 or 6 bits widened to 8.
    const std::array<Rgb, 4> colours = {Rgb{0xFF, 0, 0}, Rgb{0, 0xFF, 0}, Rgb{0, 0, 0xFF},
                                        Rgb{0x84, 0, 0x42}};
    // Each id is looked up for its width, height and pixel form, so the loop covers the row-major
    // forms and the quartered one with the same colours.
    for (std::uint32_t format : {1031u, 1023u, 3006u, 3003u}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const ThumbFormat f = *ThumbFormatOf(format);
        auto colour = [&](int x, int y) {
            // A pixel's quarter is 2 for the bottom half plus 1 for the right half, the same index
            // order ExpectQuarters uses.
            return colours[(y >= f.Height / 2 ? 2 : 0) + (x >= f.Width / 2 ? 1 : 0)];
        };
        const Bytes raw = Encode16(format, f.Width, f.Height, colour);
        MemorySource ithmb(raw);
        // The thumb covers the whole buffer: offset 0, size raw.size(), at the format's full width
        // and height.
        ArtworkThumb thumb{format,  "x",     0, static_cast<std::uint32_t>(raw.size()),
                           f.Width, f.Height};
        const std::optional<Image> image = DecodeThumb(ithmb, thumb);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->Width, f.Width);
        ASSERT_EQ(image->Height, f.Height);
        // Mismatched channels are counted rather than asserted one by one, so a wrong decode gives
        // a single failure with its count.
        int wrong = 0;
        for (int y = 0; y < f.Height; ++y)
            for (int x = 0; x < f.Width; ++x)
                for (int c = 0; c < 3; ++c)
                    wrong += image->Rgb[(static_cast<std::size_t>(y) * f.Width + x) * 3 + c] !=
                             colour(x, y)[c];
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DecodeThumb, CutsThePaddingAndReadsOnlyItsBytes) {
    // A 42x30 image in the middle of a 42x42 format, six rows of padding above,
    // which its height counts.
    auto colour = [](int, int y) { return y < 6 || y >= 36 ? Rgb{0, 0, 0} : Rgb{0xFF, 0xFF, 0}; };
    // 1000 bytes of 0x55 on each side make any read outside the thumb's own bytes show up, either
    // in the colours or in BytesRead.
    Bytes file = Bytes(1000, 0x55) + Encode16(1031, 42, 42, colour) + Bytes(1000, 0x55);
    MemorySource ithmb(file);
    // The height 36 counts the 6 padding rows, so the expected image is 36 - 6 = 30 rows, all
    // yellow. Rows 36 to 41 are stored but lie past the height.
    ArtworkThumb thumb{1031, "x", 1000, 42 * 42 * 2, 42, 36, 0, 6};
    const std::optional<Image> image = DecodeThumb(ithmb, thumb);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Width, 42);
    EXPECT_EQ(image->Height, 30);
    EXPECT_EQ(MeanOf(*image, 0, 0, 42, 30), (Rgb{0xFF, 0xFF, 0}));
    // Exactly the stored 42 * 42 * 2 = 3528 bytes are read, not the surrounding filler.
    EXPECT_EQ(ithmb.BytesRead(), 42u * 42 * 2);
}

// --- The database, byte by byte ---------------------------------------------

TEST(ArtworkIndex, MatchesBySongArtworkIdFirstThenByDatabaseId) {
    // Two pictures: id 100 with database id 7, and id 101 with database id 8.
    const Bytes bytes = ArtworkDbOf({Picture(100, 7, {}), Picture(101, 8, {})});
    MemorySource db(bytes);
    Result<ArtworkIndex> index = ReadArtworkDb(db);
    ASSERT_TRUE(index) << Describe(index.error());
    struct Case {
        std::uint32_t artworkId;
        std::uint64_t dbId;
        std::vector<std::uint32_t> found;
    };
    // An artwork-id match comes first, then the database-id match. {100, 8} yields 100 then 101,
    // while {101, 8} yields 101 only once. An unmatched or zero artwork id falls back to the
    // database id, and {0, 0} and {5, 5} match nothing.
    for (const Case& c : std::vector<Case>{{100, 8, {100, 101}},
                                           {0, 8, {101}},
                                           {999, 7, {100}},
                                           {101, 8, {101}},
                                           {0, 0, {}},
                                           {5, 5, {}}}) {
        std::vector<std::uint32_t> ids;
        for (const ArtworkItem* item : (*index).Candidates(c.artworkId, c.dbId))
            ids.push_back(item->Id);
        EXPECT_EQ(ids, c.found) << c.artworkId << "/" << c.dbId;
    }
}

TEST(ArtworkDb, RefusesWhatIsNotOne) {
    // The inputs are an empty source, a database of a different kind, and the expected tag
    // reversed; all are refused as not recognised.
    for (const Bytes& bytes :
         {Bytes{}, test::Str("mhbd") + Bytes(200, 0), test::Str("dfhm") + Bytes(200, 0)}) {
        MemorySource source(bytes);
        Result<ArtworkIndex> index = ReadArtworkDb(source);
        ASSERT_FALSE(index);
        EXPECT_EQ(index.error().code, ErrorCode(IpodError::DatabaseNotRecognised));
    }
    // The header's own length and the total both claim 132 bytes but only 12 exist, so the file is
    // recognised yet damaged.
    const Bytes header = test::Str("mhfd") + Le32(132) + Le32(132);
    MemorySource cut(header);
    Result<ArtworkIndex> index = ReadArtworkDb(cut);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().code, ErrorCode(IpodError::DatabaseDamaged));
}

// Two pictures in one .ithmb, the second damaged in one way: it loses its
// picture, and the first keeps its own. The iPod's folders are in other cases
// than the reader asks for, as on FAT.
TEST(IpodArtworkOf, ADamagedRecordLosesItsPictureOnly) {
    auto red = [](int, int) { return Rgb{0xFF, 0, 0}; };
    auto blue = [](int, int) { return Rgb{0, 0, 0xFF}; };
    const Bytes pixels = Encode16(1031, 42, 42, red) + Encode16(1031, 42, 42, blue);
    // 3528 bytes per thumb; the second starts where the first ends, and the file is 7056 bytes
    // long.
    const std::uint32_t one = 42 * 42 * 2;
    const ThumbSpec good{1031, 0, one, 42, 42, 0, 0, ":F1031_1.ithmb"};
    const ThumbSpec second{1031, one, one, 42, 42, 0, 0, ":F1031_1.ithmb"};
    struct Case {
        const char* what;
        std::function<void(ThumbSpec&)> damage;
        std::optional<std::uint32_t> pictureTotal;
    };
    const std::vector<Case> cases = {
        {"nothing wrong", [](ThumbSpec&) {}, {}},
        {"offset past the file's end", [&](ThumbSpec& t) { t.offset = 2 * one; }, {}},
        {"size past the file's end", [&](ThumbSpec& t) { t.size = one + 1; }, {}},
        {"size short of the format's", [&](ThumbSpec& t) { t.size = one - 2; }, {}},
        {"a format no iPod uses", [](ThumbSpec& t) { t.format = 1099; }, {}},
        {"a thumbnail longer than its container", [](ThumbSpec& t) { t.mhniTotal = 4000; }, {}},
        {"a file name leading elsewhere", [](ThumbSpec& t) { t.name = ":..:F1031_1.ithmb"; }, {}},
        {"a missing file", [](ThumbSpec& t) { t.name = ":F1031_2.ithmb"; }, {}},
        {"a picture longer than its list", [](ThumbSpec&) {}, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ThumbSpec damaged = second;
        c.damage(damaged);
        test::TempDir ipod;
        const auto folder = ipod.Path() / "IPOD_CONTROL" / "artwork";
        test::WriteFile(
            folder / "ARTWORKDB",
            ArtworkDbOf({Picture(100, 7, {good}), Picture(101, 8, {damaged}, c.pictureTotal)},
                        {{1031, one}}));
        // The file map declares one 1031 file of 3528 bytes, but the .ithmb written holds both
        // thumbs.
        test::WriteFile(folder / "f1031_1.ITHMB", pixels);
        const Result<ArtworkIndex> index = ReadIpodArtworkIndex(ipod.Str());
        ASSERT_TRUE(index) << Describe(index.error());
        const std::optional<Image> first = IpodArtworkOf(ipod.Str(), *index, 100, 7);
        ASSERT_TRUE(first);
        EXPECT_EQ(MeanOf(*first, 0, 0, 42, 42), (Rgb{0xFF, 0, 0}));
        const std::optional<Image> other = IpodArtworkOf(ipod.Str(), *index, 101, 8);
        // Only the undamaged case keeps the second picture, which must decode as blue.
        if (std::string_view(c.what) == "nothing wrong") {
            ASSERT_TRUE(other);
            EXPECT_EQ(MeanOf(*other, 0, 0, 42, 42), (Rgb{0, 0, 0xFF}));
        } else {
            EXPECT_FALSE(other);
        }
    }
}

TEST(ReadIpodArtworkIndex, AnIpodWithoutArtworkHasNoPictures) {
    test::TempDir ipod;
    // Only the iTunes folder exists. The missing artwork folder gives an empty index rather than
    // an error, and a lookup gives no picture.
    std::filesystem::create_directories(ipod.Path() / "iPod_Control" / "iTunes");
    const Result<ArtworkIndex> index = ReadIpodArtworkIndex(ipod.Str());
    ASSERT_TRUE(index);
    EXPECT_TRUE((*index).Items().empty());
    const IpodArtwork artwork(ipod.Str());
    EXPECT_FALSE(artwork.Of(100, 7));
}

// --- libgpod's album art ------------------------------------------------------

#ifdef TAVRIN_MAKE_IPOD_ARTWORK
struct Painting {
    int width, height;
    std::array<unsigned, 4> colours;
    // Produces "WxH:" followed by four six-digit hex colours. The longer painting's argument,
    // "300x150:806040,204080,c0c020,101010", is 35 characters, well inside the buffer.
    std::string Argument() const {
        char text[80];
        std::snprintf(text, sizeof text, "%dx%d:%06x,%06x,%06x,%06x", width, height, colours[0],
                      colours[1], colours[2], colours[3]);
        return text;
    }
};

const std::vector<Painting> kPaintings = {
    {64, 64, {0xE02010, 0x10C040, 0x2030D0, 0xF0F0F0}},
    {300, 150, {0x806040, 0x204080, 0xC0C020, 0x101010}},
};

// The size libgpod scales a picture to inside a format, keeping its shape.
std::pair<int, int> ScaledInto(const Painting& p, int width, int height) {
    // The smaller scale fixes one side and rounds the other up, capped at the format. For 300x150
    // into 200: sx 0.667 < sy 1.333 gives {200, 100}. For 64x64 into 720x480: sx 11.25 > sy 7.5
    // gives {480, 480}.
    const double sx = double(width) / p.width, sy = double(height) / p.height;
    if (sx < sy) return {width, std::min(int(std::ceil(p.height * sx)), height)};
    if (sx > sy) return {std::min(int(std::ceil(p.width * sy)), width), height};
    return {width, height};
}

void MakeIpod(const test::TempDir& root, const char* model) {
    // The command takes the tool, the quoted root and the model number, then one argument per
    // painting.
    std::string command = std::string(TAVRIN_MAKE_IPOD_ARTWORK) + " '" + root.Str() + "' " + model;
    for (const Painting& p : kPaintings) command += " " + p.Argument();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Each song's picture is the largest thumbnail libgpod made of the picture
// given to it (RGB 5-6-5 on both models), found by the song's artwork id and
// by its database id alike; the song without one has none.
TEST(IpodArtworkOf, ReadsTheAlbumArtLibgpodWrote) {
    struct Model {
        const char* number;
        int side;  // of the largest cover format: 1029 and 1060
    };
    for (const Model& model : {Model{"MA002", 200}, Model{"MB029", 320}}) {
        SCOPED_TRACE(model.number);
        test::TempDir ipod;
        MakeIpod(ipod, model.number);
        const Result<ITunesDb> db = ReadIpodDatabase(ipod.Str());
        ASSERT_TRUE(db) << Describe(db.error());
        const IpodArtwork artwork(ipod.Str());
        ASSERT_TRUE(artwork.Index()) << Describe(artwork.Index().error());
        // Each painting gives one track, and one more track without artwork comes last.
        ASSERT_EQ((*db).Tracks.size(), kPaintings.size() + 1);
        for (std::size_t i = 0; i < kPaintings.size(); ++i) {
            const DbTrack& song = (*db).Tracks[i];
            SCOPED_TRACE(std::string(song.Title));
            ASSERT_NE(song.ArtworkId, 0u);
            const std::optional<Image> image = artwork.Of(song.ArtworkId, song.DbId);
            ASSERT_TRUE(image);
            // For MA002, 300x150 is expected at 200x100 and 64x64 at 200x200.
            const auto [w, h] = ScaledInto(kPaintings[i], model.side, model.side);
            EXPECT_EQ(image->Width, w);
            EXPECT_EQ(image->Height, h);
            // RGB 5-6-5 keeps the top bits of each: within 8 levels.
            ExpectQuarters(*image, kPaintings[i].colours, 8);
            // Asking by artwork id alone and by database id alone must each return the same pixels
            // as asking with both.
            for (const auto& [id, dbId] : {std::pair{song.ArtworkId, std::uint64_t{0}},
                                           std::pair{std::uint32_t{0}, song.DbId}}) {
                const std::optional<Image> same = artwork.Of(id, dbId);
                ASSERT_TRUE(same);
                EXPECT_EQ(same->Rgb, image->Rgb);
            }
        }
        const DbTrack& bare = (*db).Tracks.back();
        EXPECT_FALSE(artwork.Of(bare.ArtworkId, bare.DbId));

        // What Get Info shows of a song without a picture of its own: the
        // iPod's, as a JPEG of its size.
        const DbTrack& first = (*db).Tracks.front();
        // The picture's reported width and height must match the encoded JPEG's own size, which is
        // the scaled width of the first painting.
        const std::optional<EmbeddedPicture> picture = IpodPicture(
            artwork, IpodStats{.Known = true, .ArtworkId = first.ArtworkId, .DbId = first.DbId});
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->MimeType, "image/jpeg");
        int w = 0, h = 0;
        ASSERT_TRUE(ImageSize(picture->Data, w, h));
        EXPECT_EQ(std::pair(w, h), std::pair(picture->Width, picture->Height));
        EXPECT_EQ(w, ScaledInto(kPaintings[0], model.side, model.side).first);
        EXPECT_FALSE(IpodPicture(
            artwork, IpodStats{.Known = true, .ArtworkId = bare.ArtworkId, .DbId = bare.DbId}));
    }
}

// The Photo Database has the ArtworkDB's form; its full-screen thumbnails are
// YUV: UYVY on the iPod video, I420 on the iPod classic.
TEST(DecodeThumb, ReadsTheYuvPhotosLibgpodWrote) {
    // Each model is paired with its full-screen YUV format id, the one the loop below picks out of
    // each picture's thumbs.
    for (const auto& [model, format] : {std::pair{"MA002", 1019u}, std::pair{"MB029", 1067u}}) {
        SCOPED_TRACE(model);
        test::TempDir ipod;
        MakeIpod(ipod, model);
        auto file = FileReader::OpenRegular((ipod.Path() / "Photos" / "Photo Database").string());
        ASSERT_TRUE(file);
        const Result<ArtworkIndex> index = ReadArtworkDb(*file);
        ASSERT_TRUE(index) << Describe(index.error());
        ASSERT_EQ((*index).Items().size(), kPaintings.size());
        for (std::size_t i = 0; i < kPaintings.size(); ++i) {
            const ArtworkThumb* large = nullptr;
            for (const ArtworkThumb& t : (*index).Items()[i].Thumbs)
                if (t.FormatId == format) large = &t;
            ASSERT_TRUE(large);
            auto ithmb = FileReader::OpenRegular((ipod.Path() / "Photos" / large->File).string());
            ASSERT_TRUE(ithmb) << large->File;
            const std::optional<Image> image = DecodeThumb(*ithmb, *large);
            ASSERT_TRUE(image);
            // Full-screen thumbs are scaled into 720x480: 300x150 becomes 720x360, and 64x64
            // becomes 480x480.
            const auto [w, h] = ScaledInto(kPaintings[i], 720, 480);
            EXPECT_EQ(image->Width, w);
            EXPECT_EQ(image->Height, h);
            ExpectQuarters(*image, kPaintings[i].colours, 8);
        }
    }
}
#endif

// --- JPEG ---------------------------------------------------------------------

std::optional<Image> DecodeJpeg(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Only a header that is not JPEG_HEADER_OK returns nullopt; past that point the decode runs to
    // the end.
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    // RGB output makes each scanline 3 bytes per pixel, the layout Image.Rgb uses.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    Image image{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    image.Rgb.resize(static_cast<std::size_t>(image.Width) * image.Height * 3);
    while (info.output_scanline < info.output_height) {
        // Each scanline is decoded straight into its own row of image.Rgb, found from
        // output_scanline.
        JSAMPROW row =
            image.Rgb.data() + static_cast<std::size_t>(info.output_scanline) * image.Width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

TEST(EncodeJpeg, GivesAJpegOfThePicture) {
    const std::array<unsigned, 4> colours = {0xE02010, 0x10C040, 0x2030D0, 0xF0F0F0};
    // The pixels are appended row by row, with the quarters split at x = 60 and y = 40.
    Image image{120, 80, {}};
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            const Rgb c = RgbOf(colours[(y >= 40 ? 2 : 0) + (x >= 60 ? 1 : 0)]);
            for (int k = 0; k < 3; ++k) image.Rgb.push_back(static_cast<std::uint8_t>(c[k]));
        }
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(image);
    ASSERT_GE(jpeg.size(), 4u);
    // A JPEG must start with the start-of-image marker FF D8 and end with end-of-image FF D9.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    const std::optional<Image> back = DecodeJpeg(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width, 120);
    EXPECT_EQ(back->Height, 80);
    // JPEG at this size is held to within 4 levels, tighter than the 8 allowed for RGB 5-6-5.
    ExpectQuarters(*back, colours, 4);
}

TEST(EncodeJpeg, GivesNothingForAnImageWithoutItsPixels) {
    EXPECT_TRUE(EncodeJpeg(Image{}).empty());
    // A buffer one byte short of 4 * 4 * 3 = 48 bytes counts as an image without its pixels.
    EXPECT_TRUE(EncodeJpeg(Image{4, 4, std::vector<std::uint8_t>(4 * 4 * 3 - 1)}).empty());
}

}  // namespace
}  // namespace tavrin
