/*
 * Writes a copy's tags through TagLib and checks whether a copy made earlier still lacks any of
 * them. OpenFileStream wraps an open native handle as TagLib's IOStream and keeps any read or
 * write failure for its callers. TagCopy passes that stream to TagMp3 or TagMp4, chosen by song
 * kind. Each fills in missing names, replaces our rating and play count, and adds a cover only
 * where none exists, saving only when something changed. CopyLacks opens a path read-only and uses
 * HeldByMp3 or HeldByMp4 to judge the same things. Both entry points leave protected AAC and
 * unknown songs alone.
 */
#include "export/copy_tags.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2synchdata.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tbytevector.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/tiostream.h>

#include "base/utf8_path.h"
#include "export/errors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace tavrin {

namespace {

// TagLib's view of the copy under way: an open file that has no name yet (or
// only a temporary one), read and written at offsets. Failures are kept, as
// TagLib's stream calls cannot report them.
class OpenFileStream final : public TagLib::IOStream {
  public:
#ifdef _WIN32
    using Native = void*;
#else
    using Native = int;
#endif
    // The handle is only borrowed: the class has no destructor, so it never closes the file.
    explicit OpenFileStream(Native file) : file_(file) {}

    // Callers check this after a save, because TagLib's stream calls return nothing that would
    // carry an I/O error back to it.
    bool failed() const {
        return failed_;
    }

    TagLib::FileName name() const override {
#ifdef _WIN32
        return L"copy";
#else
        return "copy";
#endif
    }

    // The read is limited to the bytes left after the position. With size 100, position 90 and
    // length 20, only 10 bytes are asked for. A short or failed read shrinks the vector, and the
    // position moves only by what was actually read.
    TagLib::ByteVector readBlock(unsigned long length) override {
        const long size = this->length();
        const long wanted = std::clamp<long>(size - position_, 0, static_cast<long>(length));
        TagLib::ByteVector data(static_cast<unsigned int>(wanted), 0);
        const long got = ReadAt(position_, data.data(), wanted);
        data.resize(static_cast<unsigned int>(std::max<long>(got, 0)));
        position_ += static_cast<long>(data.size());
        return data;
    }

    // The position moves by the full length even if the write failed; the failure is kept in
    // failed_ instead.
    void writeBlock(const TagLib::ByteVector& data) override {
        WriteAt(position_, data.data(), static_cast<long>(data.size()));
        position_ += static_cast<long>(data.size());
    }

    // Puts data at start in place of replace bytes, moving what follows a
    // piece at a time: a song's copy may be far larger than its tags.
    void insert(const TagLib::ByteVector& data, unsigned long start,
                unsigned long replace) override {
        // For example, a 100-byte tag at 0 replaced by 150 bytes gives grow 50 and tail 100.
        // Everything from 100 to the end moves 50 bytes later before the new tag is written at 0.
        // Equal sizes move nothing.
        const long at = static_cast<long>(start);
        const long grow = static_cast<long>(data.size()) - static_cast<long>(replace);
        const long end = length();
        const long tail = at + static_cast<long>(replace);
        if (grow > 0) {
            // Moves run from the end backwards so that a piece never lands on bytes not yet moved.
            for (long from = end; from > tail && !failed_;) {
                const long n = std::min<long>(kPiece, from - tail);
                from -= n;
                Move(from, from + grow, n);
            }
        } else if (grow < 0) {
            // When shrinking, pieces move front to back into the freed space, then the last -grow
            // bytes are cut off.
            for (long from = tail; from < end && !failed_; from += kPiece)
                Move(from, from + grow, std::min<long>(kPiece, end - from));
            truncate(end + grow);
        }
        // The position ends just after the inserted data.
        WriteAt(at, data.data(), static_cast<long>(data.size()));
        position_ = at + static_cast<long>(data.size());
    }

    // Removing is an insert of nothing over length bytes, so it takes the shrinking path.
    void removeBlock(unsigned long start, unsigned long length) override {
        insert(TagLib::ByteVector(), start, length);
    }

    // The stream wraps a handle it was given, so it always reports itself writable and open.
    bool readOnly() const override {
        return false;
    }
    bool isOpen() const override {
        return true;
    }

