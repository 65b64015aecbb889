#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stop_token>

#include "ipod/discovery.h"
#include "ipod/drive_source.h"
#include "ipod/library_load.h"
#include "ipod/music_folders.h"
#include "ipod/read_engine.h"
#include "library/live_list.h"
#include "library/load.h"
#include "tags/id3v2_reader.h"
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Kind = DiscoveryResult::Kind;

class Discovery : public ::testing::Test {
  protected:
    // E and G carry iPods, F is a memory stick, H is an iPod on a fixed disk,
    // I has a folder where the database file should be, J lacks the database.
    void SetUp() override {
        for (const char* d : {"E", "F", "G", "H", "I", "J"})
            fs::create_directories(dir_.Path() / d);
        MakeIpodMarker(dir_.Path() / "E");
        MakeIpodMarker(dir_.Path() / "G");
        MakeIpodMarker(dir_.Path() / "H");
        fs::create_directories(dir_.Path() / "I" / "iPod_Control" / "iTunes" / "iTunesDB");
        fs::create_directories(dir_.Path() / "J" / "iPod_Control" / "iTunes");
    }
    std::string Root(const char* d) const { return (dir_.Path() / d).string(); }
    StaticDriveSource Source(std::initializer_list<std::pair<const char*, bool>> drives) const {
        std::vector<Drive> list;
        for (auto [d, removable] : drives) list.push_back({Root(d), removable});
        return StaticDriveSource(list);
    }
    TempDir dir_;
};

TEST_F(Discovery, DecliningMovesOnToTheNextIpodUntilNoneIsLeft) {
    auto source =
        Source({{"F", true}, {"E", true}, {"H", false}, {"I", true}, {"J", true}, {"G", true}});
    DiscoveryResult first = FindIpodDrive(source, {}, "");
    EXPECT_EQ(first, (DiscoveryResult{Kind::Found, Root("E")}));
    DiscoveryResult second = FindIpodDrive(source, {Root("E")}, first.root);
    EXPECT_EQ(second, (DiscoveryResult{Kind::Found, Root("G")}));
    EXPECT_EQ(FindIpodDrive(source, {Root("E"), Root("G")}, second.root).kind, Kind::AllDeclined);
    EXPECT_EQ(FindAllIpodDrives(source), (std::vector<std::string>{Root("E"), Root("G")}));
}

TEST_F(Discovery, NothingFoundIsNeverAllDeclinedOnTheFirstSearch) {
    auto sticks = Source({{"F", true}, {"H", false}, {"I", true}, {"J", true}});
    EXPECT_EQ(FindIpodDrive(sticks, {}, Root("E")).kind, Kind::NotFound);
    auto none = Source({});
    EXPECT_EQ(FindIpodDrive(none, {}, "").kind, Kind::NotFound);
    // One iPod, declined: the next search has nothing new.
    auto one = Source({{"E", true}});
    EXPECT_EQ(FindIpodDrive(one, {Root("E")}, Root("E")).kind, Kind::AllDeclined);
    // Declined drives are exact roots: declining E does not pass over a root
    // that merely begins with E's text.
    fs::create_directories(dir_.Path() / "E2");
    MakeIpodMarker(dir_.Path() / "E2");
    auto similar = Source({{"E", true}, {"E2", true}});
    EXPECT_EQ(FindIpodDrive(similar, {Root("E")}, Root("E")).root, Root("E2"));
}

TEST_F(Discovery, MarkerIsFoundInAnyCase) {
    fs::create_directories(dir_.Path() / "K");
    WriteFile(dir_.Path() / "K" / "IPOD_CONTROL" / "itunes" / "ITUNESDB", Str("x"));
    auto source = Source({{"K", true}});
    EXPECT_EQ(FindIpodDrive(source, {}, "").root, Root("K"));
    EXPECT_TRUE(HoldsIpodControl(Root("K")));
    EXPECT_FALSE(HoldsIpodControl(Root("F")));
    EXPECT_TRUE(FileExists(Root("E") + "/iPod_Control/iTunes/iTunesDB"));
    EXPECT_FALSE(FileExists(Root("I") + "/iPod_Control/iTunes/iTunesDB"));
    EXPECT_FALSE(FileExists(Root("F") + "/\x01/nothing"));
}

#ifndef _WIN32
// A fake /proc/self/mountinfo and /sys in which sysfs links each block device to
// its place in the device tree.
class LinuxDrives : public ::testing::Test {
  protected:
    void Device(const std::string& majorMinor, const std::string& devicePath, const char* removable,
                bool partition) {
        fs::path sys = dir_.Path() / "sys";
        fs::path dev = sys / "devices" / devicePath;
        fs::create_directories(dev);
        fs::path disk = partition ? dev.parent_path() : dev;
        if (partition) WriteFile(dev / "partition", Str("1\n"));
        WriteFile(disk / "removable", Str(std::string(removable) + "\n"));
        fs::create_directories(sys / "dev" / "block");
        fs::create_symlink(fs::path("../../devices") / devicePath,
                           sys / "dev" / "block" / majorMinor);
    }
    TempDir dir_;
};

