#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrin {

class ByteSource;

// The body of one ID3v2 tag as the frame loop sees it: `length` bytes that
// start in the source at `start`, reading as 0 wherever the source has no
// bytes. Holds a single window of real bytes; positions outside it are fetched
// on demand, so the content of frames passed over (pictures) is never read.
class TagBody {
  public:
    // Bodies up to this size are read whole in one go; larger ones are walked
    // frame by frame.
    static constexpr std::int64_t kWholeReadLimit = 16 * 1024;
    // Zero bytes kept after the real bytes of a frame whose content runs past
    // the end of the source. The decoders stop at the first NUL, so these decode
    // exactly as the longer run of zeros the frame claims would.
    static constexpr std::int64_t kZeroPad = 16;
    // The furthest a read looks ahead while frame headers keep turning up just
    // past the window (a long run of small frames).
    static constexpr std::int64_t kMaxReadAhead = 64 * 1024;

    TagBody(ByteSource& source, std::int64_t start, std::int64_t length)
        : source_(source), start_(start), length_(length) {}

    std::int64_t Length() const { return length_; }

    // Reads a small body whole in one go: a single read both fetches it and
    // finds where the source ends, without asking for its size. Larger bodies
    // are measured against the source and read frame by frame.
    void Load();

    // Tag-wide unsynchronisation (versions 2 and 3) must decode the whole body
    // before any frame can be found.
    void LoadUnsynchronised();

    // Brings [pos, pos + n) into the window ahead of use, so that the checks
    // made before a frame's content is taken do not cost a read of their own.
    void Prefetch(std::int64_t pos, std::int64_t n);

    // Copies body bytes [pos, pos + out.size()) into out (already zeroed). On a
    // miss the window moves there, with at least readAhead more bytes.
    void Peek(std::int64_t pos, std::span<std::uint8_t> out, std::int64_t readAhead = 0);

    // The bytes of a frame's content, writable for unsynchronisation: [pos, pos + n)
    // cut to the bytes the source holds plus kZeroPad zeros.
    std::span<std::uint8_t> Content(std::int64_t pos, std::int64_t n, std::int64_t readAhead);

    // Memory the window holds on to, in bytes.
    std::size_t WindowCapacity() const { return window_.capacity(); }

  private:
    std::int64_t RealFrom(std::int64_t pos) const { return pos >= realEnd_ ? 0 : realEnd_ - pos; }
    bool Covers(std::int64_t pos, std::int64_t n) const;
    void Miss(std::int64_t pos, std::int64_t n, std::int64_t readAhead);
    void Fill(std::int64_t pos, std::int64_t n);
    void CopyOut(std::int64_t pos, std::span<std::uint8_t> out) const;

    ByteSource& source_;
    std::int64_t start_;
    std::int64_t length_;
    std::int64_t realEnd_ = 0;  // body bytes the source holds
    bool fileBacked_ = true;
    bool filled_ = false;
    int nearMisses_ = 0;      // misses in a row just past the window
    std::int64_t ahead_ = 0;  // read-ahead earned by those misses
    std::vector<std::uint8_t> window_;
    std::int64_t winStart_ = 0;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace tavrin
