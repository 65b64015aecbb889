#include "export/copy_tags.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <taglib/attachedpictureframe.h>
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
    explicit OpenFileStream(Native file) : file_(file) {}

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

    TagLib::ByteVector readBlock(unsigned long length) override {
        const long size = this->length();
        const long wanted = std::clamp<long>(size - position_, 0, static_cast<long>(length));
        TagLib::ByteVector data(static_cast<unsigned int>(wanted), 0);
        const long got = ReadAt(position_, data.data(), wanted);
        data.resize(static_cast<unsigned int>(std::max<long>(got, 0)));
        position_ += static_cast<long>(data.size());
        return data;
    }

    void writeBlock(const TagLib::ByteVector& data) override {
        WriteAt(position_, data.data(), static_cast<long>(data.size()));
        position_ += static_cast<long>(data.size());
    }

    // Puts data at start in place of replace bytes, moving what follows a
    // piece at a time: a song's copy may be far larger than its tags.
    void insert(const TagLib::ByteVector& data, unsigned long start,
                unsigned long replace) override {
        const long at = static_cast<long>(start);
        const long grow = static_cast<long>(data.size()) - static_cast<long>(replace);
        const long end = length();
        const long tail = at + static_cast<long>(replace);
        if (grow > 0) {
            for (long from = end; from > tail && !failed_;) {
                const long n = std::min<long>(kPiece, from - tail);
                from -= n;
                Move(from, from + grow, n);
            }
        } else if (grow < 0) {
            for (long from = tail; from < end && !failed_; from += kPiece)
                Move(from, from + grow, std::min<long>(kPiece, end - from));
            truncate(end + grow);
        }
        WriteAt(at, data.data(), static_cast<long>(data.size()));
        position_ = at + static_cast<long>(data.size());
    }

    void removeBlock(unsigned long start, unsigned long length) override {
        insert(TagLib::ByteVector(), start, length);
    }

    bool readOnly() const override {
        return false;
    }
    bool isOpen() const override {
        return true;
    }

    void seek(long offset, Position p) override {
        const long base = p == Beginning ? 0 : p == Current ? position_ : length();
        position_ = std::max<long>(0, base + offset);
    }

    long tell() const override {
        return position_;
    }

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
    static constexpr long kPiece = 1 << 20;

#ifdef _WIN32
    // Where a read or write of the file starts.
    static OVERLAPPED At(long offset) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
        return at;
    }
#endif

    long ReadAt(long offset, char* out, long n) {
        long done = 0;
        while (done < n) {
#ifdef _WIN32
            OVERLAPPED at = At(offset + done);
            DWORD got = 0;
            if (!::ReadFile(file_, out + done, static_cast<DWORD>(n - done), &got, &at) ||
                got == 0) {
                failed_ = got != 0 || ::GetLastError() != ERROR_HANDLE_EOF;
                break;
            }
#else
            const ssize_t got =
                ::pread(file_, out + done, static_cast<std::size_t>(n - done), offset + done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed_ = failed_ || got < 0;
                break;
            }
#endif
            done += static_cast<long>(got);
        }
        return done;
    }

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

const TagLib::String kPopularimeterEmail = "Windows Media Player 9 Series";

TagLib::ByteVector Bytes(const std::vector<std::uint8_t>& data) {
    return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()),
                              static_cast<unsigned int>(data.size()));
}

Status TagMp3(OpenFileStream& stream, const CopyTagging& tagging, TaggingDone& done) {
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!file.isValid()) return Error{ExportError::TagsNotWritten, {}, "not an MPEG file"};
    // An older tag keeps its version where TagLib can write it: some players
    // read no version 2.4 tag.
    const bool hadTag = file.hasID3v2Tag();
    const int version = hadTag && file.ID3v2Tag()->header()->majorVersion() <= 3 ? 3 : 4;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    if (tagging.stats) {
        // Only our own popularimeter goes: another player's stays as it was.
        for (TagLib::ID3v2::Frame* frame : TagLib::ID3v2::FrameList(tag->frameList("POPM"))) {
            auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame);
            if (popm && popm->email() == kPopularimeterEmail) tag->removeFrame(frame);
        }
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
    if (!done.stats && !done.cover) return Ok();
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
    if (tagging.stats) {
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
    if (!done.stats && !done.cover) return Ok();
    if (!file.save() || stream.failed())
        return Error{ExportError::TagsNotWritten, {}, "the tag could not be saved"};
    return Ok();
}

struct Holds {
    bool stats = false;
    bool picture = false;
};

Holds HeldByMp3(TagLib::IOStream& stream) {
    Holds holds;
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    if (!tag) return holds;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("POPM")) {
        auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame);
        if (popm && popm->email() == kPopularimeterEmail) holds.stats = true;
    }
    holds.picture = !tag->frameList("APIC").isEmpty();
    return holds;
}

Holds HeldByMp4(TagLib::IOStream& stream) {
    Holds holds;
    TagLib::MP4::File file(&stream, false);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    if (!tag) return holds;
    holds.stats = tag->contains("rate");
    holds.picture = tag->contains("covr");
    return holds;
}

}  // namespace

bool CopyLacks(const std::string& path, SongKind kind, const CopyTagging& tagging) {
    if (tagging.Empty() || kind == SongKind::ProtectedAac || kind == SongKind::Unknown)
        return false;
    TagLib::FileStream stream(SystemPath(path).c_str(), true);
    if (!stream.isOpen()) return false;
    const Holds holds = kind == SongKind::Mp3 ? HeldByMp3(stream) : HeldByMp4(stream);
    if (tagging.stats && !holds.stats) return true;
    // The iPod may have no art for the song: then there is nothing to add.
    return tagging.cover && !holds.picture && !tagging.cover().empty();
}

int PopularimeterOfStars(int stars) {
    static constexpr std::array<int, 6> kBytes = {0, 1, 64, 128, 196, 255};
    return kBytes[static_cast<std::size_t>(std::clamp(stars, 0, 5))];
}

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