    // A position below 0 is clamped to 0. A position past the end is allowed, and readBlock then
    // gives nothing there.
    void seek(long offset, Position p) override {
        const long base = p == Beginning ? 0 : p == Current ? position_ : length();
        position_ = std::max<long>(0, base + offset);
    }

    long tell() const override {
        return position_;
    }

    // The size is asked of the system each time, so it follows earlier writes and truncations. On
    // failure it gives 0 and marks the stream failed.
    long length() override {
#ifdef _WIN32
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file_, &size)) {
            failed_ = true;
            return 0;
        }
        return static_cast<long>(size.QuadPart);
#else
        struct stat st {};
        if (::fstat(file_, &st) != 0) {
            failed_ = true;
            return 0;
        }
        return static_cast<long>(st.st_size);
#endif
    }

    void truncate(long length) override {
#ifdef _WIN32
        LARGE_INTEGER to{};
        to.QuadPart = length;
        if (!::SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_))
            failed_ = true;
#else
        if (::ftruncate(file_, length) != 0) failed_ = true;
#endif
    }

  private:
    // Moves go in 1 MiB pieces, so memory stays bounded however large the song is.
    static constexpr long kPiece = 1 << 20;

#ifdef _WIN32
    // Where a read or write of the file starts.
    static OVERLAPPED At(long offset) {
        // The 64-bit offset is split into the low and high halves that OVERLAPPED takes.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
        return at;
    }
#endif

    // Loops until n bytes are read or the file ends, and returns the count read. Reaching the end
    // is not a failure; the caller compares the count.
    long ReadAt(long offset, char* out, long n) {
        long done = 0;
        while (done < n) {
#ifdef _WIN32
            OVERLAPPED at = At(offset + done);
            DWORD got = 0;
            if (!::ReadFile(file_, out + done, static_cast<DWORD>(n - done), &got, &at) ||
                got == 0) {
                // A zero-byte read reported as end of file is not taken as a failure.
                failed_ = got != 0 || ::GetLastError() != ERROR_HANDLE_EOF;
                break;
            }
#else
            const ssize_t got =
                ::pread(file_, out + done, static_cast<std::size_t>(n - done), offset + done);
            // A read interrupted by a signal is retried.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // 0 means end of file; an earlier failure is kept.
                failed_ = failed_ || got < 0;
                break;
            }
#endif
            done += static_cast<long>(got);
        }
        return done;
    }

    // Does nothing once the stream has failed, so one failed write stops all later ones. A write
    // that makes no progress counts as a failure.
    void WriteAt(long offset, const char* data, long n) {
        for (long done = 0; done < n && !failed_;) {
#ifdef _WIN32
            OVERLAPPED at = At(offset + done);
            DWORD put = 0;
            if (!::WriteFile(file_, data + done, static_cast<DWORD>(n - done), &put, &at)) {
                failed_ = true;
                break;
            }
#else
            const ssize_t put =
                ::pwrite(file_, data + done, static_cast<std::size_t>(n - done), offset + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                failed_ = true;
                break;
            }
#endif
            done += static_cast<long>(put);
        }
    }

    // The whole piece is read before it is written, so a destination that overlaps its own source
    // within one piece is still correct.
    void Move(long from, long to, long n) {
        std::vector<char> piece(static_cast<std::size_t>(n));
        if (ReadAt(from, piece.data(), n) != n) {
            failed_ = true;
            return;
        }
        WriteAt(to, piece.data(), n);
    }

    Native file_;
    long position_ = 0;
    bool failed_ = false;
};

// This email marks a popularimeter as ours; frames with any other email belong to other players
// and are kept.
const TagLib::String kPopularimeterEmail = "Windows Media Player 9 Series";

TagLib::ByteVector Bytes(const std::vector<std::uint8_t>& data) {
    return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()),
                              static_cast<unsigned int>(data.size()));
}

// "3/12" from a number and a count; empty without the number.
TagLib::String NumberAndCount(int n, int count) {
    // (3, 12) gives "3/12", (3, 0) gives "3", and (0, 12) gives empty, which the fillers skip.
    if (n <= 0) return {};
    std::string text = std::to_string(n);
    if (count > 0) text += "/" + std::to_string(count);
    return TagLib::String(text, TagLib::String::UTF8);
}

TagLib::String Utf8(const std::string& text) {
    return TagLib::String(text, TagLib::String::UTF8);
}

