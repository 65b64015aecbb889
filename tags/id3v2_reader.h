#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tags/song_tag.h"

namespace tavrin {

class ByteSource;

// Reads the ID3v2 tags of a file (or any byte source) into tag: the tags at the start of the file
// (following SEEK frames), or else a tag appended before an optional ID3v1 tag
// and marked by a footer. Returns true when at least one tag was found; when none
// was, tag is left as the caller passed it.
bool ReadSongTag(const std::string& path, SongTag& tag);
bool ReadSongTag(ByteSource& source, SongTag& tag);

// Reads the tag whose header starts at offset into tag; returns the offset of
// the next tag named by a SEEK frame, or -1.
std::int64_t ParseId3v2Tag(ByteSource& source, std::int64_t offset, SongTag& tag);

// The text a frame's content gives for the record: text frames their text,
// comments and user URLs the part after the description, SEEK its offset in
// decimal; anything else is empty.
std::string DecodeFrameContent(std::span<const std::uint8_t> content, std::string_view id);

}  // namespace tavrin
