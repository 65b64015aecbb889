/*
 * Builds a listening history or library file from a read iPod database, as text in one of three
 * formats: a tab-separated scrobbler log, a JSON array of listens, or an iTunes-style XML property
 * list. The two play formats share RecentPlays, which spreads each track's recent plays back from
 * its last play time and sorts them. The XML format walks every track and playlist through the
 * small Plist writer. WriteHistory picks the writer by format and fills the HistoryFile's text and
 * counts. MakeHistory loads the database first and, for the XML format with an export folder, maps
 * songs to their exported copies so Location names those.
 */
#include "library/history.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "base/json_line.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "export/export_plan.h"
#include "ipod/discovery.h"
#include "library/load.h"

namespace tavrin {

namespace {

// One play as the logs list it.
struct Play {
    // On the same scale as LastPlayed; track points into the database, which must outlive the
    // list.
    std::int64_t at;
    const DbTrack* track;
};

// songs is set to the number of tracks with any recent play, and the list holds one entry per
// play.
std::vector<Play> RecentPlays(const ITunesDb& db, std::size_t& songs) {
    std::vector<Play> plays;
    songs = 0;
    for (const DbTrack& t : db.Tracks) {
        // A track with recent plays but no last-played time has nothing to count back from and is
        // left out.
        if (t.RecentPlays == 0 || t.LastPlayed <= 0) continue;
        ++songs;
        // Played back to back at the most: a second at the least between them.
        const std::int64_t length = std::max<std::int64_t>(1, (t.LengthMs + 500) / 1000);
        for (std::uint32_t k = 0; k < t.RecentPlays; ++k)
            plays.push_back({t.LastPlayed - static_cast<std::int64_t>(k) * length, &t});
    }
    // Stable, so plays at equal times keep the database's track order.
    std::stable_sort(plays.begin(), plays.end(),
                     [](const Play& a, const Play& b) { return a.at < b.at; });
    return plays;
}

// A field of a tab-separated line: tabs and line ends would break the line.
std::string Field(std::string_view text) {
    // "a\tb" becomes "a b"; nothing is removed, so the length is unchanged.
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

void Scrobbler(const ITunesDb& db, const HistorySettings& settings, HistoryFile& file) {
    const std::vector<Play> plays = RecentPlays(db, file.songs);
    std::string& out = file.text;
    // The client name goes through Field too, since it sits on a header line.
    out = "#AUDIOSCROBBLER/1.1\n#TZ/UTC\n#CLIENT/" + Field(settings.client) + "\n";
    for (const Play& p : plays) {
        const DbTrack& t = *p.track;
        out += Field(t.Artist) + '\t' + Field(t.Album) + '\t' + Field(t.Title) + '\t';
        // The track number column is left empty when unknown, which keeps every line's column
        // count the same.
        if (t.TrackNumber > 0) out += std::to_string(t.TrackNumber);
        // The length uses the same rounding as RecentPlays; the final tab before the line end
        // leaves a last, empty field.
        out += '\t' + std::to_string((t.LengthMs + 500) / 1000) + "\tL\t" + std::to_string(p.at) +
               "\t\n";
    }
    file.plays = plays.size();
}

void ListenBrainz(const ITunesDb& db, HistoryFile& file) {
    const std::vector<Play> plays = RecentPlays(db, file.songs);
    std::string& out = file.text;
    out = "[";
    for (std::size_t i = 0; i < plays.size(); ++i) {
        const DbTrack& t = *plays[i].track;
        // Each listen goes on its own line, and an empty history comes out as "[\n]\n".
        out += i == 0 ? "\n" : ",\n";
        JsonLineWriter listen(out);
        listen.Field("listened_at", plays[i].at);
        JsonLineWriter meta = listen.Object("track_metadata");
        meta.Field("artist_name", std::string_view(t.Artist));
        meta.Field("track_name", std::string_view(t.Title));
        if (!t.Album.empty()) meta.Field("release_name", std::string_view(t.Album));
        JsonLineWriter info = meta.Object("additional_info");
        info.Field("duration_ms", t.LengthMs);
        if (t.TrackNumber > 0) info.Field("tracknumber", t.TrackNumber);
        // Objects are closed innermost first, the reverse of the order they were opened in.
        info.Close();
        meta.Close();
        listen.Close();
    }
    out += "\n]\n";
    file.plays = plays.size();
}

// Text as XML character data: the markup characters escaped, and what XML
// 1.0 cannot hold at all (control characters) left out.
std::string Xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                // Bytes of 0x80 and above pass, so UTF-8 sequences stay whole; carriage returns
                // and the other control characters are dropped.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
    return out;
}

// A path as a file URL, as iTunes writes them: file://localhost/ and the path
// with its bytes outside the plain ones percent-encoded.
std::string FileUrl(const std::string& path) {
    std::string generic = path;
    std::replace(generic.begin(), generic.end(), '\\', '/');
    static const char* kHex = "0123456789ABCDEF";
    std::string url = "file://localhost";
    if (generic.empty() || generic[0] != '/') url += '/';
    for (unsigned char c : generic) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/' || c == ':';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // Each other byte becomes two uppercase hex digits, high nibble first: a space (0x20)
            // becomes %20.
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Appends to the caller's string with one tab of indent per open element. Key writes the indent
// and the key with no line end, so the value follows on the same line, and for that reason
// OpenAfterKey writes no indent. Each Open or OpenAfterKey must be matched by a Close, which pops
// one tab.
class Plist {
  public:
    explicit Plist(std::string& out) : out_(out) {}
    void Key(std::string_view key) { out_ += indent_ + "<key>" + Xml(key) + "</key>"; }
    void Integer(std::string_view key, std::int64_t value) {
        Key(key);
        out_ += "<integer>" + std::to_string(value) + "</integer>\n";
    }
    void String(std::string_view key, std::string_view value) {
        Key(key);
        out_ += "<string>" + Xml(value) + "</string>\n";
    }
    void Date(std::string_view key, std::int64_t unixTime) {
        Key(key);
        out_ += "<date>" + IsoTime(unixTime) + "</date>\n";
    }
    void True(std::string_view key) {
        Key(key);
        out_ += "<true/>\n";
    }
    void Open(const char* element) {
        out_ += indent_ + "<" + element + ">\n";
        indent_ += '\t';
    }
    void OpenAfterKey(const char* element) {
        out_ += std::string("<") + element + ">\n";
        indent_ += '\t';
    }
    void Close(const char* element) {
        indent_.pop_back();
        out_ += indent_ + "</" + element + ">\n";
    }

  private:
    std::string& out_;
    std::string indent_;
};

void ItunesXml(const ITunesDb& db, const HistorySettings& settings, HistoryFile& file) {
    std::string& out = file.text;
    out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    Plist p(out);
    p.Open("dict");
    p.Integer("Major Version", 1);
    p.Integer("Minor Version", 1);
    p.String("Application Version", settings.client);
    p.Key("Tracks");
    p.OpenAfterKey("dict");
    for (const DbTrack& t : db.Tracks) {
        // Each track's dictionary is keyed by its Id as text, and the Id is repeated inside as
        // Track ID.
        p.Key(std::to_string(t.Id));
        p.OpenAfterKey("dict");
        p.Integer("Track ID", t.Id);
        if (!t.Title.empty()) p.String("Name", t.Title);
        if (!t.Artist.empty()) p.String("Artist", t.Artist);
        if (!t.AlbumArtist.empty()) p.String("Album Artist", t.AlbumArtist);
        if (!t.Album.empty()) p.String("Album", t.Album);
        if (!t.Genre.empty()) p.String("Genre", t.Genre);
        if (!t.Composer.empty()) p.String("Composer", t.Composer);
        if (!t.FileType.empty()) p.String("Kind", t.FileType);
        if (t.LengthMs > 0) p.Integer("Total Time", t.LengthMs);
        if (t.TrackNumber > 0) p.Integer("Track Number", t.TrackNumber);
        if (t.TrackCount > 0) p.Integer("Track Count", t.TrackCount);
        if (t.Year > 0) p.Integer("Year", t.Year);
        if (t.Bitrate > 0) p.Integer("Bit Rate", t.Bitrate);
        if (t.SampleRate > 0) p.Integer("Sample Rate", t.SampleRate);
        if (t.DateAdded > 0) p.Date("Date Added", t.DateAdded);
        if (t.PlayCount > 0) p.Integer("Play Count", t.PlayCount);
        if (t.LastPlayed > 0) p.Date("Play Date UTC", t.LastPlayed);
        if (t.SkipCount > 0) p.Integer("Skip Count", t.SkipCount);
        if (t.LastSkipped > 0) p.Date("Skip Date", t.LastSkipped);
        // The rating is clamped to 0 to 5 and scaled by 20: 4 gives 80.
        if (t.Rating > 0) p.Integer("Rating", std::clamp(t.Rating, 0, 5) * 20);
        if (t.Compilation) p.True("Compilation");
        // The 64-bit id becomes 16 uppercase hex digits, most significant first: 0x1A gives
        // 000000000000001A.
        if (t.DbId != 0) {
            static const char* kHex = "0123456789ABCDEF";
            std::string id(16, '0');
            for (int i = 0; i < 16; ++i)
                id[static_cast<std::size_t>(15 - i)] = kHex[(t.DbId >> (4 * i)) & 15];
            p.String("Persistent ID", id);
        }
        const std::string songPath = SongPathOfLocation(t.Location);
        if (!songPath.empty()) {
            // An exported copy, found by the case-folded song path, is named in place of the file
            // on the iPod.
            const auto copy = settings.copies.find(FoldCase(songPath));
            p.String("Location",
                     FileUrl(copy != settings.copies.end()
                                 ? copy->second
                                 : Utf8FromPath(RootPath(settings.root) / PathFromUtf8(songPath))));
        }
        p.Close("dict");
        // songs counts every track written; plays is left unset for this format.
        ++file.songs;
    }
    p.Close("dict");
    p.Key("Playlists");
    p.OpenAfterKey("array");
    // Playlists are numbered from 1 in database order.
    std::uint32_t playlistId = 0;
    for (const DbPlaylist& list : db.Playlists) {
        p.Open("dict");
        p.String("Name", list.Name);
        if (list.Master) p.True("Master");
        p.Integer("Playlist ID", ++playlistId);
        p.Key("Playlist Items");
        p.OpenAfterKey("array");
        // Items refer to tracks by the same Ids used as the track keys above.
        for (std::uint32_t id : list.TrackIds) {
            p.Open("dict");
            p.Integer("Track ID", id);
            p.Close("dict");
        }
        p.Close("array");
        p.Close("dict");
    }
    p.Close("array");
    p.Close("dict");
    out += "</plist>\n";
}

}  // namespace

std::optional<HistoryFormat> HistoryFormatNamed(std::string_view name) {
    if (name == "scrobbler") return HistoryFormat::Scrobbler;
    if (name == "listenbrainz") return HistoryFormat::ListenBrainz;
    if (name == "itunes-xml") return HistoryFormat::ItunesXml;
    // Any other name, including different letter case, gives no format.
    return std::nullopt;
}

const char* HistoryFileName(HistoryFormat format) {
    switch (format) {
        case HistoryFormat::Scrobbler:
            return ".scrobbler.log";
        case HistoryFormat::ListenBrainz:
            return "listens.json";
        case HistoryFormat::ItunesXml:
            // Falls to the final return, so iTunes XML and any value outside the listed ones get
            // the same name.
            break;
    }
    return "iTunes Library.xml";
}

HistoryFile WriteHistory(const ITunesDb& db, HistoryFormat format,
                         const HistorySettings& settings) {
    HistoryFile file;
    switch (format) {
        case HistoryFormat::Scrobbler:
            Scrobbler(db, settings, file);
            break;
        case HistoryFormat::ListenBrainz:
            ListenBrainz(db, file);
            break;
        case HistoryFormat::ItunesXml:
            ItunesXml(db, settings, file);
            break;
    }
    return file;
}

std::optional<Result<HistoryFile>> MakeHistory(const LoadedLibrary& library,
                                               const HistoryRequest& request,
                                               std::stop_token stop) {
    const Result<ITunesDb>* db = library.Database(stop);
    // No database result at all gives nullopt, which the caller can tell apart from a failed read
    // returned as an error.
    if (!db) return std::nullopt;
    if (!*db) return Result<HistoryFile>(db->error());
    HistorySettings settings;
    settings.client = request.client;
    settings.root = library.root;
    // Copies are mapped only for the XML format, the one that writes file locations; each planned
    // destination is keyed by its source's song key.
    if (request.exportFolder && request.format == HistoryFormat::ItunesXml) {
        for (const ExportItem& item :
             PlanExport(request.rows, *request.exportFolder, request.organize, request.names.get()))
            settings.copies.emplace(SongKeyOfPath(item.source), item.destination);
    }
    return Result<HistoryFile>(WriteHistory(**db, request.format, settings));
}

std::string IsoTime(std::int64_t unixTime) {
    // Days to a civil date (Howard Hinnant's algorithm): no time zone or C
    // library's gmtime, which differs between the systems.
    std::int64_t days = unixTime / 86400, seconds = unixTime % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    // Always UTC with a Z suffix: 0 gives 1970-01-01T00:00:00Z.
    return text;
}

}  // namespace tavrin
