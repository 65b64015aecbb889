#include "picture/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace tavrin {

namespace {

// libjpeg reports a failure by calling error_exit, which must not return; a
// jump back to the encoder leaves no C++ frame between the two.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->back, 1);
}

void Quiet(j_common_ptr, int) {}

// Kept apart from any C++ object with a destructor, which a jump back would
// skip; what libjpeg allocates for the output lies in the caller's frame.
bool Compress(const Image& image, int quality, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpBack;
    errors.base.emit_message = Quiet;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = static_cast<JDIMENSION>(image.Width);
    info.image_height = static_cast<JDIMENSION>(image.Height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image.Width) * 3;
    while (info.next_scanline < info.image_height) {
        // libjpeg takes rows as non-const pointers but only reads them.
        auto* row = const_cast<JSAMPLE*>(image.Rgb.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const Image& image, int quality) {
    if (image.Empty() || image.Width > JPEG_MAX_DIMENSION || image.Height > JPEG_MAX_DIMENSION)
        return {};
    if (image.Rgb.size() !=
        static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 3)
        return {};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool done = Compress(image,
                               quality < 1     ? 1
                               : quality > 100 ? 100
                                               : quality,
                               &out, &outSize);
    std::vector<std::uint8_t> bytes;
    if (done) bytes.assign(out, out + outSize);
    std::free(out);
    return bytes;
}

}  // namespace tavrin
