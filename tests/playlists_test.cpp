/*
 * Tests how playlists are planned and written for an export, and how the iPod's database is read,
 * including the On-The-Go lists, the play counts and the compressed database. PlanPlaylists
 * matches each database playlist's track ids against the export plan's copies. It returns per list
 * a file name, plan indices, track indices and a count of entries it could not place.
 * WritePlaylist turns one planned list into an M3U8 file whose lines are paths relative to the
 * playlist's folder. The Track and List helpers build the database records, and the
 * WritePlaylistTest fixture gives every test one song on a temporary iPod together with its track
 * 5 and the playlist "Mix".
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8_path.h"
#include "export/playlists.h"
#include "ipod/library_load.h"
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Sorts the names so that comparing two listings does not depend on the order the directory
// iterator yields them in.
std::vector<std::string> FolderNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(Utf8FromPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// LengthMs defaults to 0, which the writer treats as an unknown length and writes as -1.
DbTrack Track(std::uint32_t id, std::string location, std::string title = "Song",
              std::string artist = "Band", std::int32_t lengthMs = 0) {
    DbTrack t;
    t.Id = id;
    t.Location = std::move(location);
    t.Title = std::move(title);
    t.Artist = std::move(artist);
    t.LengthMs = lengthMs;
    return t;
}

// The master flag marks the list that PlanPlaylists leaves out of its result.
DbPlaylist List(std::string name, std::vector<std::uint32_t> ids, bool master = false) {
    DbPlaylist p;
    p.Name = name;
    p.Master = master;
    p.TrackIds = std::move(ids);
    return p;
}

// Traced for Mix {2,1,2,3,4,99}: id 2 finds plan item 2 and id 1 finds item 1, its "a.MP3"
// matching "A.mp3" ignoring case. Id 3 has no copy in the plan, id 4's location climbs out of the
// root and id 99 has no track, which makes leftOut 3. Item 0 lies under another root, so it is
// never chosen.
TEST(PlanPlaylists, MapsEntriesOntoThePlanAndCountsWhatItCannot) {
    const std::string root = "/media/IPOD";
    ITunesDb db;
    db.Tracks = {
        Track(1, ":iPod_Control:Music:F00:a.MP3"),  // the file is A.mp3: FAT keeps any case
        Track(2, ":iPod_Control:Music:F01:B.mp3"),
        Track(3, ":iPod_Control:Music:F02:gone.mp3"),  // no such song in the plan
        Track(4, ":..:..:F01:B.mp3")};                 // leads elsewhere
    db.Playlists = {List("IPOD", {1, 2, 3, 4}, true), List("Mix", {2, 1, 2, 3, 4, 99})};
    const std::vector<ExportItem> plan = {
        // The same song on another iPod is not this one's.
        {"/media/OTHER/iPod_Control/Music/F00/A.mp3", "/out/x.mp3"},
        {root + "/iPod_Control/Music/F00/A.mp3", "/out/a.mp3"},
        {root + "/iPod_Control/Music/F01/B.mp3", "/out/b.mp3"},
    };
    // The root and the playlist folder both end in a slash, yet the file name gains no doubled
    // separator.
    std::vector<PlannedPlaylist> lists = PlanPlaylists(db, root + "/", plan, "/out/Lists/");
    ASSERT_EQ(lists.size(), 1u);  // the master is every song, no playlist of the user
    EXPECT_EQ(lists[0].name, "Mix");
    EXPECT_EQ(lists[0].file, "/out/Lists/Mix.m3u8");
    EXPECT_EQ(lists[0].items, (std::vector<std::size_t>{2, 1, 2}));
    // These are indices into db.Tracks, not ids: id 2 is the track at index 1 and id 1 the one at
    // index 0.
    EXPECT_EQ(lists[0].tracks, (std::vector<std::size_t>{1, 0, 1}));
    EXPECT_EQ(lists[0].leftOut, 3u);  // gone.mp3, the escaping location, id 99
}

// Traced: "mix" meets "Mix" ignoring case and becomes "mix (2)". "Mix (2)" then meets that and
// becomes "Mix (2) (2)". "/", ":" and "?" become "_", and the reserved "CON" gains a "_". An empty
// name becomes "Playlist", a leading dot becomes "_", trailing dots are dropped, and non-ASCII
// letters are kept.
TEST(PlanPlaylists, FileNamesAreSafeAndUniqueIgnoringCase) {
    ITunesDb db;
    for (const char* name :
         {"Mix", "mix", "Mix (2)", "AC/DC: Live?", "CON", "", ".hidden", "Dots...", "Ünïcode 日本"})
        db.Playlists.push_back(List(name, {}));
    std::vector<std::string> files;
    for (const PlannedPlaylist& p : PlanPlaylists(db, "/ipod", {}, "/out"))
        files.push_back(Utf8FromPath(PathFromUtf8(p.file).filename()));
    EXPECT_EQ(files, (std::vector<std::string>{"Mix.m3u8", "mix (2).m3u8", "Mix (2) (2).m3u8",
                                               "AC_DC_ Live_.m3u8", "CON_.m3u8", "Playlist.m3u8",
                                               "_hidden.m3u8", "Dots.m3u8", "Ünïcode 日本.m3u8"}));

    // A name of any length leaves room for the number and the extension.
    db.Playlists = {List(std::string(400, 'x'), {}), List(std::string(300, 'X'), {})};
    for (const PlannedPlaylist& p : PlanPlaylists(db, "/ipod", {}, "/out")) {
        const std::string name = Utf8FromPath(PathFromUtf8(p.file).filename());
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.ends_with(".m3u8")) << name;
    }
    // The 300 X's equal the first, cut-down name ignoring case, so the second file takes " (2)"
    // and still fits in 255 bytes.
    EXPECT_TRUE(PlanPlaylists(db, "/ipod", {}, "/out")[1].file.ends_with(" (2).m3u8"));
}

// One song exported into the tree, its playlist written, the entry's line read back.
class WritePlaylistTest : public ::testing::Test {
  protected:
    // Exports one row, puts a file at its destination, and then plans and writes the only
    // playlist. It checks that nothing was left out and returns the entry's path line.
    std::string Write(const SongRow& row, const std::string& exportFolder, bool organize,
                      const std::string& playlistFolder) {
        std::vector<ExportItem> plan = PlanExport({row}, exportFolder, organize);
        WriteFile(PathFromUtf8(plan[0].destination), Str("copy"));
        std::vector<PlannedPlaylist> lists = PlanPlaylists(db_, ipod_.Str(), plan, playlistFolder);
        EXPECT_EQ(lists.size(), 1u);
        // Returning early keeps the lines below from indexing an empty list once the size check
        // has failed.
        if (lists.empty()) return {};
        // Starting both counts at 9 and expecting 0 shows that WritePlaylist sets the counts
        // rather than only adding to them.
        EntriesLeftOut left{9, 9};
        // The third argument has one flag per plan item, saying whether that copy was made. A
        // false flag counts the entry as not copied, as the later tests show.
        Status written = WritePlaylist(lists[0], db_, plan, {true}, &left);
        EXPECT_TRUE(written) << Describe(written.error());
        EXPECT_EQ(left.notCopied, 0u);
        EXPECT_EQ(left.skipped, 0u);
        std::string text = ReadText(PathFromUtf8(lists[0].file));
        const std::string head = "#EXTM3U\n#EXTINF:215,Band - Intro\n";
        EXPECT_TRUE(text.starts_with(head)) << text;
        // The line must name the copy from where the playlist lies.
        std::string line = text.substr(std::min(text.size(), head.size()));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        // Resolving the line against the playlist's own folder is what shows the relative path
        // leads to the copy.
        fs::path resolved = PathFromUtf8(lists[0].file).parent_path() / PathFromUtf8(line);
        EXPECT_TRUE(fs::exists(resolved)) << resolved;
        return line;
    }

    // The non-ASCII artist and album test UTF-8 folder names when the export organizes by artist
    // and album. The track "3/12" gives the "03 " prefix.
    SongRow Song(std::string artist = "Ærø", std::string album = "Ünï") {
        return SongRow{"Intro", std::move(artist), std::move(album), "", song_, "3/12"};
    }

    // The track's colon-separated Location names the same file as song_. Its 215000 ms appear as
    // 215 on the EXTINF line.
    void SetUp() override {
        song_ = (MusicFolder(ipod_.Path(), "F00") / "AAAA.mp3").string();
        WriteFile(song_, Str("song"));
        db_.Tracks = {Track(5, ":iPod_Control:Music:F00:AAAA.mp3", "Intro", "Band", 215000)};
        db_.Playlists = {List("Mix", {5})};
    }

    TempDir ipod_, tree_;
    std::string song_;
    ITunesDb db_;
};

// Each case gives the export and playlist folders and the line the playlist must hold for the
// copy.
TEST_F(WritePlaylistTest, PathsAreRelativeToThePlaylistWhereverEitherLies) {
    const std::string t = tree_.Str();
    struct Case {
        const char* label;
        std::string exportFolder;
        bool organize;
        std::string playlistFolder;
        std::string want;
        SongRow row;
    } cases[] = {
        {"in the export folder", t + "/Music", false, t + "/Music", "03 Intro.mp3", Song()},
        {"organized", t + "/Music", true, t + "/Music", "Ærø/Ünï/03 Intro.mp3", Song()},
        {"inside", t + "/Music", false, t + "/Music/Lists", "../03 Intro.mp3", Song()},
        {"beside", t + "/Music", false, t + "/Lists", "../Music/03 Intro.mp3", Song()},
        {"outside, organized", t + "/Music", true, t + "/a/b", "../../Music/Ærø/Ünï/03 Intro.mp3",
         Song()},
        {"unnormalised folders", t + "/x/../Music/", false, t + "/Music/./Lists/",
         "../03 Intro.mp3", Song()},
        {"playlists above the export", t + "/deep/er/Music", false, t, "deep/er/Music/03 Intro.mp3",
         Song()},
        // Read as a comment unless it begins otherwise.
        {"a folder of #", t + "/Music", true, t + "/Music", "./#1 Band/Ünï/03 Intro.mp3",
         Song("#1 Band")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clearing the tree between cases keeps an earlier case's copy from passing the existence
        // check.
        fs::remove_all(tree_.Path());
        EXPECT_EQ(Write(c.row, c.exportFolder, c.organize, c.playlistFolder), c.want);
    }

    // Folders given relative to the working folder are made absolute first.
    fs::remove_all(tree_.Path());
    fs::create_directories(tree_.Path() / "Work");
    const fs::path before = fs::current_path();
    fs::current_path(tree_.Path() / "Work");
    // "Lists" from t/Work is t/Work/Lists, two levels below t, so the path climbs twice to reach
    // t/Music.
    EXPECT_EQ(Write(Song(), t + "/Music", false, "Lists"), "../../Music/03 Intro.mp3");
    // "../Music" from t/Work is t/Music, which lies beside t/Lists.
    EXPECT_EQ(Write(Song(), "../Music", false, t + "/Lists"), "../Music/03 Intro.mp3");
    // The working folder is restored because the process-wide current path would otherwise carry
    // over into later tests.
    fs::current_path(before);
}

// Track 6 has an empty artist and no length, and its title holds a CR LF; track 7's copy is never
// made. The list repeats track 5, so that song's entry is written twice.
TEST_F(WritePlaylistTest, WritesEachEntryOfACopyThatIsThereAndNothingElse) {
    WriteFile(MusicFolder(ipod_.Path(), "F01") / "BBBB.m4a", Str("song"));
    WriteFile(MusicFolder(ipod_.Path(), "F01") / "CCCC.mp3", Str("song"));
    db_.Tracks.push_back(Track(6, ":iPod_Control:Music:F01:BBBB.m4a", "Two\r\nLines", "", 0));
    db_.Tracks.push_back(Track(7, ":iPod_Control:Music:F01:CCCC.mp3", "Not Copied"));
    db_.Playlists = {List("Mix", {5, 6, 7, 5})};
    const std::string base = (MusicFolder(ipod_.Path(), "F01")).string();
    std::vector<SongRow> rows = {Song(),
                                 {"Two", "", "", "", base + "/BBBB.m4a", ""},
                                 {"Not Copied", "", "", "", base + "/CCCC.mp3", ""}};
    std::vector<ExportItem> plan = PlanExport(rows, tree_.Str(), false);
    WriteFile(PathFromUtf8(plan[0].destination), Str("copy"));
    WriteFile(PathFromUtf8(plan[1].destination), Str("copy"));

    std::vector<PlannedPlaylist> lists =
        PlanPlaylists(db_, ipod_.Str(), plan, (tree_.Path() / "new" / "Lists").string());
    ASSERT_EQ(lists.size(), 1u);
    EntriesLeftOut left;
    // The third plan item is marked not copied, so track 7's entry is dropped and counted in
    // notCopied.
    Status written = WritePlaylist(lists[0], db_, plan, {true, true, false}, &left);
    ASSERT_TRUE(written) << Describe(written.error());
    EXPECT_EQ(left.notCopied, 1u);
    // No BOM, "\n" alone, unknown length -1, a title's line break no line break.
    EXPECT_EQ(ReadText(tree_.Path() / "new" / "Lists" / "Mix.m3u8"),
              "#EXTM3U\n"
              "#EXTINF:215,Band - Intro\n../../03 Intro.mp3\n"
              "#EXTINF:-1,Two  Lines\n../../ Two.m4a\n"
              "#EXTINF:215,Band - Intro\n../../03 Intro.mp3\n");
    // Nothing but the playlist is left in its folder.
    EXPECT_EQ(FolderNames(tree_.Path() / "new" / "Lists"), (std::vector<std::string>{"Mix.m3u8"}));
}

// A hard link to the older file stays on the old content only if the new playlist replaced the
// file rather than being written into it.
TEST_F(WritePlaylistTest, AnOlderPlaylistIsReplacedInOneStepOrLeftAsItWas) {
    std::vector<ExportItem> plan = PlanExport({Song()}, tree_.Str(), false);
    WriteFile(PathFromUtf8(plan[0].destination), Str("copy"));
    std::vector<PlannedPlaylist> lists = PlanPlaylists(db_, ipod_.Str(), plan, tree_.Str());
    ASSERT_EQ(lists.size(), 1u);
    const fs::path file = PathFromUtf8(lists[0].file);
    const std::string older = "#EXTM3U\n#EXTINF:1,Old\nold.mp3\n";
    WriteFile(file, Str(older));
#ifndef _WIN32
    // A second name of the older file sees whether it was written over in place.
    fs::create_hard_link(file, tree_.Path() / "older.link");
#endif
    ASSERT_TRUE(WritePlaylist(lists[0], db_, plan, {true}));
    EXPECT_EQ(ReadText(file), "#EXTM3U\n#EXTINF:215,Band - Intro\n03 Intro.mp3\n");
#ifndef _WIN32
    EXPECT_EQ(ReadText(tree_.Path() / "older.link"), older);
#endif

    // A folder in the playlist's place: the write fails and leaves nothing behind.
    lists[0].file = (tree_.Path() / "Taken").string();
    fs::create_directories(tree_.Path() / "Taken" / "inside");
    const std::vector<std::string> names = FolderNames(tree_.Path());
    Status failed = WritePlaylist(lists[0], db_, plan, {true});
    EXPECT_FALSE(failed);
    EXPECT_EQ(FolderNames(tree_.Path()), names);
    EXPECT_TRUE(fs::is_directory(tree_.Path() / "Taken" / "inside"));
}

// An entry names only a copy the export placed: the file at a skipped song's
// place is a different one, and a song that failed has none.
TEST_F(WritePlaylistTest, EntriesNameOnlyPlacedCopies) {
    WriteFile(MusicFolder(ipod_.Path(), "F01") / "BBBB.m4a", Str("song"));
    WriteFile(MusicFolder(ipod_.Path(), "F01") / "CCCC.mp3", Str("song"));
    db_.Tracks.push_back(Track(6, ":iPod_Control:Music:F01:BBBB.m4a", "Skipped"));
    db_.Tracks.push_back(Track(7, ":iPod_Control:Music:F01:CCCC.mp3", "Failed"));
    db_.Playlists = {List("Mix", {5, 6, 7, 5})};
    const std::string base = (MusicFolder(ipod_.Path(), "F01")).string();
    const std::vector<SongRow> rows = {Song(),
                                       {"Skipped", "", "", "", base + "/BBBB.m4a", ""},
                                       {"Failed", "", "", "", base + "/CCCC.mp3", ""}};
    std::vector<ExportItem> plan = PlanExport(rows, tree_.Str(), false);
    // Every destination holds a file, so an entry's existence alone cannot decide whether it is
    // written.
    for (const ExportItem& item : plan) WriteFile(PathFromUtf8(item.destination), Str("a file"));
    // The skipped item (track 6) counts in skipped, and the third item, marked not copied below,
    // counts in notCopied.
    plan[1].state = ItemState::Skipped;
    std::vector<PlannedPlaylist> lists = PlanPlaylists(db_, ipod_.Str(), plan, tree_.Str());
    ASSERT_EQ(lists.size(), 1u);
    EntriesLeftOut left;
    ASSERT_TRUE(WritePlaylist(lists[0], db_, plan, {true, false, false}, &left));
    EXPECT_EQ(left.skipped, 1u);
    EXPECT_EQ(left.notCopied, 1u);
    EXPECT_EQ(ReadText(PathFromUtf8(lists[0].file)),
              "#EXTM3U\n#EXTINF:215,Band - Intro\n03 Intro.mp3\n"
              "#EXTINF:215,Band - Intro\n03 Intro.mp3\n");
}

// The database sits under upper-case folder and file names, which the reader still finds. A
// four-byte file is reported as damaged with its name, which is folded to lower case to allow for
// either case. With no folder at all the error is DatabaseUnreadable and carries a cause.
TEST(ReadIpodDatabase, FindsItInAnyCaseAndSaysWhenItCannot) {
    TempDir ipod;
    namespace itdb = test::itdb;
    itdb::Track song{.id = 3, .strings = {{1, "Song"}, {2, ":iPod_Control:Music:F00:A.mp3"}}};
    WriteFile(ipod.Path() / "IPOD_CONTROL" / "itunes" / "ITUNESDB",
              itdb::Database({itdb::TrackSet({itdb::Mhit(song)})}));
    Result<ITunesDb> db = ReadIpodDatabase(ipod.Str());
    ASSERT_TRUE(db) << Describe(db.error());
    ASSERT_EQ((*db).Tracks.size(), 1u);
    EXPECT_EQ((*db).Tracks[0].Title, "Song");

    // A damaged one names its file (in the case the file system gives it:
    // Windows answers in the case asked for).
    WriteFile(ipod.Path() / "IPOD_CONTROL" / "itunes" / "ITUNESDB", Str("mhbd"));
    db = ReadIpodDatabase(ipod.Str());
    ASSERT_FALSE(db);
    EXPECT_NE(FoldCase(Describe(db.error())).find("itunesdb"), std::string::npos)
        << Describe(db.error());

    fs::remove_all(ipod.Path() / "IPOD_CONTROL");
    db = ReadIpodDatabase(ipod.Str());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().code, IpodError::DatabaseUnreadable);
    EXPECT_NE(Describe(db.error()).find("Cannot read the iPod's database"), std::string::npos)
        << Describe(db.error());
    EXPECT_FALSE(db.error().cause.empty());
}

// Playlists made on the iPod since the last sync follow the database's own,
// numbered in the order the iPod keeps their files.
TEST(ReadIpodDatabase, AddsTheOnTheGoPlaylists) {
    TempDir ipod;
    namespace itdb = test::itdb;
    std::vector<Bytes> mhits;
    for (std::uint32_t id : {10, 20, 30})
        mhits.push_back(itdb::Mhit({.id = id, .strings = {{1, "Song " + std::to_string(id)}}}));
    const fs::path itunes = ipod.Path() / "iPod_Control" / "iTunes";
    WriteFile(itunes / "iTunesDB",
              itdb::Database({itdb::TrackSet(mhits),
                              itdb::PlaylistSet({itdb::Mhyp("Road Trip", false, {20})})}));
    WriteFile(itunes / "OTGPlaylistInfo", itdb::OnTheGo({2, 0, 7, 0}));  // 7: no such song
    WriteFile(itunes / "OTGPlaylistInfo_1", itdb::OnTheGo({}));          // nothing in it
    WriteFile(itunes / "otgplaylistinfo_10", itdb::OnTheGo({0}));
    WriteFile(itunes / "OTGPlaylistInfo_2", itdb::OnTheGo({1}));
    WriteFile(itunes / "OTGPlaylistInfo_3", Str("mhpo"));  // damaged
    WriteFile(itunes / "OTGPlaylistInfo_x", itdb::OnTheGo({1}));
    WriteFile(itunes / "OTGPlaylistInfo.bak", itdb::OnTheGo({1}));

    Result<ITunesDb> db = ReadIpodDatabase(ipod.Str());
    ASSERT_TRUE(db) << Describe(db.error());
    std::vector<std::pair<std::string, std::vector<std::uint32_t>>> lists;
    for (const DbPlaylist& p : (*db).Playlists) lists.emplace_back(p.Name, p.TrackIds);
    EXPECT_EQ(lists, (decltype(lists){{"Road Trip", {20}},
                                      {"On-The-Go 1", {30, 10, 10}},
                                      {"On-The-Go 2", {20}},
                                      {"On-The-Go 3", {10}}}));
}

// The plays since the last sync are in "Play Counts" beside the database; a
// damaged one changes nothing.
TEST(ReadIpodDatabase, AddsThePlayCountsSinceTheLastSync) {
    TempDir ipod;
    namespace itdb = test::itdb;
    const fs::path itunes = ipod.Path() / "iPod_Control" / "iTunes";
    WriteFile(itunes / "iTunesDB",
              itdb::Database({itdb::TrackSet({itdb::Mhit({.id = 4}), itdb::Mhit({.id = 9})})}));
    // A 0x60-byte header holds 0x10 at offset 8 and 2 at offset 12. After it come two 0x10-byte
    // entries, one per song, and the second entry's first word is set to 7.
    Bytes counts = itdb::Record("mhdp", 0x60, {{8, 0x10}, {12, 2}});
    counts.resize(0x60 + 0x20);
    itdb::Put32(counts, 0x60 + 0x10, 7);  // the second song played seven times
    WriteFile(itunes / "Play Counts", counts);
    Result<ITunesDb> db = ReadIpodDatabase(ipod.Str());
    ASSERT_TRUE(db) << Describe(db.error());
    EXPECT_EQ((*db).Tracks[0].PlayCount, 0u);
    EXPECT_EQ((*db).Tracks[1].PlayCount, 7u);

    // With the second entry cut short, no count is applied, yet the database still reads.
    counts.resize(0x60 + 0x18);  // cut off
    WriteFile(itunes / "Play Counts", counts);
    db = ReadIpodDatabase(ipod.Str());
    ASSERT_TRUE(db) << Describe(db.error());
    EXPECT_EQ((*db).Tracks[1].PlayCount, 0u);
}

#ifdef TAVRIN_HAVE_ZLIB
// iTunes, and libgpod where asked to, keep a compressed iTunesCDB beside an
// empty iTunesDB: the names and playlists are only in the first.
TEST(ReadIpodDatabase, ReadsTheCompressedOneBesideAnEmptyOne) {
    TempDir ipod;
    namespace itdb = test::itdb;
    itdb::Track song{.id = 3, .strings = {{1, "Song"}, {2, ":iPod_Control:Music:F00:A.mp3"}}};
    itdb::Bytes plain = itdb::Database({itdb::TrackSet({itdb::Mhit(song)}),
                                        itdb::PlaylistSet({itdb::Mhyp("Road Trip", false, {3})})});
    WriteFile(ipod.Path() / "iPod_Control" / "iTunes" / "iTunesDB", Bytes{});
    WriteFile(ipod.Path() / "iPod_Control" / "iTunes" / "ITUNESCDB", itdb::Compressed(plain));
    Result<ITunesDb> db = ReadIpodDatabase(ipod.Str());
    ASSERT_TRUE(db) << Describe(db.error());
    ASSERT_EQ((*db).Tracks.size(), 1u);
    EXPECT_EQ((*db).Tracks[0].Title, "Song");
    ASSERT_EQ((*db).Playlists.size(), 1u);
    EXPECT_EQ((*db).Playlists[0].Name, "Road Trip");
}
#endif

}  // namespace
}  // namespace tavrin