// The text frames a fill writes, each with what the database knows.
std::vector<std::pair<const char*, TagLib::String>> FillFrames(const FillNames& names,
                                                               int version) {
    // The year goes to TDRC in a version 2.4 tag and to TYER otherwise. Empty texts mean the
    // database has nothing for that frame.
    return {
        {"TIT2", Utf8(names.title)},
        {"TPE1", Utf8(names.artist)},
        {"TPE2", Utf8(names.albumArtist)},
        {"TALB", Utf8(names.album)},
        {"TCON", Utf8(names.genre)},
        {"TCOM", Utf8(names.composer)},
        {"TRCK", NumberAndCount(names.track, names.trackCount)},
        {"TPOS", NumberAndCount(names.disc, names.discCount)},
        {version == 4 ? "TDRC" : "TYER",
         names.year > 0 ? TagLib::String::number(names.year) : TagLib::String()},
        // iTunes's own frame for a compilation, which players read.
        {"TCMP", names.compilation ? TagLib::String("1") : TagLib::String()},
    };
}

// Whether the tag has a text for the frame (TYER and TDRC both stand for the year).
bool HasFrame(TagLib::ID3v2::Tag& tag, const char* id) {
    // For ids other than the year, both loop entries are the same id. A frame whose text is only
    // whitespace counts as absent.
    for (const char* one : {id, std::strcmp(id, "TYER") == 0   ? "TDRC"
                                : std::strcmp(id, "TDRC") == 0 ? "TYER"
                                                               : id}) {
        for (TagLib::ID3v2::Frame* frame : tag.frameList(one))
            if (!frame->toString().stripWhiteSpace().isEmpty()) return true;
    }
    return false;
}

// Writes into tag what the file lacks of names: the ID3v1 tag's fields first
// (the file's own), then the database's.
bool FillMp3(TagLib::MPEG::File& file, TagLib::ID3v2::Tag& tag, const FillNames& names,
             int version) {
    // With onlyUntitled, a copy that already has a title gets no names at all.
    if (names.onlyUntitled && HasFrame(tag, "TIT2")) return false;
    bool filled = false;
    auto put = [&](const char* id, const TagLib::String& text) {
        if (text.stripWhiteSpace().isEmpty() || HasFrame(tag, id)) return;
        // Any frames of this id that remain hold only whitespace, since HasFrame found none with
        // text.
        tag.removeFrames(id);  // an empty one
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
        frame->setText(text);
        tag.addFrame(frame);
        filled = true;
    };
    // The ID3v1 values go first and put never overwrites a filled frame, so the file's own names
    // win over the database's. ID3v1 uses 0 for an unset track or year.
    if (TagLib::ID3v1::Tag* old = file.ID3v1Tag(false)) {
        put("TIT2", old->title());
        put("TPE1", old->artist());
        put("TALB", old->album());
        put("TCON", old->genre());
        if (old->track() > 0) put("TRCK", TagLib::String::number(static_cast<int>(old->track())));
        if (old->year() > 0)
            put(version == 4 ? "TDRC" : "TYER",
                TagLib::String::number(static_cast<int>(old->year())));
    }
    for (const auto& [id, text] : FillFrames(names, version)) put(id, text);
    return filled;
}

// Works like FillMp3 on MP4 items, but a key that is present counts as had even if empty.
// HeldByMp4 also calls it as a dry run on a tag that is never saved.
bool FillMp4(TagLib::MP4::Tag& tag, const FillNames& names) {
    if (names.onlyUntitled && tag.contains("\251nam")) return false;
    bool filled = false;
    auto text = [&](const char* key, const std::string& value) {
        if (value.find_first_not_of(' ') == std::string::npos || tag.contains(key)) return;
        tag.setItem(key, TagLib::StringList(Utf8(value)));
        filled = true;
    };
    text("\251nam", names.title);
    text("\251ART", names.artist);
    text("aART", names.albumArtist);
    text("\251alb", names.album);
    text("\251gen", names.genre);
    text("\251wrt", names.composer);
    if (names.year > 0) text("\251day", std::to_string(names.year));
    auto pair = [&](const char* key, int n, int count) {
        if (n <= 0 || tag.contains(key)) return;
        // A negative count is stored as 0.
        tag.setItem(key, TagLib::MP4::Item(n, std::max(count, 0)));
        filled = true;
    };
    pair("trkn", names.track, names.trackCount);
    pair("disk", names.disc, names.discCount);
    if (names.compilation && !tag.contains("cpil")) {
        tag.setItem("cpil", TagLib::MP4::Item(true));
        filled = true;
    }
    return filled;
}

