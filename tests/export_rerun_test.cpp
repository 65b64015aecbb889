// The one export pipeline as every face runs it: what a re-run with more or
// fewer options does to the copies an export made, that a user's file is never
// taken for one, and that an export of the playlists copies through the same
// rules and names only the copies it placed. Real songs (an MP3 and an AAC
// file), their tags read back by TagLib as an outside reader.
#include <gtest/gtest.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "export/existing_files.h"
#include "ipod/itunes_db.h"
#include "library/export_jobs.h"
#include "library/export_summary.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;

class ExportRerun : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeIpodMarker(ipod_.Path());
        const fs::path f00 = MusicFolder(ipod_.Path(), "F00");
        fs::create_directories(f00);
        fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "demo.mp3", f00 / "AAAA.mp3");
        fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a", f00 / "BBBB.m4a");
        songs_ = {Row("Intro", f00 / "AAAA.mp3", "01", 1), Row("Outro", f00 / "BBBB.m4a", "02", 2)};
        db_.Tracks = {Track(1, ":iPod_Control:Music:F00:AAAA.mp3", "Intro"),
                      Track(2, ":iPod_Control:Music:F00:BBBB.m4a", "Outro")};
        DbPlaylist master;
        master.Master = true;
        master.TrackIds = {1, 2};
        DbPlaylist mix;
        mix.Name = "Mix";
        mix.TrackIds = {1, 2};
        db_.Playlists = {master, mix};
        database_ = db_;
    }

    static SongRow Row(std::string title, const fs::path& path, std::string track, int id) {
        SongRow row{std::move(title), "Band", "Album", "", path.string(), std::move(track)};
        row.Kind = SongKindOf(path.string());
        row.Stats.Known = true;
        row.Stats.DbId = static_cast<std::uint64_t>(id);
        row.Stats.Rating = 4;
        row.Stats.Plays = 7;
        return row;
    }

    static DbTrack Track(std::uint32_t id, std::string location, std::string title) {
        DbTrack t;
        t.Id = id;
        t.Location = std::move(location);
        t.Title = std::move(title);
        t.Artist = "Band";
        return t;
    }

    SongExportSettings Settings(bool stats) {
        SongExportSettings s;
        s.keepStats = stats;
        s.root = ipod_.Str();
        s.database = &database_;
        return s;
    }

    // Whether each copy carries the rating an export writes, read by TagLib.
    std::vector<bool> Rated(const std::vector<std::string>& names) {
        std::vector<bool> out;
        for (const std::string& name : names) {
            const fs::path copy = out_.Path() / name;
            if (copy.extension() == ".mp3") {
                TagLib::MPEG::File file(copy.c_str());
                out.push_back(file.hasID3v2Tag() && !file.ID3v2Tag()->frameList("POPM").isEmpty());
            } else {
                TagLib::MP4::File file(copy.c_str());
                out.push_back(file.tag() && file.tag()->contains("rate"));
            }
        }
        return out;
    }

    TempDir ipod_, out_;
    std::vector<SongRow> songs_;
    ITunesDb db_;
    Result<ITunesDb> database_{ITunesDb{}};
    const std::vector<std::string> names_ = {"01 Intro.mp3", "02 Outro.m4a"};
};

// Each pair of runs: the first makes the copies, the second finds them ours,
// whatever either wrote into their tags, and adds only what they lack.
TEST_F(ExportRerun, OurCopiesAreOursOnAnyRerunAndGainOnlyWhatTheyLack) {
    struct Case {
        bool first, second;  // keep the ratings and plays
        std::size_t alreadyThere, updated;
        bool ratedAfter;
    };
    const Case cases[] = {
        {false, false, 2, 0, false},
        {false, true, 0, 2, true},  // more options: the copies gain the tags
        {true, false, 2, 0, true},  // fewer: the copies stay as they are
        {true, true, 2, 0, true},
    };
    for (const Case& c : cases) {
        const int line = static_cast<int>(&c - cases);
        fs::remove_all(out_.Path());
        fs::create_directories(out_.Path());
        const SongExport first = ExportSongs(songs_, out_.Str(), Settings(c.first));
        ASSERT_EQ(first.result.copied, 2u) << line;
        const auto before = Snapshot(out_.Path());
        const SongExport second = ExportSongs(songs_, out_.Str(), Settings(c.second));
        EXPECT_EQ(second.result.copied, 0u) << line;
        EXPECT_EQ(second.result.keptBoth, 0u) << line;
        EXPECT_EQ(second.result.alreadyThere, c.alreadyThere) << line;
        EXPECT_EQ(second.result.updated, c.updated) << line;
        EXPECT_EQ(Rated(names_), std::vector<bool>(2, c.ratedAfter)) << line;
        // Nothing beside the copies: no " (2)" and no temporary file.
        auto after = Snapshot(out_.Path());
        EXPECT_EQ(after.size(), 2u) << line;
        if (!c.updated) {
            EXPECT_EQ(after, before) << line;
        }
        for (std::size_t i = 0; i < songs_.size(); ++i) {
            // A copy made again keeps the song's time, so it is still ours.
            const fs::path copy = out_.Path() / names_[i];
            EXPECT_TRUE(IsOurCopy(songs_[i].Path, FactsOf(songs_[i].Path), copy.string(),
                                  FactsOf(copy.string())))
                << line;
        }
        // A third run has nothing left to do.
        const SongExport third = ExportSongs(songs_, out_.Str(), Settings(c.second));
        EXPECT_EQ(third.result.alreadyThere, 2u) << line;
    }
}

