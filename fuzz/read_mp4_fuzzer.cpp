#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_source.h"
#include "mp4/mp4_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::MemorySource source(std::span(data, size));
    tavrin::SongTag tag;
    tavrin::Mp4Stream stream;
    tavrin::IsMp4(source);
    tavrin::ReadMp4Tag(source, tag);
    tavrin::ReadMp4Stream(source, stream);
    tavrin::IsAppleLossless(source);
    std::int64_t at = 0, length = 0;
    if (tavrin::FindMp4MediaData(source, at, length) &&
        (at < 0 || length < 0 || at + length > static_cast<std::int64_t>(size)))
        __builtin_trap();
    tavrin::EmbeddedPicture picture;
    if (tavrin::ReadMp4Picture(source, picture) && picture.Data.size() > size) __builtin_trap();
    // Each walk reads a box's header once and a field's bytes at most once
    // (a header takes 8 of the input's bytes, and at most 16 are read for it);
    // reading far more than the input holds would mean a loop or a size taken
    // on trust.
    if (source.BytesRead() > 64 * (size + 64)) __builtin_trap();
    return 0;
}
