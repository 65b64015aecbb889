#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ipod/drive_source.h"
#include "library/history.h"
#include "library/ipod_root.h"
#include "library/song_filter.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

// Which songs a typed text finds: the window's filter box and tavrin-cli's
// --filter both ask this.
TEST(SongFilter, FindsTheSongsWhoseTitleArtistAlbumOrGenreHoldTheText) {
    const std::vector<SongRow> rows = {
        {"Caf\xC3\xA9 Noir", "Blue", "Night", "Jazz", "/ipod/F00/mp3s.mp3", "07"},
        {"Moon", "Zo\xC3\xAB", "\xC3\x96stersund", "Rock", "/ipod/F01/b.mp3", "2"},
        {"cafe au lait", "Band", "Blue Moon", "Pop", "/ipod/F02/c.mp3", "3"},
    };
    struct Case {
        const char* typed;
        std::vector<std::string> want;  // titles, in the rows' order
    } cases[] = {
        {"", {"Caf\xC3\xA9 Noir", "Moon", "cafe au lait"}},
        {"   ", {"Caf\xC3\xA9 Noir", "Moon", "cafe au lait"}},
        // Case and accents, either way round.
        {"CAFE", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        {"caf\xC3\xA9", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        {"CAF\xC3\x89", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        // Each field on its own.
        {"noir", {"Caf\xC3\xA9 Noir"}},
        {"zoe", {"Moon"}},
        {"ostersund", {"Moon"}},
        {"rock", {"Moon"}},
        {"blue", {"Caf\xC3\xA9 Noir", "cafe au lait"}},
        // Spaces around the text are not looked for; inside, they are.
        {" moon\t", {"Moon", "cafe au lait"}},
        {"blue moon", {"cafe au lait"}},
        // Never across two fields, however they would be joined.
        {"blue night", {}},
        {"bluenight", {}},
        {"moon zoe", {}},
        {"moonzoe", {}},
        {"blue\x1Fnight", {}},
        // Neither the path nor the track.
        {"mp3", {}},
        {"07", {}},
    };
    for (const Case& c : cases) {
        const SongFilter filter(c.typed);
        std::vector<std::string> titles;
        for (const SongRow& row : filter.Keep(rows)) titles.push_back(row.Title);
        EXPECT_EQ(titles, c.want) << '"' << c.typed << '"';
        // What a list keeps per row finds the same.
        std::vector<std::string> kept;
        for (const SongRow& row : rows)
            if (SearchTextHolds(SongSearchText(row), FoldSongFilter(c.typed)))
                kept.push_back(row.Title);
        EXPECT_EQ(kept, c.want) << '"' << c.typed << '"';
        EXPECT_EQ(filter.FindsEverySong(), c.want.size() == rows.size()) << '"' << c.typed << '"';
    }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// The one rule both faces use to tell which iPod a named folder stands for.
TEST(IpodRoot, AFolderStandsForTheIpodItHoldsOrTheOneAroundIt) {
    test::TempDir top;
    const std::filesystem::path ipod = top.Path() / "ipod";
    const std::filesystem::path other = top.Path() / "other";
    std::filesystem::create_directories(ipod / "IPOD_CONTROL" / "Music");
    for (const std::filesystem::path& root : {ipod, other})
        test::WriteFile(root / "IPOD_CONTROL" / "iTunes" / "iTunesDB", test::Str("db"));
    std::filesystem::create_directories(top.Path() / "plain" / "iPod_Control_old");
    test::WriteFile(top.Path() / "file" / "iPod_Control", test::Str("not a folder"));
    struct Case {
        std::filesystem::path named;
        std::optional<std::filesystem::path> want;
    } cases[] = {
        {ipod, ipod},
        {ipod / "IPOD_CONTROL", ipod},
        {ipod / "IPOD_CONTROL" / "Music", std::nullopt},
        {top.Path() / "plain", std::nullopt},
        {top.Path() / "plain" / "iPod_Control_old", std::nullopt},
        {top.Path() / "file", std::nullopt},
        {top.Path() / "missing", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<std::string> got = IpodRootOfFolder(c.named.string());
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.named;
        if (got) {
            EXPECT_EQ(std::filesystem::path(*got), *c.want) << c.named;
        }
    }

    // Without a folder named, the one iPod connected, or why none is chosen.
    StaticDriveSource none({});
    EXPECT_EQ(ChooseIpodRoot(none, std::nullopt).kind, RootChoice::Kind::NoneFound);
    StaticDriveSource one({{ipod.string(), true}, {top.Str(), true}});
    RootChoice chosen = ChooseIpodRoot(one, std::nullopt);
    EXPECT_EQ(chosen.kind, RootChoice::Kind::Found);
    EXPECT_EQ(chosen.root, ipod.string());
    StaticDriveSource two({{ipod.string(), true}, {other.string(), true}});
    chosen = ChooseIpodRoot(two, std::nullopt);
    EXPECT_EQ(chosen.kind, RootChoice::Kind::SeveralFound);
    EXPECT_EQ(chosen.candidates.size(), 2u);
    // A folder named wins over the drives, and is checked.
    EXPECT_EQ(ChooseIpodRoot(two, (ipod / "IPOD_CONTROL").string()).root, ipod.string());
    EXPECT_EQ(ChooseIpodRoot(one, top.Str()).kind, RootChoice::Kind::NotAnIpod);
}

// The history's own rules, beside the end-to-end test of the three files:
// times in UTC whatever the system, fields that cannot break their lines or
// their markup, and plays without a time left out rather than dated wrongly.
TEST(History, TimesFieldsAndPlaysWithoutATime) {
    struct Case {
        std::int64_t unix;
        const char* iso;
    } times[] = {
        {0, "1970-01-01T00:00:00Z"},          {1234567890, "2009-02-13T23:31:30Z"},
        {951782400, "2000-02-29T00:00:00Z"},  {-1, "1969-12-31T23:59:59Z"},
        {4102444800, "2100-01-01T00:00:00Z"},
    };
    for (const Case& c : times) EXPECT_EQ(IsoTime(c.unix), c.iso) << c.unix;

    ITunesDb db;
    db.Tracks.resize(2);
    db.Tracks[0].Id = 7;
    db.Tracks[0].Title = "Tab\there & <there>\x01";
    db.Tracks[0].Artist = "Band";
    db.Tracks[0].LengthMs = 90400;
    db.Tracks[0].RecentPlays = 2;
    db.Tracks[0].LastPlayed = 1000000;
    db.Tracks[1].Title = "Never dated";
    db.Tracks[1].RecentPlays = 3;  // and no last played time
    const HistoryFile log = WriteHistory(db, HistoryFormat::Scrobbler, {});
    EXPECT_EQ(log.text,
              "#AUDIOSCROBBLER/1.1\n#TZ/UTC\n#CLIENT/Orlune Tavrin\n"
              "Band\t\tTab here & <there>\x01\t\t90\tL\t999910\t\n"
              "Band\t\tTab here & <there>\x01\t\t90\tL\t1000000\t\n");
    EXPECT_EQ(log.plays, 2u);
    EXPECT_EQ(log.songs, 1u);
    const HistoryFile xml = WriteHistory(db, HistoryFormat::ItunesXml, {});
    EXPECT_NE(xml.text.find("<key>Name</key><string>Tab\there &amp; &lt;there&gt;</string>"),
              std::string::npos)
        << xml.text;
    EXPECT_EQ(xml.songs, 2u);
    EXPECT_EQ(HistoryFormatNamed("itunes-xml"), HistoryFormat::ItunesXml);
    EXPECT_EQ(HistoryFormatNamed("iTunes"), std::nullopt);
}

}  // namespace
}  // namespace tavrin