Status TagMp3(OpenFileStream& stream, const CopyTagging& tagging, TaggingDone& done) {
    // The false skips reading audio properties; only the tag is needed.
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return Error{ExportError::TagsNotWritten, {}, "not an MPEG file"};
    // A version 2.4 tag stays 2.4; an older one, or none, is written as 2.3,
    // which every player reads (some read no 2.4 tag).
    const bool hadTag = file.hasID3v2Tag();
    const int version = hadTag && file.ID3v2Tag()->header()->majorVersion() >= 4 ? 4 : 3;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (tagging.fill) done.filled = FillMp3(file, *tag, *tagging.fill, version);
    if (tagging.stats) {
        // Only our own popularimeter goes: another player's stays as it was.
        for (TagLib::ID3v2::Frame* frame : TagLib::ID3v2::FrameList(tag->frameList("POPM"))) {
            auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame);
            if (popm && popm->email() == kPopularimeterEmail) tag->removeFrame(frame);
        }
        // Every play counter frame goes, including other players', since one is written anew
        // below.
        tag->removeFrames("PCNT");
        auto* popm = new TagLib::ID3v2::PopularimeterFrame();
        popm->setEmail(kPopularimeterEmail);
        popm->setRating(PopularimeterOfStars(tagging.rating));
        popm->setCounter(tagging.plays);
        tag->addFrame(popm);
        // The play counter frame: its header, then the count in four bytes.
        TagLib::ByteVector pcnt("PCNT");
        pcnt.append(version == 4 ? TagLib::ID3v2::SynchData::fromUInt(4)
                                 : TagLib::ByteVector::fromUInt(4));
        pcnt.append(TagLib::ByteVector(2, 0));
        pcnt.append(TagLib::ByteVector::fromUInt(tagging.plays));
        TagLib::ID3v2::Header header;
        header.setMajorVersion(static_cast<unsigned>(version));
        if (TagLib::ID3v2::Frame* counter =
                TagLib::ID3v2::FrameFactory::instance()->createFrame(pcnt, &header))
            tag->addFrame(counter);
        done.stats = true;
    }
    // The cover source is called only when the tag has no picture at all. An empty result adds
    // nothing.
    if (tagging.cover && tag->frameList("APIC").isEmpty()) {
        const std::vector<std::uint8_t> jpeg = tagging.cover();
        if (!jpeg.empty()) {
            auto* picture = new TagLib::ID3v2::AttachedPictureFrame();
            picture->setMimeType("image/jpeg");
            picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            picture->setPicture(Bytes(jpeg));
            tag->addFrame(picture);
            done.cover = true;
        }
    }
    // When nothing changed, the copy is not saved and its bytes stay as they were.
    if (!done.stats && !done.cover && !done.filled) return Ok();
    // Only the ID3v2 tag is written and an ID3v1 tag is left in place. stream.failed() catches I/O
    // errors that TagLib's save cannot see.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                   version == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4,
                   TagLib::File::DoNotDuplicate) ||
        stream.failed())
        return Error{ExportError::TagsNotWritten, {}, "the tag could not be saved"};
    return Ok();
}

Status TagMp4(OpenFileStream& stream, const CopyTagging& tagging, TaggingDone& done) {
    TagLib::MP4::File file(&stream, false);
    if (!file.isValid() || !file.tag())
        return Error{ExportError::TagsNotWritten, {}, "not an MP4 file"};
    TagLib::MP4::Tag* tag = file.tag();
    if (tagging.fill) done.filled = FillMp4(*tag, *tagging.fill);
    if (tagging.stats) {
        // The rate item is stars × 20, clamped to 0–5 stars; for example, 4 stars is stored as
        // "80".
        tag->setItem("rate", TagLib::StringList(
                                 TagLib::String::number(std::clamp(tagging.rating, 0, 5) * 20)));
        tag->setItem("----:com.apple.iTunes:PLAY_COUNT",
                     TagLib::StringList(TagLib::String::number(
                         static_cast<int>(std::min<std::uint32_t>(tagging.plays, 0x7FFFFFFF)))));
        done.stats = true;
    }
    if (tagging.cover && !tag->contains("covr")) {
        const std::vector<std::uint8_t> jpeg = tagging.cover();
        if (!jpeg.empty()) {
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, Bytes(jpeg)));
            tag->setItem("covr", covers);
            done.cover = true;
        }
    }
    if (!done.stats && !done.cover && !done.filled) return Ok();
    if (!file.save() || stream.failed())
        return Error{ExportError::TagsNotWritten, {}, "the tag could not be saved"};
    return Ok();
}