TEST_F(LinuxDrives, ListsBlockDeviceMountsWithTheirRemovableFlag) {
    Device("8:1", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1", "0",
           true);
    Device("8:17", "pci0000:00/0000:00:14.0/host6/target6:0:0/6:0:0:0/block/sdb/sdb1", "1", true);
    Device("8:32", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdc",
           "0", false);
    Device("7:0", "virtual/block/loop0", "0", false);
    std::ofstream(dir_.Path() / "mountinfo")
        << "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
           "25 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
           "30 25 8:17 / /media/u/IPOD rw,nosuid - vfat /dev/sdb1 rw\n"
           "31 25 8:32 / /media/u/USB\\040DISK rw - vfat /dev/sdc rw\n"
           "32 25 7:0 / /mnt/loop rw - ext4 /dev/loop0 rw\n"
           "33 25 0:50 / /mnt/nfs rw - nfs4 server:/export rw\n"
           "34 25 8:17 / /media/u/IPOD rw - vfat /dev/sdb1 rw\n";
    LinuxDriveSource source((dir_.Path() / "mountinfo").string(), (dir_.Path() / "sys").string());
    std::vector<Drive> want = {
        {"/", false}, {"/media/u/IPOD", true}, {"/media/u/USB DISK", true}, {"/mnt/loop", false}};
    EXPECT_EQ(source.Drives(), want);
    LinuxDriveSource missing("/nonexistent/mountinfo", "/nonexistent/sys");
    EXPECT_TRUE(missing.Drives().empty());
}
#endif

std::vector<std::string> Names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        fs::path path(p);
        out.push_back(path.parent_path().filename().string() + "/" + path.filename().string());
    }
    return out;
}

TEST(MusicFolders, GathersVisibleFilesFolderByFolder) {
    TempDir ipod;
    // Folders are listed several at a time; the paths still come folder by
    // folder, each folder's names sorted.
    std::vector<std::string> want;
    for (int f = 0; f < 20; ++f) {
        for (const char* name : {"C.mp3", "A.mp3", "B.mp3"}) {
            if (f % 3 == 1 && name[0] == 'B') continue;
            WriteFile(MusicFolder(ipod.Path(), MusicFolderName(f)) / name, Str("x"));
        }
        for (const char* name : {"A.mp3", "B.mp3", "C.mp3"})
            if (f % 3 != 1 || name[0] != 'B') want.push_back(MusicFolderName(f) + "/" + name);
    }
    EXPECT_EQ(FindMusicFolders(ipod.Str()).folders.size(), 20u);
    Result<std::vector<std::string>> gathered = GatherSongPaths(FindMusicFolders(ipod.Str()));
    ASSERT_TRUE(gathered.ok());
    const std::vector<std::string>& paths = *gathered;
    EXPECT_EQ(Names(paths), want);
    EXPECT_EQ(MusicFolderName(100), "F100");

    // A gap at F05: the folders after it are all still seen.
    fs::remove_all(MusicFolder(ipod.Path(), "F05"));
    EXPECT_EQ(FindMusicFolders(ipod.Str()).folders.size(), 19u);
    TempDir empty;
    EXPECT_TRUE(FindMusicFolders(empty.Str()).folders.empty());
}

// Every folder named "F" and digits holds songs, in number order, whatever its
// case and whichever folder is missing before it: a copy of the iPod made by
// hand may lack an empty one. Other names, and plain files that bear a
// folder's name, hold none.
TEST(MusicFolders, FindsEveryNumberedFolderInNumberOrder) {
    struct Case {
        const char* label;
        std::vector<std::string> folders;  // made, each with one song
        std::vector<std::string> files;    // plain files beside them
        std::vector<std::string> want;     // the folders gathered, in order
    } cases[] = {
        {"a gap", {"F00", "F01", "F03"}, {}, {"F00", "F01", "F03"}},
        {"no F00", {"F02", "F05"}, {}, {"F02", "F05"}},
        {"lower case", {"f00", "F01", "f02", "f10"}, {}, {"f00", "F01", "f02", "f10"}},
        {"three digits, by number", {"F100", "F9", "F10", "F99"}, {}, {"F9", "F10", "F99", "F100"}},
        {"other names", {"F00", "Fx1", "F1a", "F", "G01", "F-1", "F 2"}, {}, {"F00"}},
        {"a file named as a folder", {"F00", "F03"}, {"F02", "F01.mp3"}, {"F00", "F03"}},
    };
    for (const Case& c : cases) {
        TempDir ipod;
        for (const std::string& folder : c.folders)
            WriteFile(MusicFolder(ipod.Path(), folder) / "a.mp3", Str("x"));
        for (const std::string& file : c.files)
            WriteFile(MusicFolder(ipod.Path(), file), Str("not a folder"));
        const MusicFolders found = FindMusicFolders(ipod.Str());
        std::vector<std::string> names, songs;
        for (const std::string& folder : found.folders)
            names.push_back(fs::path(folder).filename().string());
        EXPECT_EQ(names, c.want) << c.label;
        for (const std::string& folder : c.want) songs.push_back(folder + "/a.mp3");
        Result<std::vector<std::string>> gathered = GatherSongPaths(found);
        ASSERT_TRUE(gathered.ok()) << c.label;
        EXPECT_EQ(Names(*gathered), songs) << c.label;
    }
}