// A file of the user's at a copy's name is never taken for our copy, not even
// with the song's time and tags of its own (a larger file, as a tagged copy
// is), so no option of a re-run writes into it.
TEST_F(ExportRerun, AUsersFileIsNeverTakenForACopy) {
    const fs::path mine = out_.Path() / names_[0];
    std::string bytes = ReadText(songs_[0].Path) + "more audio";
    WriteFile(mine, Str(bytes));
    fs::last_write_time(mine, fs::last_write_time(PathFromUtf8(songs_[0].Path)));
    for (ExistingPolicy policy : {ExistingPolicy::KeepBoth, ExistingPolicy::Skip}) {
        SongExportSettings settings = Settings(true);
        settings.existing = policy;
        const SongExport done = ExportSongs(songs_, out_.Str(), settings);
        EXPECT_EQ(ReadText(mine), bytes);
        EXPECT_EQ(done.result.updated, 0u);
    }
    EXPECT_TRUE(fs::exists(out_.Path() / "01 Intro (2).mp3"));
}

// The playlists are exported through the same pipeline: after a tagged export,
// an export of the playlists (which the window makes with its own options)
// leaves every tagged copy as it was, and a song skipped for a user's file is
// no entry of a playlist.
TEST_F(ExportRerun, PlaylistsExportThroughTheSamePipeline) {
    ASSERT_EQ(ExportSongs(songs_, out_.Str(), Settings(true)).result.copied, 2u);
    const auto tagged = Snapshot(out_.Path());

    SongExportSettings settings = Settings(false);
    settings.playlists = true;
    settings.onlyPlaylistSongs = true;
    SongExport lists = ExportSongs(songs_, out_.Str(), settings);
    ASSERT_TRUE(lists.playlists);
    EXPECT_EQ(lists.playlists->written, 1u);
    EXPECT_EQ(lists.result.alreadyThere, 2u);
    EXPECT_EQ(lists.result.copied, 0u);
    auto now = Snapshot(out_.Path());
    now.erase((out_.Path() / "Mix.m3u8").string());
    EXPECT_EQ(now, tagged);
    EXPECT_EQ(ReadText(out_.Path() / "Mix.m3u8"),
              "#EXTM3U\n#EXTINF:-1,Band - Intro\n01 Intro.mp3\n#EXTINF:-1,Band - Outro\n02 "
              "Outro.m4a\n");

    // A user's file where the second song's copy goes, skipped: the playlist
    // leaves the entry out and says so, and the file stays the user's.
    fs::remove_all(out_.Path());
    WriteFile(out_.Path() / names_[1], Str("MY OWN RECORDING"));
    settings.existing = ExistingPolicy::Skip;
    lists = ExportSongs(songs_, out_.Str(), settings);
    ASSERT_TRUE(lists.playlists);
    EXPECT_EQ(lists.result.skipped, 1u);
    EXPECT_EQ(lists.playlists->skipped, 1u);
    EXPECT_EQ(ReadText(out_.Path() / names_[1]), "MY OWN RECORDING");
    EXPECT_EQ(ReadText(out_.Path() / "Mix.m3u8"),
              "#EXTM3U\n#EXTINF:-1,Band - Intro\n01 Intro.mp3\n");
    EXPECT_TRUE(ExportHadProblems(lists));
}

}  // namespace
}  // namespace tavrin
