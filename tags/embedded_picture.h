#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrin {

class ByteSource;

// A picture a song's tags carry: the image file's bytes as stored.
struct EmbeddedPicture {
    std::string MimeType;  // "image/jpeg", "image/png", ... as the tag says
    std::vector<std::uint8_t> Data;
    // From the image's own header (JPEG, PNG, GIF, BMP); 0 where it gives none.
    int Width = 0, Height = 0;

    bool operator==(const EmbeddedPicture&) const = default;
};

// A picture larger than this is not taken: no cover needs it, and a damaged
// tag could claim anything.
inline constexpr std::size_t kMaxPictureBytes = 16u << 20;

// The width and height an image's header states: JPEG (its first frame
// header), PNG, GIF or BMP. False for anything else or a cut-off header.
bool ImageSize(std::span<const std::uint8_t> image, int& width, int& height);

// The MIME type of an image by its first bytes; empty when it is none of the
// four kinds above.
std::string ImageMimeType(std::span<const std::uint8_t> image);

// The ID3v2 picture (APIC, or PIC in version 2.2) of a song: its front cover
// where it has one, else its first picture. False when it has none.
bool ReadId3Picture(ByteSource& source, EmbeddedPicture& picture);

// What a picture is without its bytes: all that describing it needs.
struct PictureFacts {
    std::string MimeType;
    std::uint64_t Bytes = 0;
    int Width = 0, Height = 0;

    bool operator==(const PictureFacts&) const = default;
};

// The bytes of a picture read to describe it: a JPEG's frame header nearly
// always lies within them; one that lies further (a long EXIF segment) costs
// the picture's whole read.
inline constexpr std::int64_t kPictureHead = 4096;

// As ReadId3Picture, reading only the picture's first bytes where they tell
// its type and size.
bool ReadId3PictureFacts(ByteSource& source, PictureFacts& facts);

}  // namespace tavrin