TEST(MusicFolders, SkipsHiddenFilesAndAcceptsAnyCase) {
    TempDir ipod;
    fs::path music = ipod.Path() / "IPOD_CONTROL" / "music";
    WriteFile(music / "f00" / "B.mp3", Str("x"));
    WriteFile(music / "f00" / "A.mp3", Str("x"));
    WriteFile(music / "f00" / ".hidden.mp3", Str("x"));
    WriteFile(music / "f00" / "._A.mp3", Str("x"));
    fs::create_directories(music / "F01");                            // empty
    WriteFile(music / "F02", Str("a file bearing a folder's name"));  // not a folder
    WriteFile(music / "F03" / "C.mp3", Str("x"));
    fs::create_directories(music / "F03" / "sub");
    const MusicFolders found = FindMusicFolders(ipod.Str());
    EXPECT_EQ(found.folders.size(), 3u);
    Result<std::vector<std::string>> gathered = GatherSongPaths(found);
    ASSERT_TRUE(gathered.ok());
    const std::vector<std::string>& paths = *gathered;
    EXPECT_EQ(Names(paths), (std::vector<std::string>{"f00/A.mp3", "f00/B.mp3", "F03/C.mp3"}));
#ifndef _WIN32
    // The paths name the folders as they are on disk. (Windows opens
    // iPod_Control under the name asked for, whatever its case on disk.)
    EXPECT_NE(fs::path(paths[0]).generic_string().find("IPOD_CONTROL/music/f00"),
              std::string::npos);
#endif
    // A folder that vanished after it was found is an error, not an empty
    // folder; of two, the first is named.
    fs::remove_all(music / "F03");
    fs::remove_all(music / "F01");
    Result<std::vector<std::string>> gone = GatherSongPaths(found);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, IpodError::MusicFolderGone);
    EXPECT_NE(Describe(gone.error()).find("F01"), std::string::npos);
}

// Closing the window during a gather must not wait for the rest of the iPod.
TEST(MusicFolders, GatherStopsWhenAsked) {
    TempDir ipod;
    for (int f = 0; f < 3; ++f)
        for (const char* name : {"A.mp3", "B.mp3"})
            WriteFile(MusicFolder(ipod.Path(), MusicFolderName(f)) / name, Str("x"));
    std::stop_source stop;
    stop.request_stop();
    Result<std::vector<std::string>> paths =
        GatherSongPaths(FindMusicFolders(ipod.Str()), stop.get_token());
    ASSERT_TRUE(paths.ok());
    EXPECT_TRUE((*paths).empty());
    GatheredPaths gathered = GatherLibrary(ipod.Str(), stop.get_token());
    EXPECT_EQ(gathered.status, LoadStatus::Cancelled);
    EXPECT_TRUE(gathered.paths.empty());
    // The same tree, not stopped, gathers every file.
    EXPECT_EQ(GatherLibrary(ipod.Str()).paths.size(), 6u);
}

class Load : public ::testing::Test {
  protected:
    void Put(const std::string& folder, const std::string& name, const Bytes& song) {
        WriteFile(MusicFolder(ipod_.Path(), folder) / name, song);
    }
    TempDir ipod_;
};

// Songs without an ID3v2 title: an AAC file named by its MP4 tags, an MP3 that
// only the iPod's database names, and one nothing names.
TEST_F(Load, SongsWithoutId3TitlesAreListedOnlyWhenAskedAndAlwaysCounted) {
    Put("F00", "a.mp3", Song("Zed", "Band"));
    const Bytes frame = B({0xFF, 0xFB, 0x90, 0x64}) + Bytes(413, 0x11);
    Put("F01", "c.mp3", frame + frame);
    Put("F01", "d.mp3", frame + frame);
    // After Zed and the database's song in path order, first in list order.
    fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a",
                  MusicFolder(ipod_.Path(), "F01") / "z.m4a");
    itdb::Track named{.id = 7,
                      .strings = {{1, "From The Database"},
                                  {4, "Db Artist"},
                                  {2, ":iPod_Control:Music:F01:C.MP3"}},  // any case, as FAT
                      .number = 3,
                      .count = 12};
    itdb::Track elsewhere{.id = 8,
                          .strings = {{1, "Not Here"}, {2, ":iPod_Control:Music:F09:X.mp3"}}};
    itdb::Track escaping{.id = 9, .strings = {{1, "Outside"}, {2, ":..:..:F01:d.mp3"}}};
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
              itdb::Database({itdb::TrackSet(
                  {itdb::Mhit(named), itdb::Mhit(elsewhere), itdb::Mhit(escaping)})}));

    std::shared_ptr<const LoadedLibrary> library = LoadIpodLibrary(ipod_.Str());
    ASSERT_EQ(library->status, LoadStatus::Loaded);
    const ShownSongs plain = library->Shown(false);
    ASSERT_EQ(plain.rows.size(), 1u);
    EXPECT_EQ(plain.rows[0].Title, "Zed");
    EXPECT_EQ(plain.leftOut, 2u);
    EXPECT_EQ(plain.leftOutMp4, 1u);  // the AAC song
    EXPECT_EQ(plain.leftOutMp3, 1u);  // the database's
    EXPECT_EQ(plain.fromMp4 + plain.fromDatabase, 0u);

    // Either list of one load, without loading again.
    const ShownSongs all = library->Shown(true);
    std::vector<std::string> rows;
    for (const SongRow& r : all.rows) rows.push_back(r.Title + "|" + r.Artist + "|" + r.Track);
    EXPECT_EQ(rows, (std::vector<std::string>{"Intro|Artist|3/12", "Zed|Band|",
                                              "From The Database|Db Artist|3/12"}));
    EXPECT_EQ(all.fromMp4, 1u);
    EXPECT_EQ(all.fromDatabase, 1u);
    EXPECT_EQ(all.leftOut, 0u);
    // The database the naming read is the one a later export of playlists uses.
    ASSERT_TRUE(library->Database().ok());
    EXPECT_EQ((*library->Database()).Tracks.size(), 3u);

    EXPECT_FALSE(library->databaseError);

    // A database of another kind names nothing and costs nothing else, but the
    // songs it would have named are counted, with the reason.
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB", Str("not a database"));
    std::shared_ptr<const LoadedLibrary> damaged = LoadIpodLibrary(ipod_.Str());
    const ShownSongs noDb = damaged->Shown(true);
    EXPECT_EQ(noDb.rows.size(), 2u);
    EXPECT_EQ(noDb.fromDatabase, 0u);
    ASSERT_TRUE(damaged->databaseError);
    EXPECT_EQ(damaged->databaseError->code, IpodError::DatabaseNotRecognised);
    EXPECT_EQ(damaged->unnamedForDatabase, 2u);
    // No database at all is no failure: there was nothing to read.
    fs::remove(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB");
    std::shared_ptr<const LoadedLibrary> none = LoadIpodLibrary(ipod_.Str());
    EXPECT_FALSE(none->databaseError);
    EXPECT_EQ(none->unnamedForDatabase, 0u);
}

