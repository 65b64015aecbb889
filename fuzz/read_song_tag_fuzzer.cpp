#include "base/byte_source.h"
#include "fuzz/fuzz_file.h"
#include "tags/id3v2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = WriteFuzzInput(data, size);
    auto file = tavrin::FileReader::Open(path);
    if (!file) __builtin_trap();
    tavrin::SongTag tag;
    tavrin::ReadSongTag(*file, tag);
    // Each SEEK link moves at least 10 bytes forward, and every tag reads at
    // most its bytes plus small headers: reading far more than the file holds
    // would mean a loop or a size taken on trust.
    if (file->BytesRead() > 64 * (size + 64)) __builtin_trap();
    return 0;
}