// What a copy made earlier already holds, compared with what tagging would write.
struct Holds {
    bool stats = false;
    bool picture = false;
    bool lacksNames = false;  // a name a fill would write
};

// lacksNames becomes true if any fill frame has text that the tag does not. With no tag, the
// version is taken as 3. Stats count only when our own popularimeter is there; any picture counts.
Holds HeldByMp3(TagLib::IOStream& stream, const FillNames* fill) {
    Holds holds;
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    // A copy without a tag lacks every name there is to give.
    if (fill && (!tag || !fill->onlyUntitled || !HasFrame(*tag, "TIT2"))) {
        for (const auto& [id, text] : FillFrames(*fill, tag ? tag->header()->majorVersion() : 3))
            if (!text.stripWhiteSpace().isEmpty() && (!tag || !HasFrame(*tag, id)))
                holds.lacksNames = true;
    }
    if (!tag) return holds;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("POPM")) {
        auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame);
        if (popm && popm->email() == kPopularimeterEmail) holds.stats = true;
    }
    holds.picture = !tag->frameList("APIC").isEmpty();
    return holds;
}

Holds HeldByMp4(TagLib::IOStream& stream, const FillNames* fill) {
    Holds holds;
    TagLib::MP4::File file(&stream, false);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    // Unlike the MP3 path, a copy without a tag is reported as lacking nothing, names included.
    if (!tag) return holds;
    holds.stats = tag->contains("rate");
    holds.picture = tag->contains("covr");
    // What a fill would write now is what the copy lacks (the tag in memory
    // only: nothing is saved here).
    if (fill) holds.lacksNames = FillMp4(*tag, *fill);
    return holds;
}

}  // namespace

// Gives true when tagging the copy again would add something. A file that cannot be opened gives
// false. The cover source is called last, and only if no other check already answered.
bool CopyLacks(const std::string& path, SongKind kind, const CopyTagging& tagging) {
    if (tagging.Empty() || kind == SongKind::ProtectedAac || kind == SongKind::Unknown)
        return false;
    TagLib::FileStream stream(SystemPath(path).c_str(), true);
    if (!stream.isOpen()) return false;
    const FillNames* fill = tagging.fill.get();
    const Holds holds = kind == SongKind::Mp3 ? HeldByMp3(stream, fill) : HeldByMp4(stream, fill);
    if (tagging.stats && !holds.stats) return true;
    if (holds.lacksNames) return true;
    // The iPod may have no art for the song: then there is nothing to add.
    return tagging.cover && !holds.picture && !tagging.cover().empty();
}

// Stars are clamped to 0–5 and mapped to a byte: 3 gives 128, 7 gives 255 and -1 gives 0.
int PopularimeterOfStars(int stars) {
    static constexpr std::array<int, 6> kBytes = {0, 1, 64, 128, 196, 255};
    return kBytes[static_cast<std::size_t>(std::clamp(stars, 0, 5))];
}

// Empty tagging, protected AAC and unknown kinds give a TaggingDone with every flag false. Any
// other kind that is not MP3 takes the MP4 path. If saving fails, the flags set so far are dropped
// and only the error is returned.
Result<TaggingDone> TagCopy(OpenFileStream::Native file, SongKind kind,
                            const CopyTagging& tagging) {
    TaggingDone done;
    if (tagging.Empty() || kind == SongKind::ProtectedAac || kind == SongKind::Unknown) return done;
    OpenFileStream stream(file);
    Status written =
        kind == SongKind::Mp3 ? TagMp3(stream, tagging, done) : TagMp4(stream, tagging, done);
    if (!written) return written.error();
    return done;
}

}  // namespace tavrin
