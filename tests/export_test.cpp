/*
 * Checks the export path from tag rows to files on disk: turning tags into track prefixes, file
 * and folder names and whole destinations (plain, organized by artist and album, or by a parsed
 * name template), refusing export folders on the iPod, writing files atomically, and copying with
 * progress reports, cancellation, failure records and a policy for files already at a destination.
 * Most tests build rows with Row or the Export fixture, plan them with PlanExport, optionally
 * settle existing files with ResolveExisting, then run RunExport or ExportSongs and compare the
 * output tree. The fixture gives each test a fresh iPod tree and an empty output folder, so no
 * test depends on another. The last tests cover the rules that judge runs of read failures and
 * estimate the time left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>

#include "base/failure_run.h"
#include "base/time_left.h"
#include "base/utf8_path.h"
#include "export/atomic_file.h"
#include "export/copier.h"
#include "export/existing_files.h"
#include "export/export_plan.h"
#include "export/same_content.h"
#include "library/export_jobs.h"
#include "library/load_progress.h"
#include "tests/ipod_tree.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// The expected values pin the rules: with a slash, the part before it is kept and padded to two
// digits ("3/12" gives "03", "1/2/3" gives "01"); with no slash, the text stays as it is ("3"); a
// leading slash leaves "5"; reserved characters such as ':', '?' and '*' are dropped rather than
// replaced.
TEST(CreateTrack, CutsAtTheSlashAndDropsReservedCharacters) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"12/15", "12"}, {"3", "3"}, {"3/12", "03"},  {"1/", "01"},    {"/5", "5"},
                 {"1:2", "12"},   {"", ""},   {"1/2/3", "01"}, {"a?b*c", "abc"}};
    for (const Case& c : cases) EXPECT_EQ(CreateTrack(c.in), c.want) << c.in;
}

// The default track "3/12" makes every name it yields begin with "03 "; the fifth field is the
// source path, fixed at "/src" so plans can be checked against it.
SongRow Row(std::string title, std::string track = "3/12", std::string artist = "",
            std::string album = "") {
    return SongRow{std::move(title), std::move(artist), std::move(album), "",
                   "/src",           std::move(track)};
}

// Names are "<track> <title><extension>": separators, reserved characters and tabs become '_', an
// empty or dots-and-blanks title becomes "Untitled", and trailing dots and blanks are trimmed.
// Because the name begins with the track or a blank, a title such as "CON" or ".hidden" cannot be
// a reserved or hidden name, and only a track beginning with a dot needs the '_'.
TEST(SongFileName, NamesFromTagsStayInsideTheFolderAndAreValidEverywhere) {
    struct Case {
        SongRow row;
        std::string want;
    } cases[] = {
        {Row("Intro"), "03 Intro.mp3"},
        {Row("Intro", ""), " Intro.mp3"},  // no track: the name begins with the blank
        {Row("Intro", "12"), "12 Intro.mp3"},
        {Row("What?"), "03 What_.mp3"},
        {Row("a:b/c\\d"), "03 a_b_c_d.mp3"},
        {Row("../../.bashrc"), "03 .._.._.bashrc.mp3"},
        {Row("Tab\there"), "03 Tab_here.mp3"},
        {Row(""), "03 Untitled.mp3"},
        {Row(". . ."), "03 Untitled.mp3"},
        {Row("Intro.  "), "03 Intro.mp3"},
        {Row("CON", ""), " CON.mp3"},
        {Row(".hidden", ""), " .hidden.mp3"},  // begins with the blank: shown
        {Row("Intro", ".5"), "_5 Intro.mp3"},  // a leading dot would hide it
    };
    for (const Case& c : cases) EXPECT_EQ(SongFileName(c.row), c.want) << c.row.Title;
    // The clash number goes between the title and the extension, never after the extension.
    EXPECT_EQ(SongFileName(Row("Intro"), 2), "03 Intro (2).mp3");

    // Each kind of song keeps its kind of name; anything else is named as MP3.
    struct Kind {
        const char* path;
        const char* extension;
    } kinds[] = {{"/i/F00/ABCD.mp3", ".mp3"},   {"/i/F00/ABCD.m4a", ".m4a"},
                 {"/i/F00/ABCD.M4P", ".m4p"},   {"/i/F00/ABCD.m4b", ".m4b"},
                 {"/i/F00/ABCD.aiff", ".aiff"}, {"/i/F00/ABCD.exe", ".mp3"},
                 {"/i/F00/ABCD", ".mp3"},       {"/i/F00.m4a/ABCD", ".mp3"},
                 {"/i/F00/.m4a", ".mp3"},       {"C:\\i\\F00\\ABCD.m4a", ".m4a"}};
    for (const Kind& k : kinds) {
        SongRow row = Row("Intro");
        row.Path = k.path;
        EXPECT_EQ(SongFileName(row), std::string("03 Intro") + k.extension) << k.path;
        EXPECT_EQ(SongFileName(row, 2), std::string("03 Intro (2)") + k.extension) << k.path;
    }

    // 300 two-byte characters: cut to 255 bytes at a character boundary.
    std::string longTitle;
    // 300 copies of one two-byte sequence, 600 bytes in all, far over the 255-byte limit.
    for (int i = 0; i < 300; ++i) longTitle += "\xC3\xA9";
    // With clash number 12 the fixed parts are "03 " (3 bytes) and " (12).mp3" (9 bytes), leaving
    // at most 243 bytes for the title.
    std::string name = SongFileName(Row(longTitle), 12);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(" (12).mp3"));
    EXPECT_EQ(name.substr(0, 3), "03 ");
    // The title part must have an even byte count, so 243 is cut to 242 and the name is at most
    // 254 bytes; an odd count would mean a two-byte character was split.
    EXPECT_EQ((name.size() - 3 - 9) % 2, 0u);  // whole characters only
}

// Folder names: separators become '_', an empty name, "." or ".." becomes the fallback, trailing
// dots go, and a leading dot becomes '_' (only the first of "..."). Device names CON, COMn and
// LPTn with one digit get '_' before any extension, whatever the case; "COM10" and "Console" are
// ordinary names.
TEST(SafeName, MendsFolderNames) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"AC/DC", "AC_DC"},
                 {"", "Unknown Artist"},
                 {".", "Unknown Artist"},
                 {"..", "Unknown Artist"},
                 {"Dots...", "Dots"},
                 {"CON", "CON_"},
                 {"com1.txt", "com1_.txt"},
                 {"lpt9", "lpt9_"},
                 {"COM10", "COM10"},
                 {"Console", "Console"},
                 {".38 Special", "_38 Special"},
                 {"...And Justice", "_..And Justice"}};
    for (const Case& c : cases) EXPECT_EQ(SafeName(c.in, "Unknown Artist"), c.want) << c.in;
}

// Whether s is well-formed UTF-8 (so that no character was cut in two).
bool WholeCharacters(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        // A sequence running past the end means the string was cut inside a character: a lone
        // "\xC3" gives n = 2 with i + n = 2 > 1, so it fails.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            // Every byte after the lead must be a continuation byte, top bits 10.
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// Concatenates unit the given number of times; zero times gives an empty string.
std::string Repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// For every case, in both layouts and for both the first and the clash-numbered copy, each path
// component the export makes must fit in 255 bytes, hold whole UTF-8 characters and not start with
// a dot; the track may be cut to make room, but never to nothing, and the title must still follow
// it.
TEST(PlanExport, EveryNameFitsIn255BytesWhateverTheTagsHold) {
    const std::string e3 = "\xE2\x82\xAC";  // the euro sign, three bytes
    struct Case {
        const char* label;
        SongRow row;
        std::string titleStart;  // what the title part of the name must begin with
    } cases[] = {
        {"300-character track", Row("Intro", Repeat("7", 300)), "Intro"},
        {"249-character track", Row("Intro", Repeat("7", 249)), "Intro"},
        {"250 euro signs as track", Row("Intro", Repeat(e3, 250)), "Intro"},
        {"long track and long title", Row(Repeat("t", 400), Repeat("7", 400)), "ttt"},
        {"multibyte title", Row(Repeat(e3, 200), "3/12"), e3},
        {"four-byte title, long track", Row(Repeat("\xF0\x9F\x8E\xB5", 100), Repeat("9", 200)),
         "\xF0\x9F\x8E\xB5"},
        {"long artist and album", Row("Intro", "1", Repeat(e3, 300), Repeat("a", 300)), "Intro"},
    };
    for (const Case& c : cases) {
        for (bool organize : {false, true}) {
            // The same song twice: the second gets the clash number.
            std::vector<ExportItem> plan = PlanExport({c.row, c.row}, "/out", organize);
            for (int n = 0; n < 2; ++n) {
                SCOPED_TRACE(std::string(c.label) + (organize ? ", organize" : ", plain") +
                             (n ? ", numbered" : ""));
                fs::path dest = PathFromUtf8(plan[n].destination);
                // Relative to "/out", only the components the export made are checked: the file
                // name, plus artist and album folders in organize mode.
                for (const auto& part : fs::relative(dest, "/out")) {
                    std::string text = part.string();
                    EXPECT_LE(text.size(), 255u) << text;
                    EXPECT_TRUE(WholeCharacters(text)) << text;
                    EXPECT_NE(text.front(), '.') << text;
                }
                std::string name = dest.filename().string();
                EXPECT_TRUE(name.ends_with(n ? " (2).mp3" : ".mp3")) << name;
                std::string track = CreateTrack(c.row.Track);
                // The first blank divides track from title; none of the tracks here contains one.
                std::size_t blank = name.find(' ');
                ASSERT_NE(blank, std::string::npos);
                // The prefix is the track, cut if need be, and the title follows it.
                EXPECT_TRUE(track.starts_with(name.substr(0, blank))) << name;
                EXPECT_GT(blank, 0u) << name;
                EXPECT_TRUE(name.substr(blank + 1).starts_with(c.titleStart)) << name;
            }
        }
    }
}

// The check must resolve ".." steps, trailing separators and symbolic links, and must judge
// folders that do not exist yet by the existing part of their path. Comparison is by path
// component, so "IPOD2" is not inside "IPOD" although its name begins alike.
TEST(CheckExportFolder, RefusesTheIpodRootAndEverythingBelowIt) {
    TempDir dir;
    const fs::path root = dir.Path() / "IPOD";
    MakeIpodMarker(root);
    fs::create_directories(MusicFolder(root, "F00"));
    // A real sibling folder whose name extends the root's name, so a plain string-prefix test
    // would wrongly refuse it.
    fs::create_directories(dir.Path() / "IPOD2");
#ifndef _WIN32
    // Links need a privilege on Windows (and hang under Wine).
    fs::create_directory_symlink(MusicFolder(root, "F00"), dir.Path() / "link-to-f00");
    fs::create_directory_symlink(root, dir.Path() / "link-to-root");
#endif
    const std::string song = (MusicFolder(root, "F00") / "ABCD.mp3").string();
    // The iPod root is found from a song's path inside a music folder; paths outside any iPod
    // tree, relative or absolute, give nullopt.
    ASSERT_EQ(IpodRootOfSong(song), root.string());
    EXPECT_EQ(IpodRootOfSong("/home/u/Music/x.mp3"), std::nullopt);
    EXPECT_EQ(IpodRootOfSong("ABCD.mp3"), std::nullopt);
    struct Case {
        const char* label;
        fs::path folder;
        bool refused;
    } cases[] = {
        {"the root", root, true},
        {"the root with a separator", root.string() + "/", true},
        {"a music folder", MusicFolder(root, "F00"), true},
        {"a folder to be made below the root", root / "new" / "deeper", true},
#ifndef _WIN32
        {"a link to a music folder", dir.Path() / "link-to-f00", true},
        {"a folder to be made behind a link", dir.Path() / "link-to-root" / "new", true},
#endif
        {"out and back in with ..", MusicFolder(root, "F00") / ".." / ".." / "x", true},
        {"a sibling whose name begins alike", dir.Path() / "IPOD2", false},
        {"the parent", dir.Path(), false},
        {"out of the root with ..", root / ".." / "out", false},
    };
    for (const Case& c : cases) {
        Status s = CheckExportFolder(c.folder.string(), root.string());
        // A Status converts to false when the folder is refused, so !s is the refusal.
        EXPECT_EQ(!s, c.refused) << c.label;
        if (!s) {
            EXPECT_EQ(s.error().code, ExportError::FolderOnIpod) << c.label;
            EXPECT_NE(Describe(s.error()).find("is on the iPod"), std::string::npos);
        }
    }
}

// Clash numbers are counted without regard to case: "intro" is the third of the same name and gets
// (3), and only numbered items are marked renamed. A trailing separator on the output folder is
// not doubled.
TEST(PlanExport, NumbersClashesAndOrganizesByArtistAndAlbum) {
    std::vector<SongRow> songs = {Row("Intro"), Row("Intro"), Row("intro"), Row("Outro")};
    std::vector<ExportItem> plan = PlanExport(songs, "/out/", false);
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[0].destination, "/out/03 Intro.mp3");
    EXPECT_EQ(plan[1].destination, "/out/03 Intro (2).mp3");
    EXPECT_EQ(plan[2].destination, "/out/03 intro (3).mp3");  // clashes ignore case
    EXPECT_EQ(plan[3].destination, "/out/03 Outro.mp3");
    EXPECT_FALSE(plan[0].renamed);
    EXPECT_TRUE(plan[2].renamed);
    EXPECT_EQ(plan[0].source, "/src");

    // In organize mode "AC/DC" becomes the folder "AC_DC", missing artist and album become
    // "Unknown Artist" and "Unknown Album", and the same file name under two albums is no clash.
    // Track "2" has no slash, so it stays unpadded.
    std::vector<SongRow> organized = {Row("A", "01", "AC/DC", "Live"), Row("B", "2"),
                                      Row("A", "01", "AC/DC", "Studio")};
    plan = PlanExport(organized, "/out", true);
    // Folders are joined with the system's separator.
    auto generic = [](const std::string& p) { return fs::path(p).generic_string(); };
    EXPECT_EQ(generic(plan[0].destination), "/out/AC_DC/Live/01 A.mp3");
    EXPECT_EQ(generic(plan[1].destination), "/out/Unknown Artist/Unknown Album/2 B.mp3");
    EXPECT_EQ(generic(plan[2].destination), "/out/AC_DC/Studio/01 A.mp3");
    // An empty song list plans nothing.
    EXPECT_TRUE(PlanExport({}, "/out", false).empty());
}

// Name templates: each preset on a compilation of three artists, an album of
// two discs, a song that lacks most fields and one whose tags hold characters
// no file name may; a custom template's optional parts and fallbacks; the two
// layouts of old byte for byte; and what a template cannot say.
TEST(NameTemplate, NamesCopiesAsTheTemplateSays) {
    // The source path is built from the title so every song has the ".mp3" extension; all songs
    // share the year 1999, and Stats.Known is set so the compilation flag is taken into account.
    auto song = [](std::string title, std::string artist, std::string album, std::string track,
                   std::string disc = "", std::string albumArtist = "", bool compilation = false) {
        SongRow row = Row(std::move(title), std::move(track), std::move(artist), std::move(album));
        row.Path = "/ipod/" + row.Title + ".mp3";
        row.Disc = std::move(disc);
        row.AlbumArtist = std::move(albumArtist);
        row.Year = "1999";
        row.Stats.Known = true;
        row.Stats.Compilation = compilation;
        return row;
    };
    // Three songs of a compilation, one album over two discs with an album artist, a song with
    // nearly every field empty, and one whose tags hold separators, a reserved character and a
    // trailing dot.
    const std::vector<SongRow> songs = {
        song("Song A", "Ann", "Hits", "1/3", "", "", true),
        song("Song B", "Bob", "Hits", "2/3", "", "", true),
        song("Song C", "Cy", "Hits", "3/3", "", "", true),
        song("Intro", "Duo", "Double", "1/9", "1/2", "The Duo"),
        song("Outro", "Duo", "Double", "1/9", "2/2", "The Duo"),
        song("Alone", "", "", ""),
        song("Live?", "AC/DC", "Back: In.", "7"),
    };
    struct Case {
        std::string_view text;
        std::vector<std::string> want;
    } cases[] = {
        {NameTemplate::kAlbumArtist,
         {"Various Artists/Hits/01 Song A.mp3", "Various Artists/Hits/02 Song B.mp3",
          "Various Artists/Hits/03 Song C.mp3", "The Duo/Double/1-01 Intro.mp3",
          "The Duo/Double/2-01 Outro.mp3", "Unknown Artist/Unknown Album/Alone.mp3",
          "AC_DC/Back_ In/07 Live_.mp3"}},
        {"%artist - {%year - }%title",
         {"Ann - 1999 - Song A.mp3", "Bob - 1999 - Song B.mp3", "Cy - 1999 - Song C.mp3",
          "Duo - 1999 - Intro.mp3", "Duo - 1999 - Outro.mp3", "- 1999 - Alone.mp3",
          "AC_DC - 1999 - Live_.mp3"}},
        {"%genre/{%disc/}%%%title",
         {"Unknown Genre/%Song A.mp3", "Unknown Genre/%Song B.mp3", "Unknown Genre/%Song C.mp3",
          "Unknown Genre/1/%Intro.mp3", "Unknown Genre/2/%Outro.mp3", "Unknown Genre/%Alone.mp3",
          "Unknown Genre/%Live_.mp3"}},
        // Every song one name: later ones numbered, never over each other.
        {"{%composer}",
         {"Untitled.mp3", "Untitled (2).mp3", "Untitled (3).mp3", "Untitled (4).mp3",
          "Untitled (5).mp3", "Untitled (6).mp3", "Untitled (7).mp3"}},
    };
    auto generic = [](const std::string& p) { return fs::path(p).generic_string(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<NameTemplate> names = NameTemplate::Parse(c.text);
        ASSERT_TRUE(names) << Describe(names.error());
        // Passing a template makes the organize flag irrelevant, so both values must give the same
        // names.
        for (const bool organize : {false, true}) {  // the template decides, whatever the box
            std::vector<std::string> got;
            for (const ExportItem& item : PlanExport(songs, "/out", organize, &*names))
                got.push_back(generic(item.destination).substr(5));
            EXPECT_EQ(got, c.want);
        }
    }
    // The layouts of old, byte for byte, whatever the rows hold.
    for (const bool organize : {false, true}) {
        Result<NameTemplate> names =
            NameTemplate::Parse(organize ? NameTemplate::kOrganized : NameTemplate::kFlat);
        ASSERT_TRUE(names);
        std::vector<std::string> want, got;
        for (const ExportItem& item : PlanExport(songs, "/out", organize))
            want.push_back(item.destination);
        for (const ExportItem& item : PlanExport(songs, "/out", !organize, &*names))
            got.push_back(item.destination);
        EXPECT_EQ(got, want);
    }
    // A podcast keeps its folder.
    SongRow podcast = song("Episode", "Host", "Show", "4");
    // Marked as a podcast, the song goes under "Podcasts/<album>" instead of the album-artist
    // folders the template would give.
    podcast.Stats.MediaKind = kMediaPodcast;
    Result<NameTemplate> names = NameTemplate::Parse(NameTemplate::kAlbumArtist);
    ASSERT_TRUE(names);
    EXPECT_EQ(generic(PlanExport({podcast}, "/out", false, &*names)[0].destination),
              "/out/Podcasts/Show/4 Episode.mp3");
    struct Bad {
        std::string_view text, why;
    } bad[] = {
        {"%artist/%name", "%name is no token"},
        {"{%disc-%track %title", "a { without its }"},
        {"%track}", "a } without its {"},
        {"{{%disc}}", "a { inside another"},
        {"%artist/", "it ends without a file name"},
        {"", "it ends without a file name"},
    };
    // Each malformed template is refused with a cause text naming its fault; an empty template
    // counts as ending without a file name.
    for (const Bad& b : bad) {
        Result<NameTemplate> parsed = NameTemplate::Parse(b.text);
        ASSERT_FALSE(parsed) << b.text;
        EXPECT_EQ(parsed.error().cause, b.why);
    }
}

// Twenty fresh names must all be recognized and differ from the next draw.
TEST(AtomicFile, TemporaryNamesAreKnownAgain) {
    for (int i = 0; i < 20; ++i) {
        const std::string name = TemporaryName();
        EXPECT_TRUE(IsTemporaryName(name)) << name;
        EXPECT_NE(name, TemporaryName());
    }
    // What a person may have named alike is left alone.
    for (const char* name :
         {".tavrin-notes.part", ".tavrin-0A1B2C3D4E5F.part", ".tavrin-0a1b2c3d4e5f.partx",
          "tavrin-0a1b2c3d4e5f.part", ".tavrin-0a1b2c3d4e5.part", ".tavrin-0a1b2c3d4e5f_.part"})
        EXPECT_FALSE(IsTemporaryName(name)) << name;
}

// Sorted names of the folder's direct entries, folders included, so listings compare in a fixed
// order.
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The file takes its name only when written, flushed and placed; until then,
// and whenever it is not, an older file of that name stays as it was.
TEST(AtomicFile, AFileShowsUnderItsNameOnlyWholeAndFlushed) {
    // Each case states whether an older file exists, whether to flush and place, the error placing
    // must give, and whether the target ends up holding the new text.
    TempDir dir;
    const fs::path target = dir.Path() / "list.m3u8";
    const std::string older = "older";
    struct Case {
        const char* label;
        bool olderFile;
        bool flush;
        bool place;
        std::optional<ErrorCode> error;  // of the placing
        bool replaced;
    } cases[] = {
        {"a new file", false, true, true, std::nullopt, true},
        {"over an older file", true, true, true, std::nullopt, true},
        {"placed unflushed", true, false, true, ExportError::FlushFailed, false},
        {"dropped before its place", true, true, false, std::nullopt, false},
        {"new, dropped before its place", false, true, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case starts from an empty folder, so leftovers of one cannot pass for results of
        // another.
        fs::remove_all(dir.Path());
        fs::create_directories(dir.Path());
        std::vector<std::string> before;
        if (c.olderFile) {
            WriteFile(target, Str(older));
#ifndef _WIN32
            // A second name of the older file sees whether it was written over in place.
            fs::create_hard_link(target, dir.Path() / "older.link");
#endif
            before = Names(dir.Path());
        }
        {
            Result<AtomicFile> file = AtomicFile::Create(Utf8FromPath(target));
            ASSERT_TRUE(file) << Describe(file.error());
            ASSERT_TRUE((*file).Write("new text"));
            if (c.flush) {
                ASSERT_TRUE((*file).Flush());
            }
            // Unnamed, or under a temporary name: nothing shows under its own.
            for (const std::string& name : Names(dir.Path())) {
                if (std::find(before.begin(), before.end(), name) == before.end()) {
                    EXPECT_TRUE(IsTemporaryName(name)) << name;
                }
            }
            // Until placed, the target still reads as the older text, or as empty when there was
            // none.
            EXPECT_EQ(ReadText(target), c.olderFile ? older : "");
            if (c.place) {
                Status placed = (*file).Place();
                // The error code of placing, or nullopt on success, must match the case: placing
                // without a flush is refused with FlushFailed.
                EXPECT_EQ(placed ? std::nullopt : std::optional(placed.error().code), c.error);
            }
        }
        // Expected listing: the earlier names plus the target, deduplicated because the target is
        // already among them when an older file existed.
        if (c.replaced) before.push_back("list.m3u8");
        std::sort(before.begin(), before.end());
        before.erase(std::unique(before.begin(), before.end()), before.end());
        EXPECT_EQ(Names(dir.Path()), before);
        EXPECT_EQ(ReadText(target), c.replaced ? "new text" : c.olderFile ? older : "");
#ifndef _WIN32
        if (c.olderFile) {
            EXPECT_EQ(ReadText(dir.Path() / "older.link"), older);
        }
#endif
    }
}

// A missing parent folder is reported as FolderUnwritable naming that folder; a folder standing at
// the destination gives PutInPlaceFailed with no subject. Both carry a cause, leave no temporary
// file and leave the folder's contents untouched; a valid path then writes normally.
TEST(AtomicFile, AFailedWriteSaysWhyAndLeavesNothing) {
    TempDir dir;
    fs::create_directories(dir.Path() / "Taken" / "inside");
    const std::vector<std::string> before = Names(dir.Path());
    struct Case {
        const char* label;
        fs::path destination;
        ErrorCode error;
        std::string subject;
    } cases[] = {
        {"no such folder", dir.Path() / "missing" / "x.m3u8", ExportError::FolderUnwritable,
         Utf8FromPath(dir.Path() / "missing")},
        {"a folder in its place", dir.Path() / "Taken", ExportError::PutInPlaceFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Status written = WriteFileAtomically(Utf8FromPath(c.destination), "text");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, c.error);
        EXPECT_EQ(written.error().subject, c.subject);
        EXPECT_FALSE(written.error().cause.empty());
        EXPECT_EQ(Names(dir.Path()), before);
        EXPECT_TRUE(fs::is_directory(dir.Path() / "Taken" / "inside"));
    }
    ASSERT_TRUE(WriteFileAtomically(Utf8FromPath(dir.Path() / "x.m3u8"), "text"));
    EXPECT_EQ(ReadText(dir.Path() / "x.m3u8"), "text");
}

// Every file of a tree with its bytes and modification time.
class Export : public ::testing::Test {
  protected:
    // Writes five songs S0 to S4 into the F00 music folder and keeps matching rows with tracks
    // "01" to "05", so the flat names are "01 Song 0.mp3" to "05 Song 4.mp3".
    void SetUp() override {
        MakeIpodMarker(ipod_.Path());
        for (int i = 0; i < 5; ++i) {
            fs::path p = MusicFolder(ipod_.Path(), "F00") / ("S" + std::to_string(i) + ".mp3");
            WriteFile(p,
                      Song("Song " + std::to_string(i), "Artist", "Album", std::to_string(i + 1)));
            songs_.push_back({"Song " + std::to_string(i), "Artist", "Album", "", p.string(),
                              "0" + std::to_string(i + 1)});
        }
    }
    // Every regular file below dir, as sorted '/'-separated relative paths; folders themselves are
    // left out.
    std::vector<std::string> Files(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir ipod_, out_;
    std::vector<SongRow> songs_;
};

// The older file under the first song's name is replaced, so the copies count five and the content
// matches the source. The snapshot taken before the run shows the export only reads the iPod.
TEST_F(Export, CopiesEverySongByteForByteAndLeavesTheIpodAsItWas) {
    auto before = Snapshot(ipod_.Path());
    WriteFile(out_.Path() / "01 Song 0.mp3", Str("an older file of that name"));
    std::vector<ExportProgress> reports;
    ExportResult result = RunExport(PlanExport(songs_, out_.Str(), false),
                                    [&](const ExportProgress& p) { reports.push_back(p); });
    EXPECT_EQ(result.copied, 5u);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(Files(out_.Path()),
              (std::vector<std::string>{"01 Song 0.mp3", "02 Song 1.mp3", "03 Song 2.mp3",
                                        "04 Song 3.mp3", "05 Song 4.mp3"}));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ReadText(out_.Path() / SongFileName(songs_[i])), ReadText(songs_[i].Path));
    }
    EXPECT_EQ(Snapshot(ipod_.Path()), before);
    // A report as each file begins and one as it ends.
    ASSERT_EQ(reports.size(), 10u);
    EXPECT_EQ(reports[0].filesDone, 0u);
    EXPECT_EQ(reports[2].current, 1u);
    EXPECT_EQ(reports.back().filesDone, 5u);
    EXPECT_EQ(reports.back().current, 5u);
    EXPECT_EQ(reports.back().bytesDone, reports.back().bytesTotal);
    EXPECT_EQ(result.bytes, reports.back().bytesTotal);
}

// An empty artist gives the "Unknown Artist" folder while the album name is kept.
TEST_F(Export, OrganizeModeMakesArtistAndAlbumFolders) {
    songs_[1].Artist = "";
    ExportResult result = RunExport(PlanExport(songs_, out_.Str(), true));
    EXPECT_EQ(result.copied, 5u);
    std::vector<std::string> files = Files(out_.Path());
    EXPECT_EQ(files.front(), "Artist/Album/01 Song 0.mp3");
    EXPECT_NE(std::find(files.begin(), files.end(), "Unknown Artist/Album/02 Song 1.mp3"),
              files.end());
}

// A missing source is recorded as SongUnreadable with the system's own message, and the run goes
// on to copy the other three. Failures are listed in plan order: song 1, then song 3, which cannot
// be written because "blocked" is a file where its folder should be.
TEST_F(Export, FailuresAreRecordedAndTheExportGoesOn) {
    songs_[1].Path = (ipod_.Path() / "missing.mp3").string();
    std::vector<ExportItem> plan = PlanExport(songs_, out_.Str(), false);
    // A file where a folder is needed: that song cannot be written.
    WriteFile(out_.Path() / "blocked", Str("x"));
    plan[3].destination = (out_.Path() / "blocked" / "04 Song 3.mp3").string();
    ExportResult result = RunExport(plan);
    EXPECT_EQ(result.copied, 3u);
    ASSERT_EQ(result.failed.size(), 2u);
    EXPECT_EQ(result.failed[0].source, songs_[1].Path);
    EXPECT_EQ(result.failed[0].error.code, ExportError::SongUnreadable);
    EXPECT_NE(Describe(result.failed[0].error).find("No such file"), std::string::npos)
        << Describe(result.failed[0].error);
    EXPECT_FALSE(Describe(result.failed[1].error).empty());
    // Nothing half-written is left behind.
    for (const std::string& f : Files(out_.Path()))
        EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

// Windows has no folder a user cannot write to by its mode bits alone.
#ifndef _WIN32
TEST_F(Export, ARefusedFolderFailsEachCopyWithItsReason) {
    // Mode bits do not stop root, so the refusal this test needs could not happen there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere; the root export test mounts a read-only folder";
    // An older file under the first song's name must come through a failed copy whole.
    const fs::path older = out_.Path() / "01 Song 0.mp3";
    WriteFile(older, Str("an older file of that name"));
    // Read and search only: entries can be listed but nothing can be created in the folder.
    fs::permissions(out_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    ExportResult result = RunExport(PlanExport(songs_, out_.Str(), false));
    // The mode is restored before any assertion so the temporary folder can still be removed if
    // one fails.
    fs::permissions(out_.Path(), fs::perms::owner_all);
    EXPECT_EQ(result.copied, 0u);
    ASSERT_EQ(result.failed.size(), 5u);
    // Each song fails with FolderUnwritable and the system's reason; the older file stays as it
    // was and no other file appears.
    EXPECT_EQ(result.failed[0].error.code, ExportError::FolderUnwritable);
    EXPECT_NE(Describe(result.failed[0].error).find("Permission denied"), std::string::npos);
    EXPECT_EQ(ReadText(older), "an older file of that name");
    EXPECT_EQ(Files(out_.Path()), std::vector<std::string>{"01 Song 0.mp3"});
}
#endif

TEST_F(Export, CopiesKeepTheSongsModificationTime) {
    // A time years ago, as cp -p keeps it: to the nanosecond here; on Windows,
    // where the runtime sets whole seconds only, to the second.
    const fs::path song = PathFromUtf8(songs_[0].Path);
    // 3000 days back, floored to whole seconds; on other systems 123456789 ns are added so that
    // copying must keep the full precision.
    fs::file_time_type when = std::chrono::floor<std::chrono::seconds>(
        fs::last_write_time(song) - std::chrono::hours(24 * 3000));
#ifndef _WIN32
    when += std::chrono::nanoseconds(123456789);
#endif
    fs::last_write_time(song, when);
    // Confirms the file system holds the time at this precision; otherwise the final comparison
    // would prove nothing.
    ASSERT_EQ(fs::last_write_time(song), when);
    ExportResult result = RunExport(PlanExport({songs_[0]}, out_.Str(), false));
    ASSERT_EQ(result.copied, 1u);
    EXPECT_EQ(fs::last_write_time(out_.Path() / "01 Song 0.mp3"), when);
}

// One leftover sits in the flat output folder and one in Artist/Album, the folder the organized
// run writes to; the flat run and then the organized run each clean the folder they write into.
TEST_F(Export, RemovesTemporaryFilesThatAKilledExportLeft) {
    WriteFile(out_.Path() / ".tavrin-0a1b2c3d4e5f.part", Bytes(1000, 0x11));
    WriteFile(out_.Path() / "Artist" / "Album" / ".tavrin-zzzzzzzzzzzz.part", Bytes(10, 0x11));
    // Files that only look alike are the user's.
    WriteFile(out_.Path() / ".tavrin-notes.part", Str("mine"));
    WriteFile(out_.Path() / "Other" / ".tavrin-0a1b2c3d4e5f.part", Str("not a folder we write"));
    EXPECT_EQ(RunExport(PlanExport(songs_, out_.Str(), false)).copied, 5u);
    EXPECT_EQ(RunExport(PlanExport(songs_, out_.Str(), true)).copied, 5u);
    std::vector<std::string> files = Files(out_.Path());
    // With every copied song dropped, only the two files the export must not touch remain.
    std::erase_if(files, [](const std::string& f) { return f.ends_with(".mp3"); });
    EXPECT_EQ(files,
              (std::vector<std::string>{".tavrin-notes.part", "Other/.tavrin-0a1b2c3d4e5f.part"}));
}

// A song large enough to be copied in several steps.
class LargeExport : public Export {
  protected:
    // Adds a 40 MiB song (40u << 20 = 41,943,040 bytes), the tagged song padded with 0x5A bytes,
    // as the second row with track "09", so index 1 of every plan is the big song.
    void SetUp() override {
        Export::SetUp();
        big_ = (MusicFolder(ipod_.Path(), "F01") / "BIG.mp3").string();
        Bytes data = Song("Big", "Artist", "Album", "9");
        data.resize(40u << 20, 0x5A);
        WriteFile(big_, data);
        songs_.insert(songs_.begin() + 1, SongRow{"Big", "Artist", "Album", "", big_, "09"});
    }
    std::string big_;
};

TEST_F(LargeExport, ReportsProgressWithinAFileAndStopsInItWithoutATrace) {
    std::vector<ExportProgress> reports;
    std::stop_source stop;
    ExportResult result = RunExport(
        PlanExport(songs_, out_.Str(), false),
        [&](const ExportProgress& p) {
            reports.push_back(p);
            if (p.current == 1 && p.filesDone == 1 && p.bytesDone > reports.front().bytesDone &&
                reports.size() > 3)
                stop.request_stop();
        },
        stop.get_token());
    // Stopped in the middle of the big song: the first song stays, the big one
    // leaves nothing, not even a temporary file.
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.copied, 1u);
    EXPECT_EQ(Files(out_.Path()), std::vector<std::string>{"01 Song 0.mp3"});
    // Progress came through inside the big song.
    const std::uint64_t first = fs::file_size(songs_[0].Path);
    // At least one report must fall strictly between the big song's first and last byte, which
    // only reports made during its copy can.
    bool inside = std::any_of(reports.begin(), reports.end(), [&](const ExportProgress& p) {
        return p.current == 1 && p.filesDone == 1 && p.bytesDone > first &&
               p.bytesDone < first + (40u << 20);
    });
    EXPECT_TRUE(inside);
}

TEST_F(LargeExport, ReplacesAnOlderFileOnlyWithACompleteCopy) {
    const fs::path older = out_.Path() / "09 Big.mp3";
    WriteFile(older, Str("an older file of that name"));
    std::stop_source stop;
    // Stopped as soon as any byte is reported, so the copy of the big song cannot be complete.
    RunExport(
        PlanExport({songs_[1]}, out_.Str(), false),
        [&](const ExportProgress& p) {
            if (p.bytesDone > 0) stop.request_stop();
        },
        stop.get_token());
    // The cancelled copy leaves the older file whole; a full run then replaces it and leaves no
    // temporary file beside it.
    EXPECT_EQ(ReadText(older), "an older file of that name");
    EXPECT_EQ(RunExport(PlanExport({songs_[1]}, out_.Str(), false)).copied, 1u);
    EXPECT_EQ(fs::file_size(older), 40u << 20);
    EXPECT_EQ(Files(out_.Path()), std::vector<std::string>{"09 Big.mp3"});
}

// What is at a song's place decides what the export does with it, under each
// policy; a numbered name already holding the song's copy counts as its copy.
TEST_F(Export, ASongsPlaceDecidesWhetherItIsCopied) {
    // What the case puts at the song's place: nothing, an equal copy, a file of other size, a file
    // of other time, or a file of other time beside an equal copy under the "(2)" name.
    enum class There { Nothing, Copy, OtherSize, OtherTime, OtherAndKeptCopy };
    struct Case {
        There there;
        ExistingPolicy policy;
        ItemState want;
        const char* name;  // where the song's copy is or goes
        bool keptBoth, replace;
    } cases[] = {
        {There::Nothing, ExistingPolicy::Skip, ItemState::Copy, "01 Song 0.mp3", false, false},
        {There::Copy, ExistingPolicy::Replace, ItemState::AlreadyThere, "01 Song 0.mp3", false,
         false},
        {There::OtherSize, ExistingPolicy::KeepBoth, ItemState::Copy, "01 Song 0 (3).mp3", true,
         false},
        {There::OtherTime, ExistingPolicy::KeepBoth, ItemState::Copy, "01 Song 0 (3).mp3", true,
         false},
        {There::OtherSize, ExistingPolicy::Skip, ItemState::Skipped, "01 Song 0.mp3", false, false},
        {There::OtherTime, ExistingPolicy::Replace, ItemState::Copy, "01 Song 0.mp3", false, true},
        {There::OtherAndKeptCopy, ExistingPolicy::Replace, ItemState::AlreadyThere,
         "01 Song 0 (2).mp3", false, false},
    };
    const fs::path song = PathFromUtf8(songs_[0].Path);
    for (const Case& c : cases) {
        TempDir out;
        const fs::path place = out.Path() / "01 Song 0.mp3";
        if (c.there != There::Nothing) {
            fs::copy_file(song, place);
            if (c.there == There::OtherSize) WriteFile(place, Str("mine"));
            // Equal copies get a time one second after the song's, and the test expects them to
            // count as the song's copy; 60 seconds makes a different file.
            fs::last_write_time(place,
                                fs::last_write_time(song) +
                                    std::chrono::seconds(c.there == There::OtherTime ||
                                                                 c.there == There::OtherAndKeptCopy
                                                             ? 60
                                                             : 1));
            if (c.there == There::OtherAndKeptCopy) {
                fs::copy_file(song, out.Path() / "01 Song 0 (2).mp3");
                fs::last_write_time(out.Path() / "01 Song 0 (2).mp3", fs::last_write_time(song));
            }
        }
        // The export's own numbered name (a second song of that name) is never
        // a kept-both copy's.
        const bool twice = c.there != There::OtherAndKeptCopy;
        std::vector<ExportItem> plan = PlanExport(
            twice ? std::vector{songs_[0], songs_[0]} : std::vector{songs_[0]}, out.Str(), false);
        int asked = 0;
        // KeepBoth is the default policy; the callback's answer overrides it, and asked counts how
        // often a question was put.
        ResolveExisting(plan, ExistingPolicy::KeepBoth, [&](const ExportItem&) {
            ++asked;
            return ExistingAnswer{c.policy, true};
        });
        const ExportItem& item = plan.front();
        // The case's index in the table, shown when an expectation fails.
        const int line = static_cast<int>(&c - cases);
        EXPECT_EQ(item.state, c.want) << line;
        EXPECT_EQ(PathFromUtf8(item.destination).filename().string(), c.name) << line;
        EXPECT_EQ(item.keptBoth, c.keptBoth) << line;
        EXPECT_EQ(item.replace, c.replace) << line;
        const bool differs = c.there == There::OtherSize || c.there == There::OtherTime;
        // A question is asked only for a differing file; an empty place and an equal copy, under
        // either name, are settled without asking.
        EXPECT_EQ(asked, differs ? 1 : 0) << line;
    }
}

// A second export into the same folder copies nothing and touches no file;
// a file of the user's with a song's name stays whole under every policy but
// replace, which puts the song there.
TEST_F(Export, ASecondExportCopiesNothing) {
    SongExportSettings settings;
    // The first export with default settings copies all five songs; a user file then takes song
    // 1's name and song 4's copy is removed.
    ASSERT_EQ(ExportSongs(songs_, out_.Str(), settings).result.copied, 5u);
    WriteFile(out_.Path() / "02 Song 1.mp3", Str("the user's own"));
    fs::remove(out_.Path() / "05 Song 4.mp3");
    auto before = Snapshot(out_.Path());
    settings.existing = ExistingPolicy::Skip;
    SongExport second = ExportSongs(songs_, out_.Str(), settings);
    // Under Skip only the missing song is copied, three are already there and the user's file is
    // skipped; apart from the new copy, the snapshot shows no file was touched.
    EXPECT_EQ(second.result.copied, 1u);
    EXPECT_EQ(second.result.alreadyThere, 3u);
    EXPECT_EQ(second.result.skipped, 1u);
    auto after = Snapshot(out_.Path());
    after.erase((out_.Path() / "05 Song 4.mp3").string());
    EXPECT_EQ(after, before);

    settings.existing = ExistingPolicy::KeepBoth;
    SongExport third = ExportSongs(songs_, out_.Str(), settings);
    // KeepBoth puts song 1 beside the user's file as "(2)", and a further run finds all five
    // copies, the kept one included.
    EXPECT_EQ(third.result.keptBoth, 1u);
    EXPECT_EQ(ReadText(out_.Path() / "02 Song 1.mp3"), "the user's own");
    EXPECT_EQ(ReadText(out_.Path() / "02 Song 1 (2).mp3"), ReadText(songs_[1].Path));
    EXPECT_EQ(ExportSongs(songs_, out_.Str(), settings).result.alreadyThere, 5u);

    settings.existing = ExistingPolicy::Replace;
    SongExport replaced = ExportSongs(songs_, out_.Str(), settings);
    // The kept copy is the song's copy already: the user's file stays.
    EXPECT_EQ(replaced.result.replaced, 0u);
    EXPECT_EQ(ReadText(out_.Path() / "02 Song 1.mp3"), "the user's own");
    fs::remove(out_.Path() / "02 Song 1 (2).mp3");
    replaced = ExportSongs(songs_, out_.Str(), settings);
    EXPECT_EQ(replaced.result.replaced, 1u);
    EXPECT_EQ(ReadText(out_.Path() / "02 Song 1.mp3"), ReadText(songs_[1].Path));
}

// Songs of the same bytes are copied once, to the first one's place in
// organize mode too; a song of the same size but other bytes is not one of them.
TEST_F(Export, IdenticalSongsAreCopiedOnce) {
    // Song 1 is lengthened by 100000 bytes, Twin is a byte-for-byte copy with another artist and
    // album, and Near has the same size with one bit of its last byte flipped, so only reading it
    // whole tells it apart.
    const fs::path f00 = MusicFolder(ipod_.Path(), "F00");
    // Long enough that songs sharing their first kilobytes are read whole.
    WriteFile(PathFromUtf8(songs_[1].Path),
              Str(ReadText(songs_[1].Path) + std::string(100000, 'z')));
    fs::copy_file(PathFromUtf8(songs_[1].Path), f00 / "Twin.mp3");
    std::string other = ReadText(songs_[1].Path);
    other.back() ^= 1;
    WriteFile(f00 / "Near.mp3", Str(other));
    std::vector<SongRow> rows = songs_;
    rows.push_back({"Twin", "Other Artist", "Other Album", "", (f00 / "Twin.mp3").string(), "09"});
    rows.push_back({"Near", "Artist", "Album", "", (f00 / "Near.mp3").string(), "10"});
    SongExportSettings settings;
    settings.organize = true;
    SongExport once = ExportSongs(rows, out_.Str(), settings);
    // Six copies in organize mode: the five songs and Near; Twin, row 5, is a Duplicate planned
    // for row 1's destination, so no "Other Artist" folder is made.
    EXPECT_EQ(once.result.copied, 6u);
    EXPECT_EQ(once.result.duplicates, 1u);
    EXPECT_FALSE(fs::exists(out_.Path() / "Other Artist"));
    EXPECT_EQ(once.plan[5].state, ItemState::Duplicate);
    EXPECT_EQ(once.plan[5].destination, once.plan[1].destination);
    EXPECT_EQ(ReadText(out_.Path() / "Artist" / "Album" / "10 Near.mp3"), other);

    // With each song copied, only Twin is new; the six others are already at their places from the
    // first run.
    settings.copyDuplicatesOnce = false;
    SongExport each = ExportSongs(rows, out_.Str(), settings);
    EXPECT_EQ(each.result.copied, 1u);
    EXPECT_EQ(each.result.alreadyThere, 6u);
    EXPECT_EQ(ReadText(out_.Path() / "Other Artist" / "Other Album" / "09 Twin.mp3"),
              ReadText(songs_[1].Path));
}

TEST(NumberedDestination, KeepsTheExtensionWithin255Bytes) {
    EXPECT_EQ(PathFromUtf8(NumberedDestination("/o/03 Intro.mp3", 2)).filename().string(),
              "03 Intro (2).mp3");
    // 249 + 2 + 4 = 255 bytes, the two-byte character sitting right before the extension.
    const std::string name = std::string(249, 'a') + "\xC3\xA9" + ".mp3";  // 255 bytes
    const std::string numbered =
        PathFromUtf8(NumberedDestination("/o/" + name, 12)).filename().string();
    EXPECT_LE(numbered.size(), 255u);
    // Adding " (12)" needs at least five bytes off the stem; the two-byte character must go whole,
    // so the name ends in "a (12).mp3".
    EXPECT_TRUE(numbered.ends_with("a (12).mp3")) << numbered;  // é not cut in half
}

TEST(SecondsLeft, WaitsForARateThatMeansSomething) {
    // Half the bytes are done, 50 MiB of 100 MiB.
    ExportProgress p{3, 10, 50u << 20, 100u << 20, 3};
    EXPECT_EQ(SecondsLeft(p, 0.5), std::nullopt);  // too early
    // Half done in 5 s leaves another 5 s. Half a second is too early and 1000 bytes too few to
    // give any estimate, but once filesDone reaches 10 the estimate is zero at any time.
    EXPECT_DOUBLE_EQ(*SecondsLeft(p, 5), 5.0);     // half done in 5 s
    p.bytesDone = 1000;
    EXPECT_EQ(SecondsLeft(p, 10), std::nullopt);  // too few bytes
    p.filesDone = 10;
    EXPECT_EQ(SecondsLeft(p, 0.1), 0.0);  // done
}

// 500 of 2000 songs in 5 s is 100 per second, so 1500 left take 15 s; 1.5 s is too early and 10
// songs too few for an estimate.
TEST(SecondsLeft, OfALoadOnceItsRateMeansSomething) {
    struct Case {
        std::size_t done, total;
        double seconds;
        std::optional<double> left;
    } cases[] = {
        {500, 2000, 1.5, std::nullopt},  // too early
        {10, 2000, 3, std::nullopt},     // too few songs
        {500, 2000, 5, 15.0},            // a quarter in 5 s
        {2000, 2000, 9, 0.0},            // done
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total << " in " << c.seconds);
        EXPECT_EQ(LoadSecondsLeft(c.done, c.total, c.seconds), c.left);
    }
    // The iPod's own list is offered for a load of more than about ten seconds.
    struct Worth {
        std::size_t done, total;
        double seconds;
        bool worth;
    } worth[] = {
        {500, 2000, 1.5, false},  // too early to tell
        {500, 2000, 5, true},     // 20 s in all
        {1900, 2000, 5, false},   // 5.3 s in all
        {0, 2000, 10, true},      // nothing read for ten seconds
        {2000, 2000, 9, false},   // done
    };
    for (const Worth& c : worth) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.total << " in " << c.seconds);
        EXPECT_EQ(WorthListingEarly(c.done, c.total, c.seconds), c.worth);
    }
    // Rounded to whole seconds before formatting: 59.6 becomes 60, shown as "1:00"; 754.4 becomes
    // 754, shown as "12:34".
    EXPECT_EQ(MinutesAndSeconds(0), "0:00");
    EXPECT_EQ(MinutesAndSeconds(59.6), "1:00");
    EXPECT_EQ(MinutesAndSeconds(754.4), "12:34");
}

// When failures in a row say the device is gone or dying, and when they are
// only a damaged stretch of it: the songs of one folder may all fail.
TEST(FailureRun, TellsAGoneOrDyingDiskFromADamagedStretch) {
    using namespace std::chrono_literals;
#ifdef _WIN32
    const int gone = 1167, broken = 23;  // ERROR_DEVICE_NOT_CONNECTED, ERROR_CRC
#else
    const int gone = ENODEV, broken = EIO;
#endif
    struct Case {
        const char* what;
        int err;
        std::size_t songs, folders;
        std::chrono::milliseconds apart;  // between failures
        std::size_t endsAt;               // 0: goes on
        FailureRun::Verdict verdict;
    } cases[] = {
        {"device gone", gone, 10, 1, 0ms, 3, FailureRun::Verdict::Gone},
        {"one folder damaged", broken, 60, 1, 0ms, 0, FailureRun::Verdict::GoOn},
        {"two folders damaged", broken, 60, 2, 0ms, 0, FailureRun::Verdict::GoOn},
        {"every folder failing", broken, 60, 10, 0ms, 25, FailureRun::Verdict::Failing},
        {"failing slowly in one folder", broken, 60, 1, 2000ms, 16, FailureRun::Verdict::Failing},
        {"a few slow failures", broken, 4, 1, 20000ms, 0, FailureRun::Verdict::GoOn},
    };
    for (const Case& c : cases) {
        FailureRun run;
        // A fixed base on the steady clock, advanced by each case's interval, so the verdicts do
        // not depend on how fast the test runs.
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        std::size_t endedAt = 0;
        FailureRun::Verdict verdict = FailureRun::Verdict::GoOn;
        // Ends at the first verdict other than GoOn; endedAt counts failures from one, and zero
        // means the run went on to the end.
        for (std::size_t i = 0; i < c.songs && endedAt == 0; ++i, now += c.apart) {
            const std::string path =
                "/ipod/F" + std::to_string(i % c.folders) + "/s" + std::to_string(i) + ".mp3";
            verdict = run.Failed(path, c.err, now);
            if (verdict != FailureRun::Verdict::GoOn) endedAt = i + 1;
        }
        EXPECT_EQ(endedAt, c.endsAt) << c.what;
        EXPECT_EQ(verdict, c.verdict) << c.what;
    }
    // A song read between failures starts the count again.
    FailureRun run;
    // These calls give no time; two failures, a read, then one more leaves a count of one with the
    // run going on.
    for (int i = 0; i < 2; ++i) run.Failed("/ipod/F00/a.mp3", ENODEV);
    run.Read();
    EXPECT_EQ(run.Failed("/ipod/F00/b.mp3", ENODEV), FailureRun::Verdict::GoOn);
    EXPECT_EQ(run.Count(), 1u);
}

// Asked to stop once the first file is done, the export keeps that one copy, copies nothing more
// and reports itself cancelled.
TEST_F(Export, StopsBetweenFilesWhenAsked) {
    std::stop_source stop;
    ExportResult result = RunExport(
        PlanExport(songs_, out_.Str(), false),
        [&](const ExportProgress& p) {
            if (p.filesDone == 1) stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(result.copied, 1u);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(Files(out_.Path()).size(), 1u);
}

}  // namespace
}  // namespace tavrin
