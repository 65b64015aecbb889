#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_source.h"
#include "tags/embedded_picture.h"
#include "tags/id3v2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::MemorySource source(std::span(data, size));
    tavrin::SongTag tag;
    tavrin::ReadSongTag(source, tag);
    // Each SEEK link moves at least 10 bytes forward, and every tag reads at
    // most its bytes plus small headers: reading far more than the input holds
    // would mean a loop or a size taken on trust.
    if (source.BytesRead() > 64 * (size + 64)) __builtin_trap();
    // The picture's walk is the tag's, and what it keeps lies inside the input.
    tavrin::MemorySource again(std::span(data, size));
    tavrin::EmbeddedPicture picture;
    if (tavrin::ReadId3Picture(again, picture) && picture.Data.size() > size) __builtin_trap();
    if (again.BytesRead() > 64 * (size + 64)) __builtin_trap();
    int width = 0, height = 0;
    tavrin::ImageSize(std::span(data, size), width, height);
    return 0;
}
