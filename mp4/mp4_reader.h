#pragma once

#include <cstdint>
#include <string>

#include "base/byte_source.h"
#include "tags/embedded_picture.h"
#include "tags/song_tag.h"

// MP4 files as iTunes and the iPod keep AAC and Apple Lossless songs: a tree
// of boxes (size, four-letter type, body) whose 'moov' box describes the
// tracks and holds the tags, wherever it lies among the top-level boxes.
namespace tavrin {

// True when the source starts like an MP4/M4A file: a whole 'ftyp' box first.
bool IsMp4(ByteSource& source);

// Reads the iTunes-style tags of moov.udta.meta.ilst (or moov.meta.ilst) into
// tag: ©nam Title, ©ART Artist (aART when ©ART is absent), ©alb Album, ©gen
// Genre (else gnre, an ID3v1 genre number plus one), trkn Track ("3/12", or
// "3" without a total), ©day Year, ©cmt Comment, ©wrt Composer, cprt
// Copyright, ©too EncodedBy. ©day keeps its first four characters when they
// are digits (a full date "2004-05-01T07:00:00Z" is the year 2004, as an ID3v2.4
// recording time is) and is kept as stored otherwise. Each text keeps at most
// 64 KiB. Fields the file does not give are left as the caller put them.
// Returns true when an ilst was found in a file that IsMp4 accepts.
bool ReadMp4Tag(ByteSource& source, SongTag& tag);

// The first cover picture (covr) of the tags. False when there is none, or
// none of at most kMaxPictureBytes.
bool ReadMp4Picture(ByteSource& source, EmbeddedPicture& picture);

// The facts of a file's first audio track.
struct Mp4Stream {
    // "ALAC"; for an 'mp4a' entry the coder its audio configuration names
    // ("AAC", HE-AAC included, "ALS", "SLS", "MP3", ...), "MP3" for MPEG audio
    // named by the decoder configuration alone, "mp4a" for what has no name
    // here; the sample entry's four letters for any other codec.
    std::string Codec;
    // kbit/s: the average an AAC configuration (esds) states when it states
    // one, else the track's sample bytes over its length, else the average an
    // ALAC configuration states (some encoders put the uncompressed rate there,
    // so for ALAC it comes last).
    std::int32_t Bitrate = 0;
    // The rate and channels the decoder puts out: for MPEG-4 audio its
    // configuration's (an HE-AAC stream plays at twice its core's rate, and
    // parametric stereo makes two channels of one), else the sample entry's.
    std::int32_t SampleRate = 0;
    std::int32_t Channels = 0;
    // What the track's edit list plays (without an AAC encoder's priming
    // samples), else the track's own duration (mdhd), else the movie's (mvhd).
    std::int64_t DurationMs = 0;
    std::int64_t FileSize = 0;

    bool operator==(const Mp4Stream&) const = default;
};

// Where the file's media data (the body of its first top-level 'mdat' box)
// lies: what a tag editor leaves as it was when it rewrites the tags. False
// for a file that IsMp4 does not accept or that holds no whole 'mdat'.
bool FindMp4MediaData(ByteSource& source, std::int64_t& offset, std::int64_t& length);

// Returns true when an audio track was found in a file that IsMp4 accepts.
// A fragmented file (its samples in 'moof' boxes, which this reader does not
// walk) gives false: its length and size could not be told.
bool ReadMp4Stream(ByteSource& source, Mp4Stream& stream);

// Whether the file's first audio track is Apple Lossless ('alac' entry): its
// sample entry alone, none of the sample tables, so that a load can tell it
// from the blocks that hold the tags.
bool IsAppleLossless(ByteSource& source);

}  // namespace tavrin