// From the database: the songs it lists are named by it without a read of
// their files, one whose file is gone is marked, and only the files it does not
// list are read; without a database every file is read as ever.
TEST_F(Load, FromTheDatabaseItsSongsNeedNoReadAndOnlyTheRestAreRead) {
    Put("F00", "a.mp3", Song("Tag Title", "Band"));
    Put("F02", "b.mp3", Song("Unlisted", "Band"));
    const Bytes frame = B({0xFF, 0xFB, 0x90, 0x64}) + Bytes(413, 0x11);
    Put("F02", "c.mp3", frame + frame);
    itdb::Track listed{
        .id = 1,
        .strings = {{1, "Db Title"}, {4, "Db Artist"}, {2, ":iPod_Control:Music:F00:A.MP3"}},
        .words = {{80, 5}}};
    itdb::Track gone{.id = 2, .strings = {{1, "Gone"}, {2, ":iPod_Control:Music:F01:gone.mp3"}}};
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
              itdb::Database({itdb::TrackSet({itdb::Mhit(listed), itdb::Mhit(gone)})}));
    LoadSettings settings;
    settings.fromDatabase = true;
    std::shared_ptr<const LoadedLibrary> library = LoadIpodLibrary(ipod_.Str(), settings);
    ASSERT_EQ(library->status, LoadStatus::Loaded);
    EXPECT_EQ(library->songFiles, 3u);
    EXPECT_EQ(library->filesRead, 2u);  // b and c, which the database does not list
    std::map<std::string, SongRow> byTitle;
    for (const SongRow& r : library->Shown(true).rows) byTitle[r.Title] = r;
    ASSERT_EQ(byTitle.size(), 3u);
    EXPECT_EQ(byTitle["Db Title"].Artist, "Db Artist");
    EXPECT_EQ(byTitle["Db Title"].Stats.Plays, 5u);
    EXPECT_FALSE(byTitle["Db Title"].Missing);
    EXPECT_EQ(fs::path(byTitle["Db Title"].Path), MusicFolder(ipod_.Path(), "F00") / "a.mp3");
    EXPECT_TRUE(byTitle["Gone"].Missing);
    EXPECT_EQ(fs::path(byTitle["Gone"].Path).filename(), "gone.mp3");
    EXPECT_FALSE(byTitle["Unlisted"].Missing);

    fs::remove(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB");
    library = LoadIpodLibrary(ipod_.Str(), settings);
    EXPECT_EQ(library->filesRead, 3u);
    std::vector<std::string> titles;
    for (const SongRow& r : library->Shown(true).rows) titles.push_back(r.Title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Tag Title", "Unlisted"}));
}

// A list shown before the load ends: the database's songs at once (its
// missing file marked), then each song's own tags as it is read and the songs
// it does not list, and at the end exactly the load's list, however early it
// was asked for and whichever list the user chose.
TEST_F(Load, AListShownBeforeTheEndBecomesTheLoadsOwnList) {
    Put("F00", "a.mp3", Song("Tag Title", "Band"));
    Put("F02", "b.mp3", Song("Unlisted", "Band"));
    const Bytes frame = B({0xFF, 0xFB, 0x90, 0x64}) + Bytes(413, 0x11);
    Put("F02", "c.mp3", frame + frame);
    itdb::Track listed{
        .id = 1,
        .strings = {{1, "Db Title"}, {4, "Db Artist"}, {2, ":iPod_Control:Music:F00:A.MP3"}},
        .words = {{80, 5}}};
    itdb::Track untagged{.id = 2,
                         .strings = {{1, "Db Only"}, {2, ":iPod_Control:Music:F02:c.mp3"}}};
    itdb::Track gone{.id = 3, .strings = {{1, "Gone"}, {2, ":iPod_Control:Music:F01:gone.mp3"}}};
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
              itdb::Database(
                  {itdb::TrackSet({itdb::Mhit(listed), itdb::Mhit(untagged), itdb::Mhit(gone)})}));

    // As a view applies a patch: by path, whatever order its rows stand in.
    auto apply = [](std::vector<SongRow>& rows, const RowPatch& patch) {
        for (const SongRow& row : patch.changed)
            for (SongRow& shown : rows)
                if (shown.Path == row.Path) shown = row;
        std::erase_if(rows, [&](const SongRow& r) {
            return std::find(patch.removed.begin(), patch.removed.end(), r.Path) !=
                   patch.removed.end();
        });
        rows.insert(rows.end(), patch.added.begin(), patch.added.end());
        if (patch.order.empty()) return;
        std::vector<SongRow> ordered;
        for (const std::string& path : patch.order)
            for (const SongRow& r : rows)
                if (r.Path == path) ordered.push_back(r);
        EXPECT_EQ(ordered.size(), rows.size());
        rows = ordered;
    };
    auto titles = [](const std::vector<SongRow>& rows) {
        std::vector<std::string> out;
        for (const SongRow& r : rows) out.push_back(r.Title + (r.Missing ? " (missing)" : ""));
        return out;
    };

    for (const bool allSongs : {false, true}) {
        SCOPED_TRACE(allSongs);
        // Asked for as the tags begin to be read.
        class AtReading final : public LoadObserver {
          public:
            AtReading(LiveList& live, bool all) : live_(live), all_(all) {}
            void StageBegins(LoadStage stage, std::size_t) override {
                if (stage == LoadStage::Reading) list = live_.List({}, all_);
            }
            std::optional<Result<std::vector<SongRow>>> list;

          private:
            LiveList& live_;
            bool all_;
        };
        LoadSettings settings;
        settings.live = std::make_shared<LiveList>();
        AtReading early(*settings.live, allSongs);
        std::shared_ptr<LoadedLibrary> library = LoadIpodLibrary(ipod_.Str(), settings, &early);
        ASSERT_EQ(library->status, LoadStatus::Loaded);
        ASSERT_TRUE(early.list && early.list->ok());
        std::vector<SongRow> rows = **early.list;
        EXPECT_EQ(titles(rows),
                  (std::vector<std::string>{"Db Only", "Gone (missing)", "Db Title"}));
        EXPECT_EQ(settings.live->Missing(), 1u);

        const RowPatch read = settings.live->TakeRead(allSongs);
        ASSERT_EQ(read.changed.size(), 1u);  // c.mp3 names nothing: the database's names stay
        EXPECT_EQ(read.changed[0].Title, "Tag Title");
        EXPECT_EQ(read.changed[0].Stats.Plays, 5u);
        ASSERT_EQ(read.added.size(), 1u);
        EXPECT_EQ(read.added[0].Title, "Unlisted");
        apply(rows, read);
        EXPECT_TRUE(settings.live->TakeRead(allSongs).Empty());

        const std::vector<SongRow> own = library->Shown(allSongs).rows;
        apply(rows, settings.live->Settle(own));
        EXPECT_EQ(rows, own);
        EXPECT_EQ(settings.live->Missing(), 0u);

        // Asked for after every song was read: the same list at once.
        LoadSettings late;
        late.live = std::make_shared<LiveList>();
        library = LoadIpodLibrary(ipod_.Str(), late);
        ASSERT_TRUE(late.live->Listable());
        auto list = late.live->List({}, allSongs);
        ASSERT_TRUE(list && list->ok());
        rows = **list;
        EXPECT_EQ(titles(rows),
                  (std::vector<std::string>{"Db Only", "Gone (missing)", "Tag Title", "Unlisted"}));
        apply(rows, late.live->Settle(library->Shown(allSongs).rows));
        EXPECT_EQ(rows, library->Shown(allSongs).rows);
    }

    // Without a database there is nothing to list early.
    fs::remove(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB");
    LoadSettings none;
    none.live = std::make_shared<LiveList>();
    LoadIpodLibrary(ipod_.Str(), none);
    EXPECT_FALSE(none.live->Listable());
    EXPECT_FALSE(none.live->Library());
}

// Songs the tags name still get what the database knew of them, matched by
// path whatever the case; a song it does not list keeps none.
TEST_F(Load, RowsCarryWhatTheDatabaseKnewAndTheKindOfTheirFile) {
    Put("F00", "a.mp3", Song("Rated", "Band"));
    Put("F00", "b.mp3", Song("Unlisted", "Band"));
    fs::create_directories(MusicFolder(ipod_.Path(), "F01"));
    fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a",
                  MusicFolder(ipod_.Path(), "F01") / "l.m4a");
    constexpr std::uint32_t kMacEpochOffset = 2082844800;  // 1904 to 1970
    itdb::Track rated{
        .id = 1,
        .strings = {{1, "Rated"}, {6, "MPEG audio file"}, {2, ":iPod_Control:Music:F00:A.MP3"}},
        .headerLength = 0x184,
        .words = {{28, 80u << 24 | 1u << 16},  // 4 stars, a compilation
                  {80, 12},
                  {104, 1100000000 + kMacEpochOffset},
                  {156, 3},
                  {208, 0x04},  // a podcast
                  {352, 77}}};
    itdb::Track lossless{.id = 2,
                         .strings = {{1, "Lossless"},
                                     {6, "Apple Lossless audio file"},
                                     {2, ":iPod_Control:Music:F01:l.m4a"}},
                         .headerLength = 0x184};
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
              itdb::Database({itdb::TrackSet({itdb::Mhit(rated), itdb::Mhit(lossless)})}));

    const ShownSongs all = LoadIpodLibrary(ipod_.Str())->Shown(true);
    std::map<std::string, SongRow> byTitle;
    for (const SongRow& r : all.rows) byTitle[r.Title] = r;
    ASSERT_EQ(byTitle.size(), 3u);
    const IpodStats& s = byTitle["Rated"].Stats;
    EXPECT_TRUE(s.Known);
    EXPECT_EQ(s.Rating, 4);
    EXPECT_EQ(s.Plays, 12u);
    EXPECT_EQ(s.Skips, 3u);
    EXPECT_EQ(s.DateAdded, 1100000000);
    EXPECT_TRUE(s.Compilation);
    EXPECT_EQ(s.ArtworkId, 77u);
    EXPECT_EQ(MediaClassOf(s), MediaClass::Podcast);
    EXPECT_EQ(byTitle["Rated"].Kind, SongKind::Mp3);
    EXPECT_FALSE(byTitle["Unlisted"].Stats.Known);
    EXPECT_EQ(byTitle["Unlisted"].Kind, SongKind::Mp3);
    // The MP4 tags name it; the database says what its file holds.
    const auto mp4 = std::find_if(all.rows.begin(), all.rows.end(),
                                  [](const SongRow& r) { return r.Path.ends_with("l.m4a"); });
    ASSERT_NE(mp4, all.rows.end());
    EXPECT_EQ(mp4->Kind, SongKind::AppleLossless);
    EXPECT_TRUE(mp4->Stats.Known);
}

