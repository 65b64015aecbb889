/*
 * Reads a song's file with the MPEG or MP4 readers, chosen by how the file starts: either its tag
 * and stream facts for a SongFile, or just enough to title the song in the list.
 */
#include "ipod/song_file.h"

#include <string_view>

#include "mpeg/song_facts.h"
#include "tags/id3v2_reader.h"

namespace tavrin {

namespace {

// As the list sees it: a title of blanks is no title.
bool IsBlank(std::string_view text) {
    // Empty text also has no non-blank character, so it counts as blank too.
    return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

SongFormat FormatOf(ByteSource& source) {
    return IsMp4(source) ? SongFormat::Mp4 : SongFormat::Mpeg;
}

SongFile ReadSongFile(ByteSource& source, SongParts parts) {
    SongFile song;
    song.format = FormatOf(source);
    const bool stream = parts == SongParts::TagAndStream;
    if (song.format == SongFormat::Mp4) {
        song.tagFound = ReadMp4Tag(source, song.tag);
        if (stream) song.mp4Found = ReadMp4Stream(source, song.mp4);
    } else if (stream) {
        // One pass yields both the tag and the stream facts, each with its own found flag.
        const SongFactsFound found = ReadSongFacts(source, song.tag, song.stream);
        song.tagFound = found.tag;
        song.streamFound = found.stream;
    } else {
        song.tagFound = ReadSongTag(source, song.tag);
    }
    return song;
}

TitleSource ReadTitleTag(ByteSource& head, SongTag& tag, bool* lossless) {
    if (lossless) *lossless = FormatOf(head) == SongFormat::Mp4 && IsAppleLossless(head);
    ReadSongTag(head, tag);
    if (!IsBlank(tag.Title)) return TitleSource::Id3;
    if (FormatOf(head) != SongFormat::Mp4) return TitleSource::None;
    // Cleared first so that tag holds the MP4 tags alone, with nothing left from the ID3v2 read.
    ClearSongTag(tag);
    return ReadMp4Tag(head, tag) && !IsBlank(tag.Title) ? TitleSource::Mp4 : TitleSource::None;
}

}  // namespace tavrin
