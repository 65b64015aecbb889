#include "mpeg/song_facts.h"

#include "base/byte_source.h"
#include "tags/id3v2_reader.h"

namespace tavrin {

SongFactsFound ReadSongFacts(ByteSource& source, SongTag& tag, StreamInfo& info) {
    // The stream reader needs the size anyway; knowing it first lets a file
    // deliver the head block in one read even when the file is shorter.
    source.Size();
    HeadCachedSource cached(source);
    SongFactsFound found;
    found.tag = ReadSongTag(cached, tag);
    found.stream = ReadStreamInfo(cached, info);
    return found;
}

}  // namespace tavrin
