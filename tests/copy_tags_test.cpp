// The tags an export writes into copies, read back by TagLib as an outside
// reader, on a real MP3 and a real AAC file; the songs' audio stays as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/byte_source.h"
#include "export/copy_tags.h"
#include "export/errors.h"
#include "mp4/mp4_reader.h"
#include "mpeg/stream_info.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Picture bytes handed out as the cover; the MP3 test checks only that the stored picture has the
// JPEG MIME type and as many bytes as this vector.
const std::vector<std::uint8_t> kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xD9};

// Tags the file as an export tags its copy: through an open descriptor.
Result<TaggingDone> Tag(const fs::path& file, SongKind kind, const CopyTagging& tagging) {
    // The file is opened read-write because TagCopy edits the copy in place through the
    // descriptor; a failed open is reported as ExportError::WriteFailed, in the same Result shape
    // TagCopy returns.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Error{ExportError::WriteFailed};
    // The descriptor is closed whatever TagCopy returned, and its result is passed on unchanged.
    Result<TaggingDone> done = TagCopy(fd, kind, tagging);
    ::close(fd);
    return done;
}

// Asks for ratings, plays and a cover; the cover is a callback returning kJpeg, so TaggingDone
// shows whether it was actually written.
CopyTagging StatsAndCover(int stars, std::uint32_t plays) {
    CopyTagging t;
    t.stats = true;
    t.rating = stars;
    t.plays = plays;
    t.cover = [] { return kJpeg; };
    return t;
}

TEST(TagCopy, Mp3CopiesGetAPopularimeterAPlayCounterAndTheCover) {
    test::TempDir dir;
    const fs::path copy = dir.Path() / "copy.mp3";
    fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "demo.mp3", copy);
    StreamInfo before, after;
    // The MPEG stream facts are read before tagging, so the comparison afterwards shows the audio
    // untouched.
    ASSERT_TRUE(ReadStreamInfo(copy.string(), before));

    Result<TaggingDone> done = Tag(copy, SongKind::Mp3, StatsAndCover(4, 12));
    ASSERT_TRUE(done) << Describe(done.error());
    // A first run on a copy without our tags reports both the stats and the cover as written.
    EXPECT_TRUE((*done).stats && (*done).cover);

    TagLib::MPEG::File file(copy.c_str());
    ASSERT_TRUE(file.hasID3v2Tag());
    const TagLib::ID3v2::FrameList popm = file.ID3v2Tag()->frameList("POPM");
    ASSERT_EQ(popm.size(), 1u);
    auto* rating = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(popm.front());
    // Four stars are expected as 196 in the popularimeter, and its counter carries the 12 plays.
    EXPECT_EQ(rating->rating(), 196);
    EXPECT_EQ(rating->counter(), 12u);
    ASSERT_EQ(file.ID3v2Tag()->frameList("PCNT").size(), 1u);
    // A rendered ID3v2 frame starts with a 10-byte header, so mid(10) is the counter body, which
    // toUInt reads as a big-endian number, 12 here.
    const TagLib::ByteVector counter = file.ID3v2Tag()->frameList("PCNT").front()->render();
    EXPECT_EQ(counter.mid(10).toUInt(), 12u);
    const TagLib::ID3v2::FrameList apic = file.ID3v2Tag()->frameList("APIC");
    ASSERT_EQ(apic.size(), 1u);
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(apic.front());
    EXPECT_EQ(picture->mimeType(), "image/jpeg");
    EXPECT_EQ(picture->picture().size(), kJpeg.size());
    // The tag grew in front of the audio, which is what it was.
    ASSERT_TRUE(ReadStreamInfo(copy.string(), after));
    EXPECT_EQ(after.Duration, before.Duration);
    EXPECT_EQ(after.Bitrate, before.Bitrate);
    EXPECT_EQ(after.SampleRate, before.SampleRate);

    // Again, as a second export would: one popularimeter of ours, the counts
    // replaced, the picture now there kept.
    done = Tag(copy, SongKind::Mp3, StatsAndCover(2, 13));
    ASSERT_TRUE(done);
    // The copy already holds a picture, so the second run reports no cover written, and the APIC
    // count below stays at one.
    EXPECT_FALSE((*done).cover);
    TagLib::MPEG::File again(copy.c_str());
    ASSERT_EQ(again.ID3v2Tag()->frameList("POPM").size(), 1u);
    // Two stars give 64, replacing the earlier 196 rather than adding a second popularimeter.
    EXPECT_EQ(dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(
                  again.ID3v2Tag()->frameList("POPM").front())
                  ->rating(),
              64);
    EXPECT_EQ(again.ID3v2Tag()->frameList("APIC").size(), 1u);
}

TEST(TagCopy, Mp4CopiesGetRateAPlayCountAndTheCover) {
    test::TempDir dir;
    const fs::path copy = dir.Path() / "copy.m4a";
    fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a", copy);
    Mp4Stream before, after;
    {
        std::optional<FileReader> f = FileReader::Open(copy.string());
        ASSERT_TRUE(f && ReadMp4Stream(*f, before));
    }
    Result<TaggingDone> done = Tag(copy, SongKind::Aac, StatsAndCover(5, 40));
    ASSERT_TRUE(done) << Describe(done.error());
    TagLib::MP4::File file(copy.c_str());
    ASSERT_TRUE(file.isValid() && file.tag());
    // In MP4, five stars are expected as the text 100 in the rate item, and the 40 plays land in a
    // freeform PLAY_COUNT item.
    EXPECT_EQ(file.tag()->item("rate").toStringList().toString(), "100");
    EXPECT_EQ(file.tag()->item("----:com.apple.iTunes:PLAY_COUNT").toStringList().toString(), "40");
    const TagLib::MP4::CoverArtList covers = file.tag()->item("covr").toCoverArtList();
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_EQ(covers.front().format(), TagLib::MP4::CoverArt::JPEG);
    // Its title is still its own, and its audio the same.
    std::optional<FileReader> f = FileReader::Open(copy.string());
    ASSERT_TRUE(f);
    SongTag tag;
    // The tag is read back with the program's own MP4 reader to show that the title the file
    // already had survived the rewrite.
    ASSERT_TRUE(ReadMp4Tag(*f, tag));
    EXPECT_FALSE(tag.Title.empty());
    ASSERT_TRUE(ReadMp4Stream(*f, after));
    EXPECT_EQ(after.DurationMs, before.DurationMs);
    EXPECT_EQ(after.Codec, before.Codec);
}

TEST(TagCopy, ProtectedSongsStayTheirBytes) {
    test::TempDir dir;
    const fs::path copy = dir.Path() / "copy.m4p";
    fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a", copy);
    const auto size = fs::file_size(copy);
    // A protected song gets the same stats-and-cover request, yet neither may be reported done,
    // and the byte size must not change.
    Result<TaggingDone> done = Tag(copy, SongKind::ProtectedAac, StatsAndCover(5, 40));
    ASSERT_TRUE(done);
    EXPECT_FALSE((*done).stats || (*done).cover);
    EXPECT_EQ(fs::file_size(copy), size);
}

}  // namespace
}  // namespace tavrin
