#include "export/export_plan.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

#include "base/text.h"
#include "base/utf8_path.h"

namespace tavrin {

namespace {

// Audio files an iPod holds, whose copies keep their kind of name: AAC and
// Apple Lossless songs (.m4a), audiobooks (.m4b), bought songs (.m4p), WAV and AIFF.
constexpr std::array<std::string_view, 8> kOwnExtensions = {".mp3", ".m4a", ".m4b", ".m4p",
                                                            ".mp4", ".wav", ".aif", ".aiff"};

bool IsReservedChar(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

void TrimDotsAndBlanks(std::string& s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

bool IsDeviceName(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    static const std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

std::string ReplaceReserved(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (IsReservedChar(static_cast<unsigned char>(c))) c = '_';
    }
    return out;
}

}  // namespace

std::string CreateTrack(std::string_view trNum) {
    std::string t(trNum);
    std::size_t slash = t.find('/');
    if (slash != std::string::npos && slash >= 1) {
        t.resize(slash);
        if (t.size() == 1) t.insert(0, "0");
    }
    std::erase_if(t, [](char c) {
        return std::string_view("?/\\:*\"<>|").find(c) != std::string_view::npos;
    });
    return t;
}

namespace {

// Reserved characters replaced, trailing dots and blanks trimmed, the fallback
// for what is left empty, and no more than maxBytes bytes.
std::string Mend(std::string_view text, std::string_view fallback, std::size_t maxBytes) {
    std::string name = ReplaceReserved(text);
    TrimDotsAndBlanks(name);
    name = std::string(CutAtChar(name, maxBytes));
    TrimDotsAndBlanks(name);
    return name.empty() ? std::string(fallback) : name;
}

// A name that begins with a dot is hidden by file managers and shells.
void UnhideName(std::string& name) {
    if (!name.empty() && name.front() == '.') name.front() = '_';
}

// CON and CON.txt are both the console on Windows: mark the part before the dot.
void MarkDeviceName(std::string& name) {
    if (IsDeviceName(name)) name.insert(std::min(name.find('.'), name.size()), 1, '_');
}

}  // namespace

std::string SafeName(std::string_view text, std::string_view fallback, std::size_t maxBytes) {
    std::string name = Mend(text, fallback, maxBytes - 1);
    UnhideName(name);
    MarkDeviceName(name);
    return name;
}

std::string SongExtension(std::string_view songPath) {
    const std::size_t slash = songPath.find_last_of("/\\");
    const std::string_view name =
        slash == std::string_view::npos ? songPath : songPath.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        std::string ext(name.substr(dot));
        for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (std::find(kOwnExtensions.begin(), kOwnExtensions.end(), ext) != kOwnExtensions.end())
            return ext;
    }
    return ".mp3";
}

std::string SongFileName(const SongRow& row, int clash) {
    const std::string extension = SongExtension(row.Path);
    const std::string track = ReplaceReserved(CreateTrack(row.Track));
    const std::string suffix = clash > 1 ? " (" + std::to_string(clash) + ")" : "";
    // Room for prefix, blank and title, with one byte spare for a device-name mark.
    const std::size_t room = 255 - 1 - extension.size() - suffix.size() - 1;
    const std::string title = Mend(row.Title, "Untitled", room);
    // The title keeps at least half the room, so a long track never empties it.
    const std::size_t trackRoom =
        std::max(room - std::min(room, title.size()), room - std::min(title.size(), room / 2));
    std::string name = std::string(CutAtChar(track, trackRoom)) + " ";
    name += Mend(title, "Untitled", room - (name.size() - 1));
    UnhideName(name);
    MarkDeviceName(name);
    return name + suffix + extension;
}

std::optional<std::string> IpodRootOfSong(const std::string& songPath) {
    const std::filesystem::path song = PathFromUtf8(songPath);
    const std::filesystem::path folder = song.parent_path();  // Fnn
    const std::filesystem::path music = folder.parent_path();
    const std::filesystem::path control = music.parent_path();
    if (!song.has_filename() || folder.filename().empty() ||
        FoldCase(Utf8FromPath(music.filename())) != "music" ||
        FoldCase(Utf8FromPath(control.filename())) != "ipod_control")
        return std::nullopt;
    return Utf8FromPath(control.parent_path());
}

namespace {

// The path with links and ".." resolved as far as it exists, with "/"
// separators, no trailing separator, and on Windows folded to one case.
std::string ComparablePath(const std::string& utf8) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(PathFromUtf8(utf8), ec);
    std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
    if (!ec) p = resolved;
    const std::u8string generic = p.lexically_normal().generic_u8string();
    std::string s(generic.begin(), generic.end());
    while (s.size() > 1 && s.back() == '/') s.pop_back();
#ifdef _WIN32
    s = FoldCase(s);
#endif
    return s;
}

}  // namespace

Status CheckExportFolder(const std::string& folder, const std::string& ipodRoot) {
    const std::string f = ComparablePath(folder);
    std::string r = ComparablePath(ipodRoot);
    if (!r.ends_with('/')) r += '/';
    if (f + '/' == r || f.starts_with(r)) return Error{ExportError::FolderOnIpod, folder};
    return Ok();
}

std::vector<ExportItem> PlanExport(const std::vector<SongRow>& songs, const std::string& folder,
                                   bool organize, const NameTemplate* names) {
    if (names && names->Kind() != NameTemplate::Layout::Template) {
        organize = names->Kind() == NameTemplate::Layout::Organized;
        names = nullptr;
    }
    // The albums of more than one disc, whose %disc is not empty.
    std::unordered_set<std::string> manyDiscs;
    auto albumKey = [](const SongRow& row) {
        return FoldCase(NameTemplate::AlbumArtistOf(row)) + '\n' + FoldCase(row.Album);
    };
    if (names) {
        for (const SongRow& row : songs) {
            const std::size_t slash = row.Disc.find('/');
            const std::string count = slash == std::string::npos ? "" : row.Disc.substr(slash + 1);
            if (std::atoi(row.Disc.c_str()) > 1 || std::atoi(count.c_str()) > 1)
                manyDiscs.insert(albumKey(row));
        }
    }
    std::vector<ExportItem> plan;
    plan.reserve(songs.size());
    std::unordered_set<std::string> taken;
    const std::filesystem::path base = PathFromUtf8(folder);
    for (const SongRow& row : songs) {
        std::filesystem::path dir = base;
        const MediaClass media = row.Stats.Known ? MediaClassOf(row.Stats) : MediaClass::Music;
        // A template names the music; what the iPod filed apart keeps its folders.
        const bool templated = names && media == MediaClass::Music;
        if (names ? !templated : organize) {
            // What the iPod filed apart stays apart: a podcast by its show (the
            // album), an audiobook by its author, a video on its own.
            switch (row.Stats.Known ? MediaClassOf(row.Stats) : MediaClass::Music) {
                case MediaClass::Podcast:
                    dir /= "Podcasts";
                    dir /= PathFromUtf8(SafeName(row.Album, "Unknown Show"));
                    break;
                case MediaClass::Audiobook:
                    dir /= "Audiobooks";
                    dir /= PathFromUtf8(SafeName(row.Artist, "Unknown Author"));
                    break;
                case MediaClass::Video:
                    dir /= "Videos";
                    break;
                case MediaClass::Music:
                    dir /= PathFromUtf8(SafeName(row.Artist, "Unknown Artist"));
                    dir /= PathFromUtf8(SafeName(row.Album, "Unknown Album"));
                    break;
            }
        }
        ExportItem item;
        item.source = row.Path;
        item.kind = row.Kind;
        const bool many = templated && manyDiscs.count(albumKey(row)) > 0;
        for (int clash = 1;; ++clash) {
            std::filesystem::path path = dir;
            if (templated) {
                const std::string extension = SongExtension(row.Path);
                const std::string suffix = clash > 1 ? " (" + std::to_string(clash) + ")" : "";
                std::vector<std::string> parts =
                    names->Parts(row, many, 255 - extension.size() - suffix.size());
                parts.back() += suffix + extension;
                for (const std::string& part : parts) path /= PathFromUtf8(part);
            } else {
                path /= PathFromUtf8(SongFileName(row, clash));
            }
            std::string destination = Utf8FromPath(path);
            if (taken.insert(FoldCase(destination)).second) {
                item.destination = std::move(destination);
                item.renamed = clash > 1;
                break;
            }
        }
        plan.push_back(std::move(item));
    }
    return plan;
}

}  // namespace tavrin
