#include "tags/tag_body.h"

#include <algorithm>
#include <array>

#include "base/byte_source.h"
#include "tags/id3_primitives.h"

namespace tavrin {

namespace {
// A miss at most this far past the window still counts as walking small frames;
// anything further is a jump over content we mean to skip.
constexpr std::int64_t kNearGap = 4096;
constexpr std::int64_t kFirstReadAhead = 64;
// Near misses allowed before reading ahead: a tag's handful of text frames each
// cost one anyway, and reading ahead of them would read into a picture.
constexpr int kPatience = 8;
}  // namespace

void TagBody::Load() {
    if (length_ <= kWholeReadLimit) {
        // Through a fixed buffer, so the window holds no more than the source does.
        std::array<std::uint8_t, kWholeReadLimit> buffer;
        auto n = static_cast<std::size_t>(length_);
        realEnd_ = static_cast<std::int64_t>(source_.ReadAt(start_, std::span(buffer).first(n)));
        window_.assign(buffer.begin(), buffer.begin() + realEnd_);
        window_.resize(static_cast<std::size_t>(std::min(length_, realEnd_ + kZeroPad)), 0);
        filled_ = true;
        return;
    }
    realEnd_ = std::min(length_, std::max<std::int64_t>(0, source_.Size() - start_));
    if (realEnd_ <= kWholeReadLimit) Fill(0, realEnd_ + std::min(kZeroPad, length_ - realEnd_));
}

void TagBody::LoadUnsynchronised() {
    realEnd_ = std::min(length_, std::max<std::int64_t>(0, source_.Size() - start_));
    // One zero past the real bytes is enough to decode an FF at the very end as
    // the full zero-padded body would.
    std::int64_t n = realEnd_ + std::min<std::int64_t>(1, length_ - realEnd_);
    // Decoding only shrinks the body; the zeros added after it fit in this room.
    window_.reserve(static_cast<std::size_t>(n + kZeroPad));
    Fill(0, n);
    std::size_t removed = RemoveUnsync(window_);
    window_.resize(window_.size() - removed);
    length_ -= static_cast<std::int64_t>(removed);
    // From here on the window holds decoded bytes, not the source's.
    fileBacked_ = false;
    realEnd_ = std::min(static_cast<std::int64_t>(window_.size()), length_);
    window_.resize(static_cast<std::size_t>(std::min(length_, realEnd_ + kZeroPad)), 0);
}

void TagBody::Prefetch(std::int64_t pos, std::int64_t n) {
    n = std::min(n, RealFrom(pos) + kZeroPad);
    if (n > 0 && fileBacked_ && !Covers(pos, n)) Miss(pos, n, 0);
}

void TagBody::Peek(std::int64_t pos, std::span<std::uint8_t> out, std::int64_t readAhead) {
    auto n = static_cast<std::int64_t>(out.size());
    if (!Covers(pos, n) && fileBacked_) Miss(pos, n, readAhead);
    CopyOut(pos, out);
}

std::span<std::uint8_t> TagBody::Content(std::int64_t pos, std::int64_t n, std::int64_t readAhead) {
    std::int64_t m = std::min(n, RealFrom(pos) + kZeroPad);
    if (m <= 0) return {};
    if (!Covers(pos, m)) {
        if (!fileBacked_) {
            scratch_.assign(static_cast<std::size_t>(m), 0);
            CopyOut(pos, scratch_);
            return scratch_;
        }
        Miss(pos, m, readAhead);
    }
    return std::span(window_).subspan(static_cast<std::size_t>(pos - winStart_),
                                      static_cast<std::size_t>(m));
}

bool TagBody::Covers(std::int64_t pos, std::int64_t n) const {
    return pos >= winStart_ && pos + n <= winStart_ + static_cast<std::int64_t>(window_.size());
}

// A run of misses just past the window means the frames are small: from then
// on each such miss doubles how far the next read looks ahead, so a long run of tiny frames costs
// one read per kMaxReadAhead bytes rather than one per frame. A jump (over a
// picture, say) starts again from nothing, so what is read ahead never exceeds
// what was walked through since, and skipped content is not read in bulk.
void TagBody::Miss(std::int64_t pos, std::int64_t n, std::int64_t readAhead) {
    const std::int64_t windowEnd = winStart_ + static_cast<std::int64_t>(window_.size());
    bool near = filled_ && pos >= winStart_ && pos - windowEnd <= kNearGap;
    nearMisses_ = near ? nearMisses_ + 1 : 0;
    ahead_ = nearMisses_ > kPatience ? std::clamp(ahead_ * 2, kFirstReadAhead, kMaxReadAhead) : 0;
    Fill(pos, n + std::min(std::max(readAhead, ahead_), RealFrom(pos + n)));
}

// Makes the window [pos, pos + n); never larger than the real bytes from pos
// plus a small allowance of zeros, whatever the tag claims.
void TagBody::Fill(std::int64_t pos, std::int64_t n) {
    filled_ = true;
    winStart_ = pos;
    window_.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, n)), 0);
    if (pos >= realEnd_) return;
    std::int64_t real = std::min(n, realEnd_ - pos);
    source_.ReadAt(start_ + pos, std::span(window_).first(static_cast<std::size_t>(real)));
}

void TagBody::CopyOut(std::int64_t pos, std::span<std::uint8_t> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int64_t at = pos + static_cast<std::int64_t>(i) - winStart_;
        if (at >= 0 && at < static_cast<std::int64_t>(window_.size())) {
            out[i] = window_[static_cast<std::size_t>(at)];
        }
    }
}

}  // namespace tavrin