// Every test below runs on each read engine; one the system lacks is skipped
// rather than standing in for the other.
class LoadEngines : public Load, public ::testing::WithParamInterface<ReadEngineKind> {
  protected:
    void SetUp() override {
        if (!ReadEngineAvailable(GetParam())) GTEST_SKIP() << "no io_uring";
    }
    ReadOptions Options(unsigned threads = 0) const {
        ReadOptions o;
        o.engine = GetParam() == ReadEngineKind::Queue ? ReadEngineChoice::Queue
                                                       : ReadEngineChoice::Threads;
        o.settings.threads = threads;
        return o;
    }
    LoadSettings Settings(unsigned threads = 0) const {
        const ReadOptions o = Options(threads);
        return LoadSettings{o.engine, o.settings};
    }
};

INSTANTIATE_TEST_SUITE_P(, LoadEngines,
                         ::testing::Values(ReadEngineKind::Queue, ReadEngineKind::Threads),
                         [](const auto& info) { return std::string(ReadEngineName(info.param)); });

// A forced engine that is missing reads nothing instead of quietly using the other.
TEST(ReadEngines, OneNamedThatTheSystemLacksIsRefused) {
    for (ReadEngineChoice choice : {ReadEngineChoice::Queue, ReadEngineChoice::Threads}) {
        const ReadEngineKind kind =
            choice == ReadEngineChoice::Queue ? ReadEngineKind::Queue : ReadEngineKind::Threads;
        std::unique_ptr<ReadEngine> engine = MakeReadEngine(choice, {});
        EXPECT_EQ(engine != nullptr, ReadEngineAvailable(kind));
        if (engine) {
            EXPECT_EQ(engine->Kind(), kind);
        }
    }
    ReadOptions queue;
    queue.engine = ReadEngineChoice::Queue;
    const SongReads reads = ReadSongRows({"a.mp3"}, queue);
    EXPECT_EQ(reads.status == LoadStatus::EngineMissing,
              !ReadEngineAvailable(ReadEngineKind::Queue));
    EXPECT_EQ(MakeReadEngine(ReadEngineChoice::Best, {})->Kind(),
              ReadEngineAvailable(ReadEngineKind::Queue) ? ReadEngineKind::Queue
                                                         : ReadEngineKind::Threads);
}

