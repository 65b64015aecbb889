#pragma once

#include <cstdint>

#include "base/byte_source.h"
#include "mp4/mp4_reader.h"
#include "mpeg/stream_info.h"
#include "tags/song_tag.h"

// A song's file read with the reader its format calls for: an iPod holds MP3
// songs and, for AAC and Apple Lossless, MP4 files.
namespace tavrin {

enum class SongFormat : std::uint8_t { Mpeg, Mp4 };

// Mp4 when the file starts like an MP4 file (a whole 'ftyp' box first), else
// Mpeg: an MP3 song may start with anything, a tag or junk before its frames.
SongFormat FormatOf(ByteSource& source);

enum class SongParts : std::uint8_t { Tag, TagAndStream };

// What a song's file held.
struct SongFile {
    SongFormat format = SongFormat::Mpeg;
    // ID3 tags for an MPEG file, the iTunes-style tags for an MP4 one.
    SongTag tag;
    bool tagFound = false;
    // An MPEG file's stream facts.
    StreamInfo stream;
    bool streamFound = false;
    // An MP4 file's first audio track.
    Mp4Stream mp4;
    bool mp4Found = false;
};

// Reads the file's tag and, when asked, its stream facts. An MP4 file's audio
// is never searched for MPEG frames: such a search would only find noise that
// looks like a frame header.
SongFile ReadSongFile(ByteSource& source, SongParts parts = SongParts::TagAndStream);

// What named a song: its ID3v2 tag, its MP4 tags, the iPod's database, nothing.
enum class TitleSource : std::uint8_t { None, Id3, Mp4, Database };

// The title of a song from its tags, for the list: the ID3v2 tag's, else for
// an MP4 file its MP4 tags' (tag then holds those alone), read only when no
// ID3v2 title named it; a title of blanks is none. The ID3v2 tag's header and,
// for most songs, the whole tag lie in the first block, so that a titled song
// costs the reads of the ID3v2 reader alone and a source holding only the
// file's first block (what a load's queue read) serves most songs.
// With lossless, also whether an MP4 file's audio is Apple Lossless, which a
// song the iPod's database does not list is known by.
TitleSource ReadTitleTag(ByteSource& head, SongTag& tag,
                         bool* lossless = nullptr);  // never Database

}  // namespace tavrin
