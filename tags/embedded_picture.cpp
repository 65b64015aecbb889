/*
 * Recognises the four image kinds a tag picture may hold by their first bytes and reads the width
 * and height each one's header states. ImageSize sniffs the type through ImageMimeType, then reads
 * fixed header offsets for PNG, GIF and BMP. A JPEG instead goes to JpegSize, which walks its
 * marker segments up to the first frame header.
 */
#include "tags/embedded_picture.h"

#include <algorithm>
#include <cstring>

namespace tavrin {

namespace {

int Be16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}

int Le16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// The first byte is widened to 64 bits before its 24-bit shift, so a top byte of 0x80 or more
// gives a positive value rather than overflowing an int.
std::int64_t Be32(const std::uint8_t* p) {
    return (std::int64_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

std::int64_t Le32(const std::uint8_t* p) {
    return (std::int64_t{p[3]} << 24) | (p[2] << 16) | (p[1] << 8) | p[0];
}

bool StartsWith(std::span<const std::uint8_t> b, const char* magic, std::size_t n) {
    return b.size() >= n && std::memcmp(b.data(), magic, n) == 0;
}

bool JpegSize(std::span<const std::uint8_t> b, int& width, int& height) {
    // Segments after the start marker, each with its length, up to the first
    // frame header (SOF0 to SOF15 but for DHT, JPG and DAC).
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return false;
        const std::uint8_t marker = b[at + 1];
        // A run of FF bytes before a marker is padding: stepping one byte lets the next FF pair
        // with the real marker code.
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // These markers carry no length field, so only their two marker bytes are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const std::size_t length = static_cast<std::size_t>(Be16(&b[at + 2]));
        if (length < 2) return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The frame header holds a length (2) and a precision (1) after the marker, then
            // height and width, so bytes up to at + 8 must exist.
            if (at + 9 > b.size()) return false;
            height = Be16(&b[at + 5]);
            width = Be16(&b[at + 7]);
            return width > 0 && height > 0;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // no frame before the data
        at += 2 + length;
    }
    return false;
}

}  // namespace

std::string ImageMimeType(std::span<const std::uint8_t> b) {
    if (StartsWith(b, "\xFF\xD8\xFF", 3)) return "image/jpeg";
    if (StartsWith(b, "\x89PNG\r\n\x1A\n", 8)) return "image/png";
    if (StartsWith(b, "GIF87a", 6) || StartsWith(b, "GIF89a", 6)) return "image/gif";
    if (StartsWith(b, "BM", 2)) return "image/bmp";
    return {};
}

bool ImageSize(std::span<const std::uint8_t> b, int& width, int& height) {
    const std::string type = ImageMimeType(b);
    std::int64_t w = 0, h = 0;
    if (type == "image/jpeg") return JpegSize(b, width, height);
    if (type == "image/png") {
        if (b.size() < 24 || std::memcmp(&b[12], "IHDR", 4) != 0) return false;
        w = Be32(&b[16]);
        h = Be32(&b[20]);
    } else if (type == "image/gif") {
        if (b.size() < 10) return false;
        w = Le16(&b[6]);
        h = Le16(&b[8]);
    } else if (type == "image/bmp") {
        if (b.size() < 26) return false;
        w = Le32(&b[18]);
        h = Le32(&b[22]);
        // A BMP stores a negative height for top-down rows; read unsigned, 0xFFFFFFFF becomes 2^32
        // - 0xFFFFFFFF = 1.
        if (h >= (std::int64_t{1} << 31)) h = (std::int64_t{1} << 32) - h;  // top-down rows
    } else {
        return false;
    }
    // Capping each side at one million keeps the casts to int below in range.
    if (w <= 0 || h <= 0 || w > 1'000'000 || h > 1'000'000) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

}  // namespace tavrin