TEST_P(LoadEngines, RowsArePurgedAndOrderedByArtistAlbumTrack) {
    Put("F00", "a.mp3", Song("Second", "Beta", "Xenon", "2", "(17)"));
    Put("F00", "b.mp3", Song("First", "beta", "Xenon", "1"));
    Put("F00", "c.mp3", Song("", "Alpha", "A"));     // untitled
    Put("F00", "d.mp3", Song("   ", "Alpha", "A"));  // blank title
    Put("F01", "e.mp3", Song("Opening", "Alpha", "Zulu", "3/12"));
    Put("F01", "f.mp3", Song("Twin B", "Alpha", "Able", "12"));
    Put("F01", "g.mp3", Song("Twin A", "Alpha", "Able", "12"));  // equal keys: path order stays
    Put("F01", "h.mp3", Bytes(100, 0x55));                       // no tag at all
    Put("F01", "i.mp3", Song("Solo"));

    struct Reports : LoadObserver {
        void FilesRead(std::size_t done, std::size_t total) override {
            seen.emplace_back(done, total);
        }
        std::vector<std::pair<std::size_t, std::size_t>> seen;
    } reports;
    std::shared_ptr<const LoadedLibrary> loaded =
        LoadIpodLibrary(ipod_.Str(), Settings(), &reports);
    ASSERT_EQ(loaded->status, LoadStatus::Loaded);
    ASSERT_EQ(loaded->engine, GetParam());
    const ShownSongs result = loaded->Shown(false);
    std::vector<std::string> titles;
    for (const SongRow& row : result.rows) titles.push_back(row.Title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Solo", "Twin B", "Twin A", "Opening", "First", "Second"}));
    EXPECT_EQ(result.rows[1].Track, "12");
    EXPECT_EQ(result.rows[3].Track, "3/12");
    EXPECT_EQ(result.rows[4].Track, "01");
    EXPECT_EQ(result.rows[5].Genre, "Rock");
    EXPECT_EQ(result.rows[5].Path, (MusicFolder(ipod_.Path(), "F00") / "a.mp3").string());
    EXPECT_EQ(loaded->filesRead, 9u);
    ASSERT_FALSE(reports.seen.empty());
    EXPECT_EQ(reports.seen.back(), std::make_pair(std::size_t{9}, std::size_t{9}));

    // The number of reading threads never changes the rows.
    for (unsigned threads : {1u, 3u, 8u})
        EXPECT_EQ(LoadIpodLibrary(ipod_.Str(), Settings(threads))->Shown(false).rows, result.rows)
            << threads;
}

// The load keeps many reads in flight; what comes out must not show it.
TEST_P(LoadEngines, ManyReadersKeepPathOrderAndAForwardBar) {
    const int songs = 150;  // under 200: every file reports, the most chances to race
    for (int i = 0; i < songs; ++i)
        Put(MusicFolderName(i % 3), "s" + std::to_string(1000 + i) + ".mp3",
            Song(i % 7 == 0 ? "" : "T" + std::to_string(i), "A" + std::to_string(i % 5)));
    GatheredPaths gathered = GatherLibrary(ipod_.Str());
    ASSERT_EQ(gathered.paths.size(), std::size_t(songs));
    ReadOptions one;
    one.engine = ReadEngineChoice::Threads;
    one.settings.threads = 1;
    const SongReads reference = ReadSongRows(gathered.paths, one);
    for (unsigned threads : {0u, 1u, 32u}) {
        std::vector<std::size_t> done;
        ReadOptions o = Options(threads);
        o.progress = [&](std::size_t d, std::size_t total) {
            EXPECT_EQ(total, std::size_t(songs));
            done.push_back(d);
        };
        SongReads result = ReadSongRows(gathered.paths, o);
        ASSERT_EQ(result.status, LoadStatus::Loaded);
        EXPECT_EQ(result.engine, GetParam());
        EXPECT_EQ(result.rows, reference.rows) << threads;
        EXPECT_EQ(result.filesRead, std::size_t(songs));
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << threads;
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(done.back(), std::size_t(songs));
    }
}

// The load hands the tag reader each file's first page from memory; tags that
// reach past it, or sit at the end of the file, must read as from the file.
TEST_P(LoadEngines, ReadsEachFileAsTheTagReaderDoes) {
    const Bytes footerTag = [] {
        Bytes t = Tag(4, Frame4("TIT2", Latin("Appended")), 0x10);
        return t + Str("3DI") + Bytes(t.begin() + 3, t.begin() + 10);
    }();
    struct Case {
        const char* what;
        Bytes file;
        const char* title;
    } cases[] = {
        {"tag within the first page", Tag(3, Frame3("TIT2", Latin("Small"))) + Bytes(64, 0x55),
         "Small"},
        {"title past the first page",
         Tag(3, Frame3("PRIV", Zeros(5000)) + Frame3("TIT2", Latin("Far"))) + Bytes(64, 0x55),
         "Far"},
        {"tag ending at the page's last byte",
         Tag(3, Frame3("TIT2", Latin("Edge")) + Zeros(4096 - 10 - 10 - 5)), "Edge"},
        {"short file, tag appended", Bytes(1000, 0x55) + footerTag, "Appended"},
        {"long file, tag appended", Bytes(9000, 0x55) + footerTag, "Appended"},
        {"appended tag, then ID3v1", Bytes(9000, 0x55) + footerTag + Str("TAG") + Zeros(125),
         "Appended"},
        {"title past a large picture",
         Tag(3, Frame3("APIC", Zeros(300'000)) + Frame3("TIT2", Latin("Behind"))) + Bytes(64, 0x55),
         "Behind"},
        {"title past a very large frame",
         Tag(3, Frame3("PRIV", Zeros(3'000'000)) + Frame3("TIT2", Latin("Beyond"))), "Beyond"},
        {"tag cut off by the file's end",
         [] {
             Bytes t = Tag(3, Frame3("TIT2", Latin("Cut")));
             t.resize(15);
             return t;
         }(),
         ""},
        {"empty file", Bytes{}, ""},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        std::string name = std::to_string(paths.size()) + ".mp3";
        Put("F00", name, c.file);
        paths.push_back((MusicFolder(ipod_.Path(), "F00") / name).string());
    }
    ASSERT_EQ(Tag(3, Frame3("TIT2", Latin("Edge")) + Zeros(4096 - 25)).size(), 4096u);
    // MP4 songs, whose atoms the reader walks from the start and the end.
    for (const char* seed : {"aac_tags.m4a", "alac.m4a", "aac_faststart_unicode.m4a"}) {
        const std::string name = std::to_string(paths.size()) + ".m4a";
        fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / seed, MusicFolder(ipod_.Path(), "F00") / name);
        paths.push_back((MusicFolder(ipod_.Path(), "F00") / name).string());
    }
    paths.push_back((MusicFolder(ipod_.Path(), "F00") / "missing.mp3").string());
    SongReads result = ReadSongRows(paths, Options());
    ASSERT_EQ(result.engine, GetParam());
    // A file listed but gone by its read is a song that could not be read,
    // not an untitled one.
    ASSERT_EQ(result.rows.size(), paths.size() - 1);
    ASSERT_EQ(result.unreadable.size(), 1u);
    EXPECT_EQ(result.unreadable[0].code, ErrorCode(IpodError::SongUnreadable));
    EXPECT_EQ(result.unreadable[0].subject, paths.back());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SongTag direct;
        ReadSongTag(paths[i], direct);
        EXPECT_EQ(direct.Title, cases[i].title) << cases[i].what;
        EXPECT_EQ(result.rows[i].Title, cases[i].title) << cases[i].what;
    }
    for (std::size_t i = std::size(cases); i + 1 < paths.size(); ++i)
        EXPECT_FALSE(result.rows[i].Title.empty()) << paths[i];
    // Apple Lossless is told by its file, for a song the database does not list.
    const std::size_t mp4 = std::size(cases);
    EXPECT_EQ(result.rows[mp4].Kind, SongKind::Aac);
    EXPECT_EQ(result.rows[mp4 + 1].Kind, SongKind::AppleLossless);
    EXPECT_EQ(result.rows[mp4 + 2].Kind, SongKind::Aac);
    EXPECT_EQ(result.filesRead, paths.size());
}

// A kernel queue that stops serving part way through a load leaves what it
// had not finished to the reading threads: every file is still read once.
TEST_F(Load, AQueueThatFailsMidLoadLosesNoFile) {
    if (!ReadEngineAvailable(ReadEngineKind::Queue)) GTEST_SKIP() << "no io_uring";
    for (int i = 0; i < 120; ++i)
        Put(MusicFolderName(i % 2), "s" + std::to_string(100 + i) + ".mp3",
            Song("T" + std::to_string(i), "A"));
    const GatheredPaths gathered = GatherLibrary(ipod_.Str());
    ReadOptions threads;
    threads.engine = ReadEngineChoice::Threads;
    const SongReads reference = ReadSongRows(gathered.paths, threads);
    for (std::size_t failAfter : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
        ReadOptions o;
        o.engine = ReadEngineChoice::Queue;
        o.settings.queueFailsAfter = failAfter;
        const SongReads reads = ReadSongRows(gathered.paths, o);
        ASSERT_EQ(reads.status, LoadStatus::Loaded) << failAfter;
        EXPECT_EQ(reads.engine, ReadEngineKind::Queue);
        EXPECT_EQ(reads.filesRead, gathered.paths.size()) << failAfter;
        EXPECT_EQ(reads.rows, reference.rows) << failAfter;
    }
}

TEST_P(LoadEngines, EndsClearlyWhenThereIsNothingToReadOrTheIpodGoesAway) {
    EXPECT_EQ(LoadIpodLibrary(ipod_.Str(), Settings())->status, LoadStatus::NoMusicFolders);
    fs::create_directories(MusicFolder(ipod_.Path(), "F00"));
    std::shared_ptr<const LoadedLibrary> empty = LoadIpodLibrary(ipod_.Str(), Settings());
    EXPECT_EQ(empty->status, LoadStatus::Loaded);
    EXPECT_TRUE(empty->rows.empty());

    for (int i = 0; i < 50; ++i)
        Put("F00", "s" + std::to_string(i) + ".mp3", Song("T" + std::to_string(i)));
    Put("F01", "x.mp3", Song("X"));
    GatheredPaths gathered = GatherLibrary(ipod_.Str());
    ASSERT_EQ(gathered.paths.size(), 51u);
    // A file gone from a folder that is still there is only an unreadable song.
    fs::remove(MusicFolder(ipod_.Path(), "F00") / "s7.mp3");
    {
        SongReads oneGone = ReadSongRows(gathered.paths, Options());
        ASSERT_EQ(oneGone.status, LoadStatus::Loaded);
        DropUnnamedAndOrder(oneGone);
        EXPECT_EQ(oneGone.rows.size(), 50u);
    }
    // A whole folder gone means the iPod went away: no half-filled result.
    fs::remove_all(MusicFolder(ipod_.Path(), "F01"));
    {
        const ReadOptions options = Options();
        SongReads gone = ReadSongRows(gathered.paths, options);
        EXPECT_EQ(gone.status, LoadStatus::Failed);
        EXPECT_TRUE(gone.rows.empty());
        ASSERT_TRUE(gone.error.has_value());
        EXPECT_EQ(gone.error->code, IpodError::Disconnected);
        EXPECT_NE(Describe(*gone.error).find("F01"), std::string::npos);

        std::stop_source stop;
        stop.request_stop();
        SongReads cancelled = ReadSongRows(gathered.paths, options, stop.get_token());
        EXPECT_EQ(cancelled.status, LoadStatus::Cancelled);
        EXPECT_TRUE(cancelled.rows.empty());
    }
}

TEST(SongRows, TrackGetsALeadingZeroOnlyWhenOneCharacterLong) {
    struct Case {
        const char* track;
        const char* want;
    } cases[] = {{"7", "07"}, {"12", "12"}, {"3/12", "3/12"}, {"", ""}, {"\xC3\xA9", "0\xC3\xA9"}};
    for (const Case& c : cases) {
        SongTag tag;
        tag.Track = c.track;
        EXPECT_EQ(MakeSongRow(tag, "p").Track, c.want) << c.track;
    }
}

}  // namespace
}  // namespace tavrin
