/*
 * Reads the input's stream facts and its tag separately, each from a fresh source, then reads both
 * together with ReadSongFacts from a third, and traps on any difference.
 */
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/byte_source.h"
#include "mpeg/song_facts.h"
#include "mpeg/stream_info.h"
#include "tags/id3v2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tavrin::MemorySource source(std::span(data, size));
    tavrin::StreamInfo info;
    bool found = tavrin::ReadStreamInfo(source, info);
    tavrin::MemorySource tagSource(std::span(data, size));
    tavrin::SongTag tag;
    bool tagFound = tavrin::ReadSongTag(tagSource, tag);
    // Read together through the shared head block, nothing may change.
    tavrin::MemorySource again(std::span(data, size));
    tavrin::SongTag sharedTag;
    tavrin::StreamInfo sharedInfo;
    tavrin::SongFactsFound both = tavrin::ReadSongFacts(again, sharedTag, sharedInfo);
    // Both the found flags and the values must agree, so a read that fails one way and succeeds
    // the other also traps.
    if (both.stream != found || both.tag != tagFound || !(sharedInfo == info) ||
        !(sharedTag == tag)) {
        __builtin_trap();
    }
    return 0;
}
