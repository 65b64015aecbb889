#include "fuzz/fuzz_file.h"
#include "mpeg/stream_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::StreamInfo info;
    tavrin::ReadStreamInfo(WriteFuzzInput(data, size), info);
    return 0;
}
