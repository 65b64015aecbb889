#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_source.h"
#include "ipod/artwork_db.h"

// The input is both the artwork database and the .ithmb its thumbnails point
// into, so that offsets and sizes the fuzzer finds land in real bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::MemorySource source(std::span(data, size));
    auto index = tavrin::ReadArtworkDb(source);
    if (source.BytesRead() > size) __builtin_trap();
    if (!index) return 0;
    for (const tavrin::ArtworkItem& item : (*index).Items()) {
        for (const tavrin::ArtworkThumb& thumb : item.Thumbs) {
            tavrin::MemorySource ithmb(std::span(data, size));
            auto image = tavrin::DecodeThumb(ithmb, thumb);
            if (!image) continue;
            // Only a thumbnail the file holds whole decodes, into a picture no
            // larger than its format's, every pixel there.
            auto format = tavrin::ThumbFormatOf(thumb.FormatId);
            if (!format || std::uint64_t{thumb.Offset} + thumb.Size > size) __builtin_trap();
            if (image->Width <= 0 || image->Height <= 0 || image->Width > format->Width ||
                image->Height > format->Height)
                __builtin_trap();
            if (image->Rgb.size() != std::size_t(image->Width) * std::size_t(image->Height) * 3)
                __builtin_trap();
        }
    }
    return 0;
}
