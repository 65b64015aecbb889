/*
 * Tests the command-line list, playlists and export commands against a fake iPod folder tree in
 * temporary folders, checking exit codes, the exact text or JSON written to the two captured
 * streams, and the files an export leaves behind. The CliLibrary fixture marks one folder as an
 * iPod and writes three MP3s into its music folders; CliPlaylists adds an iTunesDB that names four
 * tracks and four playlists. Each test passes a StaticDriveSource, a list of drive paths with a
 * removable flag, so drive detection runs without real hardware, or an empty one with an explicit
 * root.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/library_commands.h"
#include "ipod/drive_source.h"
#include "ipod/library_load.h"
#include "ipod/read_engine.h"
#include "library/export_jobs.h"
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Windows paths carry backslashes, which JSON escapes.
std::string JsonPath(const fs::path& p) {
    // Each backslash is doubled so the expected text matches the JSON output: C:\a becomes C:\\a.
    // Paths without backslashes come back unchanged.
    std::string s;
    for (char c : p.string()) s += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return s;
}

// SetUp writes b.mp3 before a.mp3, so any test that expects Alpha first is checking the list's own
// order, not the order the files were made. c.mp3 has an empty title, which makes it the song left
// out or left unnamed in the later tests.
class CliLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeIpodMarker(ipod_.Path());
        WriteFile(MusicFolder(ipod_.Path(), "F00") / "b.mp3",
                  Song("Beta \"B\"", "Band", "LP", "2"));
        WriteFile(MusicFolder(ipod_.Path(), "F00") / "a.mp3", Song("Alpha", "Band", "LP", "1"));
        WriteFile(MusicFolder(ipod_.Path(), "F01") / "c.mp3", Song("", "Band"));
    }
    // ipod_ is the marked iPod root, other_ a second drive that is unmarked unless a test marks
    // it, and out_ a folder to export into.
    TempDir ipod_, other_, out_;
    // Some tests call several commands with these same streams, so their text builds up across
    // calls and is checked with find or starts_with.
    std::ostringstream stdout_, stderr_;
};

TEST_F(CliLibrary, ListsTheOnlyIpodInListOrder) {
    StaticDriveSource drives({{other_.Str(), true}, {ipod_.Str(), true}});
    EXPECT_EQ(cli::ListCommand(drives, std::nullopt, true, stdout_, stderr_), cli::kOk);
    std::string a = JsonPath(MusicFolder(ipod_.Path(), "F00") / "a.mp3");
    std::string b = JsonPath(MusicFolder(ipod_.Path(), "F00") / "b.mp3");
    EXPECT_EQ(stdout_.str(),
              "{\"Title\": \"Alpha\", \"Artist\": \"Band\", \"Album\": \"LP\", \"Genre\": \"\", "
              "\"Path\": \"" +
                  a +
                  "\", \"Track\": \"01\", \"Kind\": \"MP3\"}\n{\"Title\": \"Beta \\\"B\\\"\", "
                  "\"Artist\": \"Band\", "
                  "\"Album\": "
                  "\"LP\", \"Genre\": \"\", \"Path\": \"" +
                  b + "\", \"Track\": \"02\", \"Kind\": \"MP3\"}\n");
}

// --from-database: the database's song without a read of its file, one it
// lists whose file is gone marked "Missing" and said, and the files it does
// not list read (the untitled one too, as with --all).
TEST_F(CliLibrary, FromTheDatabaseListsItsSongsAndMarksTheMissing) {
    // String type 1 holds the title and type 2 the colon-separated location. alpha points at
    // a.mp3, which exists, and gone at a file in F03, which does not.
    itdb::Track alpha{.id = 1,
                      .strings = {{1, "Alpha From Db"}, {2, ":iPod_Control:Music:F00:a.mp3"}}};
    itdb::Track gone{.id = 2, .strings = {{1, "Gone"}, {2, ":iPod_Control:Music:F03:gone.mp3"}}};
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
              itdb::Database({itdb::TrackSet({itdb::Mhit(alpha), itdb::Mhit(gone)})}));
    // With no drives, the root comes only from the explicit argument. The tenth argument, true, is
    // the one that reads the database first.
    StaticDriveSource none({});
    EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), true, stdout_, stderr_, false, true,
                               kAnswerWithin, {}, true),
              cli::kOk);
    const std::string out = stdout_.str();
    EXPECT_NE(out.find("\"Title\": \"Alpha From Db\""), std::string::npos) << out;
    // The database's title replaces the ID3 title of a.mp3, so the file's own "Alpha" must not
    // appear.
    EXPECT_EQ(out.find("\"Title\": \"Alpha\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"Title\": \"Beta"), std::string::npos) << out;
    const std::size_t goneAt = out.find("\"Title\": \"Gone\"");
    ASSERT_NE(goneAt, std::string::npos) << out;
    EXPECT_NE(out.find("\"Missing\": true", goneAt), std::string::npos) << out;
    // The three lines are Alpha From Db, Beta and Gone. c.mp3 is read but, having no title, adds
    // no line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;  // c.mp3 has no name
    // a.mp3 is covered by the database and so is not read; b.mp3 and c.mp3 are, giving 2 of the 3
    // files.
    EXPECT_NE(stderr_.str().find("read 2 of 3 files"), std::string::npos) << stderr_.str();
    EXPECT_NE(stderr_.str().find("1 song the database lists has no file on the iPod."),
              std::string::npos)
        << stderr_.str();
}

// --verbose names the engine that read the files, and changes nothing else.
TEST_F(CliLibrary, VerboseSaysHowTheFilesWereRead) {
    StaticDriveSource none({});
    // The seventh argument, true, turns on the verbose report; the quiet run below passes nothing
    // for it.
    EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), true, stdout_, stderr_, false, true), cli::kOk);
    // The expected engine name depends on whether the queue engine can run on this machine, so the
    // test holds on either.
    const std::string engine =
        ReadEngineAvailable(ReadEngineKind::Queue) ? "the queue engine" : "the threads engine";
    EXPECT_NE(stderr_.str().find("read 3 of 3 files with " + engine), std::string::npos)
        << stderr_.str();
    std::ostringstream quietOut, quietErr;
    EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), true, quietOut, quietErr), cli::kOk);
    EXPECT_EQ(quietOut.str(), stdout_.str());
    EXPECT_EQ(quietErr.str().find("engine"), std::string::npos);
}

// A damaged database leaves the untitled song unnamed: said with the reason,
// and with --all, which asked for every song, the status says so too.
TEST_F(CliLibrary, ADamagedDatabaseIsSaidNotPassedOver) {
    StaticDriveSource none({});
    // Text that is not a database at the path where ListCommand looks for one.
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB", Str("not a database"));
    for (bool all : {false, true}) {
        std::ostringstream out, err;
        // Only with all set, when every song was asked for, does the unnamed song turn the exit
        // code into kSomeFailed; without it the same message is written but the code stays kOk.
        EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), false, out, err, all),
                  all ? cli::kSomeFailed : cli::kOk);
        EXPECT_NE(err.str().find("is not in a known format"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("1 song without an ID3 title was left unnamed"), std::string::npos)
            << err.str();
    }
    std::ostringstream out, err;
    // The export with all set also ends in kSomeFailed, yet reports 2 of 2 copied: the unnamed
    // song is not counted among the songs to copy.
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), out_.Str(), false, out, err, true),
              cli::kSomeFailed);
    EXPECT_NE(err.str().find("left unnamed"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("Copied 2 of 2 songs"), std::string::npos) << out.str();
    // Without a database file there is nothing to say.
    fs::remove(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB");
    std::ostringstream quietOut, quietErr;
    // With the file removed, even all set gives kOk and no word of unnamed songs.
    EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), false, quietOut, quietErr, true), cli::kOk);
    EXPECT_EQ(quietErr.str().find("unnamed"), std::string::npos) << quietErr.str();
}

TEST_F(CliLibrary, AsksForARootWhenSeveralIpodsOrNoneAreFound) {
    // Now both removable drives carry the marker, so detection cannot choose and asks for --root,
    // naming both paths.
    MakeIpodMarker(other_.Path());
    StaticDriveSource two({{ipod_.Str(), true}, {other_.Str(), true}});
    EXPECT_EQ(cli::ListCommand(two, std::nullopt, false, stdout_, stderr_), cli::kUsage);
    EXPECT_NE(stderr_.str().find(ipod_.Str()), std::string::npos);
    EXPECT_NE(stderr_.str().find(other_.Str()), std::string::npos);
    EXPECT_NE(stderr_.str().find("--root"), std::string::npos);

    // A marked drive that is not removable is not found by detection, which gives kNoIpod.
    StaticDriveSource fixed({{ipod_.Str(), false}});
    EXPECT_EQ(cli::ListCommand(fixed, std::nullopt, false, stdout_, stderr_), cli::kNoIpod);
    // --root takes any folder with iPod_Control, removable or not.
    EXPECT_EQ(cli::ListCommand(fixed, ipod_.Str(), false, stdout_, stderr_), cli::kOk);
    // out_ has no iPod_Control folder, so even an explicit root is refused with kNoIpod.
    EXPECT_EQ(cli::ListCommand(fixed, out_.Str(), false, stdout_, stderr_), cli::kNoIpod);
    // stdout_ holds the tab-separated output of the call with ipod_ as root: track, title, artist,
    // album, then the empty genre.
    EXPECT_TRUE(stdout_.str().starts_with("01\tAlpha\tBand\tLP\t\t"));
}

TEST_F(CliLibrary, ExportsEverySongAndSummarises) {
    StaticDriveSource none({});
    // The destination does not exist yet and its name holds a space; the export makes it.
    fs::path dest = out_.Path() / "new folder";
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), dest.string(), false, stdout_, stderr_),
              cli::kOk);
    EXPECT_TRUE(fs::exists(dest / "01 Alpha.mp3"));
    // The quotes in Beta "B" become underscores in the file name, and each file is named "NN
    // Title.ext" from its track number.
    EXPECT_TRUE(fs::exists(dest / "02 Beta _B_.mp3"));
    EXPECT_NE(stdout_.str().find("Copied 2 of 2 songs"), std::string::npos) << stdout_.str();

    // A file where the artist's folder should go: those songs fail, with reasons.
    WriteFile(out_.Path() / "organized" / "Band", Str("x"));
    std::ostringstream out;
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), (out_.Path() / "organized").string(), true, out,
                                 stderr_),
              cli::kSomeFailed);
    EXPECT_NE(out.str().find("2 failed"), std::string::npos) << out.str();
    // No root and no drives give kNoIpod before anything is copied.
    EXPECT_EQ(cli::ExportCommand(none, std::nullopt, dest.string(), false, out, stderr_),
              cli::kNoIpod);
}

// --json gives the summary as one object; the default keeps a file of the
// user's that has a song's name and puts the song beside it, skip leaves it,
// only replace puts the song in its place; a second export copies nothing.
TEST_F(CliLibrary, ExportSummaryAndExistingFiles) {
    StaticDriveSource none({});
    // Each case sets a policy for a file already in the destination and what the JSON summary must
    // count for it.
    struct Case {
        cli::ExportFlags flags;
        const char* alpha;  // what 01 Alpha.mp3 holds after the export
        bool besideIt;      // the song's copy in 01 Alpha (2).mp3
        int copied, keptBoth, skipped;
    } cases[] = {
        {{}, "mine", true, 2, 1, 0},
        {{ExistingPolicy::Skip, false, true}, "mine", false, 1, 0, 1},
        {{ExistingPolicy::Replace, false, true}, "song", false, 2, 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dest;
        WriteFile(dest.Path() / "01 Alpha.mp3", Str("mine"));
        // json is set on a copy, so the same table can run every case with JSON output.
        cli::ExportFlags flags = c.flags;
        flags.json = true;
        std::ostringstream out, err;
        ASSERT_EQ(cli::ExportCommand(none, ipod_.Str(), dest.Str(), false, out, err, false,
                                     std::nullopt, flags),
                  cli::kOk)
            << err.str();
        // The case's index, from the distance between pointers into the array, labels each
        // failure.
        const int line = static_cast<int>(&c - cases);
        const std::string text = out.str();
        // The JSON summary must be exactly one line, one object.
        ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        const nlohmann::json summary = nlohmann::json::parse(text);
        EXPECT_EQ(summary["Copied"], c.copied) << line;
        EXPECT_EQ(summary["KeptBoth"], c.keptBoth) << line;
        EXPECT_EQ(summary["Skipped"], c.skipped) << line;
        EXPECT_EQ(summary["AlreadyThere"], 0) << line;
        EXPECT_EQ(summary["DuplicatesSkipped"], 0) << line;
        EXPECT_TRUE(summary["Failed"].empty()) << line;
        // In the replace case the user's file must now hold the song's bytes, read from the iPod,
        // and otherwise still "mine".
        const std::string song = ReadText(MusicFolder(ipod_.Path(), "F00") / "a.mp3");
        EXPECT_EQ(ReadText(dest.Path() / "01 Alpha.mp3"),
                  std::string(c.alpha) == "mine" ? "mine" : song)
            << line;
        // Only the default policy keeps both, copying the song beside the user's file with " (2)"
        // added to the name.
        EXPECT_EQ(fs::exists(dest.Path() / "01 Alpha (2).mp3"), c.besideIt) << line;

        std::ostringstream again, againErr;
        ASSERT_EQ(cli::ExportCommand(none, ipod_.Str(), dest.Str(), false, again, againErr, false,
                                     std::nullopt, flags),
                  cli::kOk);
        const nlohmann::json second = nlohmann::json::parse(again.str());
        EXPECT_EQ(second["Copied"], 0) << line;
        // The second export recognises every copy it made: 2 in the default and replace cases,
        // where the kept-beside copy also counts, and 1 in the skip case, where Alpha was never
        // copied.
        EXPECT_EQ(second["AlreadyThere"], 2 - c.skipped) << line;
    }

    // The text summary says the same.
    std::ostringstream text;
    // Two text-mode exports into the same folder; the second run's summary is the one with Copied
    // 0 and Already there: 2.
    ASSERT_EQ(cli::ExportCommand(none, ipod_.Str(), out_.Str(), false, text, stderr_), cli::kOk);
    ASSERT_EQ(cli::ExportCommand(none, ipod_.Str(), out_.Str(), false, text, stderr_), cli::kOk);
    EXPECT_NE(text.str().find("Copied 0 of 2 songs (0.0 MB)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Already there: 2\nDuplicates skipped: 0\nKept both: 0\nFailed: 0\n"),
              std::string::npos)
        << text.str();
}

TEST_F(CliLibrary, SongsWithoutId3TitlesAreNamedOnlyWithAllAndNeverLostSilently) {
    // The seed file has MP4 tags and no ID3 title; TAVRIN_SEEDS_DIR comes from the build.
    fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a",
                  MusicFolder(ipod_.Path(), "F01") / "d.m4a");
    StaticDriveSource none({});
    EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), false, stdout_, stderr_), cli::kOk);
    EXPECT_EQ(stdout_.str().find("Intro"), std::string::npos);
    // Without all the song is left out, but stderr counts it and points at --all, so it is not
    // dropped unsaid.
    EXPECT_NE(stderr_.str().find("1 song without an ID3 title was left out; --all includes them"),
              std::string::npos)
        << stderr_.str();
    std::ostringstream out, err, copied;
    // With all set the song is listed by its MP4 tags and the left-out note is gone.
    EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), false, out, err, true), cli::kOk);
    EXPECT_NE(out.str().find("Intro\tArtist\tAlbum"), std::string::npos) << out.str();
    EXPECT_EQ(err.str().find("left out"), std::string::npos) << err.str();
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), out_.Str(), false, copied, err, true),
              cli::kOk);
    // The export with all set copies it under its track number and title.
    EXPECT_TRUE(fs::exists(out_.Path() / "03 Intro.m4a")) << copied.str();
}

// --filter keeps the songs whose title, artist, album or genre hold the text,
// as the window's filter box finds them, among those the list shows (after
// --all's choice), in list order; export copies exactly those.
TEST_F(CliLibrary, FilterKeepsOnlyTheSongsItFinds) {
    // The tag holds Latin-1 bytes; deja below is the same title in UTF-8, the form the list
    // writes.
    WriteFile(MusicFolder(ipod_.Path(), "F02") / "d.mp3",
              Song("D\xE9j\xE0 Vu", "\xD6re", "Moon", "3", "Jazz"));  // Latin-1 in the tag
    WriteFile(MusicFolder(ipod_.Path(), "F02") / "e.mp3",
              Song("Echo", "Crew", "Night", "4", "Rock"));
    // Intro is found only in the list with all set, so the filter is applied after that choice.
    fs::copy_file(fs::path(TAVRIN_SEEDS_DIR) / "aac_tags.m4a",
                  MusicFolder(ipod_.Path(), "F01") / "i.m4a");  // "Intro", MP4 tags only
    StaticDriveSource none({});
    const std::string deja = "D\xC3\xA9j\xC3\xA0 Vu";
    // Every line of the whole list, by its title.
    auto lines = [&](bool all) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), false, out, err, all), cli::kOk);
        std::vector<std::pair<std::string, std::string>> byTitle;
        std::istringstream text(out.str());
        for (std::string line; std::getline(text, line);) {
            // The title is the second tab field, after the track number.
            const std::size_t from = line.find('\t') + 1;
            byTitle.emplace_back(line.substr(from, line.find('\t', from) - from), line + '\n');
        }
        return byTitle;
    };
    const auto titled = lines(false), everything = lines(true);
    // Four titled songs, and a fifth, Intro, with all set; c.mp3 stays out of both.
    ASSERT_EQ(titled.size(), 4u);
    ASSERT_EQ(everything.size(), 5u);

    struct Case {
        const char* filter;
        bool all;
        std::vector<std::string> titles;  // found
        std::vector<std::string> files;   // their copies
    } cases[] = {
        {"",
         false,
         {"Alpha", "Beta \"B\"", deja, "Echo"},
         {"01 Alpha.mp3", "02 Beta _B_.mp3", "03 " + deja + ".mp3", "04 Echo.mp3"}},
        {"DEJA", false, {deja}, {"03 " + deja + ".mp3"}},  // title, case and accents
        {"ore", false, {deja}, {"03 " + deja + ".mp3"}},   // artist
        {"night", false, {"Echo"}, {"04 Echo.mp3"}},       // album
        {"jazz", false, {deja}, {"03 " + deja + ".mp3"}},  // genre
        {" band ", false, {"Alpha", "Beta \"B\""}, {"01 Alpha.mp3", "02 Beta _B_.mp3"}},
        {"lp 1", false, {}, {}},   // not across fields
        {"a.mp3", false, {}, {}},  // nor the path
        {"intro", false, {}, {}},  // left out without --all
        {"intro", true, {"Intro"}, {"03 Intro.m4a"}},
    };
    for (const Case& c : cases) {
        const std::string label = std::string("\"") + c.filter + (c.all ? "\" --all" : "\"");
        std::string want;
        // The expected output is taken from the unfiltered list in its own order, so the filter
        // must keep that order and change no line.
        for (const auto& [title, line] : c.all ? everything : titled)
            if (std::find(c.titles.begin(), c.titles.end(), title) != c.titles.end()) want += line;
        std::ostringstream out, err;
        EXPECT_EQ(cli::ListCommand(none, ipod_.Str(), false, out, err, c.all, false, kAnswerWithin,
                                   c.filter),
                  cli::kOk)
            << label;
        EXPECT_EQ(out.str(), want) << label;
        // stderr must end with the count of songs found, "0 Songs" when nothing matched.
        EXPECT_TRUE(err.str().ends_with(std::to_string(c.titles.size()) + " Songs\n"))
            << label << err.str();

        TempDir dest;
        // The export gets the same filter and all setting as the list, and must copy exactly the
        // files of the songs the list found.
        cli::ExportFlags flags;
        flags.filter = c.filter;
        std::ostringstream copied, copyErr;
        EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), dest.Str(), false, copied, copyErr, c.all,
                                     std::nullopt, flags),
                  cli::kOk)
            << label << copyErr.str();
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dest.Path()))
            files.push_back(entry.path().filename().string());
        // Directory iteration order is unspecified, so both name lists are sorted before
        // comparing.
        std::sort(files.begin(), files.end());
        std::vector<std::string> wantFiles = c.files;
        std::sort(wantFiles.begin(), wantFiles.end());
        EXPECT_EQ(files, wantFiles) << label;
    }
}

TEST_F(CliLibrary, RefusesAnExportFolderOnTheIpod) {
    StaticDriveSource none({});
    // F00 holds a.mp3 and b.mp3; the check after the loop expects it still to hold exactly those
    // two.
    const fs::path f00 = MusicFolder(ipod_.Path(), "F00");
#ifndef _WIN32
    // Links need a privilege on Windows (and hang under Wine).
    fs::create_directory_symlink(ipod_.Path(), out_.Path() / "link");
#endif
    struct Case {
        const char* label;
        fs::path dest;
    } cases[] = {
        {"a music folder", f00},
        {"the root", ipod_.Path()},
        {"a folder yet to be made", ipod_.Path() / "Exported"},
#ifndef _WIN32
        {"through a link", out_.Path() / "link" / "iPod_Control" / "Music" / "F00"},
#endif
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        // Every case is refused with kUsage and a message, and writes nothing to stdout.
        EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), c.dest.string(), false, out, err),
                  cli::kUsage)
            << c.label;
        EXPECT_NE(err.str().find("is on the iPod"), std::string::npos) << c.label << err.str();
        EXPECT_EQ(out.str(), "") << c.label;
    }
    // Nothing was written: the music folder holds its two songs, no folder was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(f00), fs::directory_iterator()), 2);
    // The refused folder that did not exist must not have been made before the refusal.
    EXPECT_FALSE(fs::exists(ipod_.Path() / "Exported"));
}

// The database names the two songs with ID3 titles, one that only it names,
// and one whose file is not on the iPod.
class CliPlaylists : public CliLibrary {
  protected:
    // Four tracks with string types 1 title, 4 artist, 3 album and 2 location: three whose files
    // exist, Gamma pointing at the untitled c.mp3, and Gone at no file. Only Alpha has a length,
    // 61400 ms. The playlist flagged true, "iPod", is the master.
    void SetUp() override {
        CliLibrary::SetUp();
        namespace itdb = test::itdb;
        auto track = [](std::uint32_t id, const char* title, const char* location,
                        std::uint32_t lengthMs = 0) {
            return itdb::Mhit(
                itdb::Track{.id = id,
                            .strings = {{1, title}, {4, "Band"}, {3, "LP"}, {2, location}},
                            .lengthMs = lengthMs,
                            .number = id});
        };
        WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB",
                  itdb::Database(
                      {itdb::TrackSet({track(1, "Alpha", ":iPod_Control:Music:F00:a.mp3", 61400),
                                       track(2, "Beta", ":iPod_Control:Music:F00:b.mp3"),
                                       track(3, "Gamma", ":iPod_Control:Music:F01:c.mp3"),
                                       track(4, "Gone", ":iPod_Control:Music:F02:gone.mp3")}),
                       itdb::PlaylistSet({itdb::Mhyp("iPod", true, {1, 2, 3, 4}),
                                          itdb::Mhyp("Road Trip", false, {2, 1, 3, 4}),
                                          itdb::Mhyp("Mix/Tape", false, {1}),
                                          itdb::Mhyp("Empty", false, {})})}));
    }
};

// The master playlist is not listed; Road Trip counts all four of its entries, Gone included.
TEST_F(CliPlaylists, ListsThePlaylistsOfTheDatabaseButTheMaster) {
    StaticDriveSource none({});
    EXPECT_EQ(cli::PlaylistsCommand(none, ipod_.Str(), false, stdout_, stderr_), cli::kOk);
    EXPECT_EQ(stdout_.str(), "Road Trip\t4 songs\nMix/Tape\t1 song\nEmpty\t0 songs\n");
    EXPECT_EQ(stderr_.str(), "3 Playlists\n");

    std::ostringstream json;
    EXPECT_EQ(cli::PlaylistsCommand(none, ipod_.Str(), true, json, stderr_), cli::kOk);
    const fs::path f00 = MusicFolder(ipod_.Path(), "F00");
    std::istringstream lines(json.str());
    std::string line;
    std::getline(lines, line);
    // The JSON keeps the playlist's own order, Beta, Alpha, Gamma, and ends with the path of the
    // missing file.
    EXPECT_TRUE(line.starts_with(
        "{\"Name\": \"Road Trip\", \"Songs\": [{\"Title\": \"Beta\", "
        "\"Artist\": \"Band\", \"Path\": \"" +
        JsonPath(f00 / "b.mp3") + "\"}, {\"Title\": \"Alpha\", \"Artist\": \"Band\", \"Path\": \"" +
        JsonPath(f00 / "a.mp3") + "\"}, {\"Title\": \"Gamma\""))
        << line;
    EXPECT_TRUE(line.ends_with(JsonPath(MusicFolder(ipod_.Path(), "F02") / "gone.mp3") + "\"}]}"))
        << line;
    // The first getline skips the Mix/Tape line; the second reads Empty.
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, "{\"Name\": \"Empty\", \"Songs\": []}");

    // No database: said, and no playlist made up.
    fs::remove(ipod_.Path() / "iPod_Control" / "iTunes" / "iTunesDB");
    std::ostringstream out, err;
    // With no database there are no playlists to list: kSomeFailed, nothing on stdout, and the
    // reason on stderr.
    EXPECT_EQ(cli::PlaylistsCommand(none, ipod_.Str(), false, out, err), cli::kSomeFailed);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("Cannot read the iPod's database"), std::string::npos) << err.str();
}

// A playlist made on the iPod is listed and exported as the database's are.
TEST_F(CliPlaylists, OnTheGoPlaylistsAreListedAndExported) {
    // The exported file lists Beta before Alpha, the order of the entries given here.
    WriteFile(ipod_.Path() / "iPod_Control" / "iTunes" / "OTGPlaylistInfo",
              test::itdb::OnTheGo({1, 0}));
    StaticDriveSource none({});
    EXPECT_EQ(cli::PlaylistsCommand(none, ipod_.Str(), false, stdout_, stderr_), cli::kOk);
    EXPECT_TRUE(stdout_.str().ends_with("Empty\t0 songs\nOn-The-Go 1\t2 songs\n")) << stdout_.str();

    const fs::path dest = out_.Path() / "Music";
    std::ostringstream out;
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), dest.string(), false, out, stderr_, false,
                                 dest.string()),
              cli::kOk);
    // #EXTINF gives -1 for a song of unknown length and 61 for Alpha's 61400 ms.
    EXPECT_EQ(ReadText(dest / "On-The-Go 1.m3u8"),
              "#EXTM3U\n#EXTINF:-1,Band - Beta\n02 Beta _B_.mp3\n#EXTINF:61,Band - Alpha\n01 "
              "Alpha.mp3\n");
}

// A stop request while the playlists are written (Ctrl+C) ends them before the
// next file, and says so, rather than ending the program unsaid.
TEST_F(CliPlaylists, AStopWhileThePlaylistsAreWrittenEndsThemAndSaysSo) {
    std::stop_source stop;
    // The stop is requested before the call, so the export starts already stopped.
    stop.request_stop();
    const Result<ITunesDb> db = ReadIpodDatabase(ipod_.Str());
    SongExportSettings settings;
    settings.playlists = true;
    settings.playlistsFolder = (out_.Path() / "Lists").string();
    settings.database = &db;
    settings.root = ipod_.Str();
    // No songs are passed; only the playlists step runs, and it counts the three playlists but
    // writes none.
    const SongExport exported = ExportSongs({}, out_.Str(), settings, stop.get_token());
    ASSERT_TRUE(exported.playlists);
    const PlaylistExport& done = *exported.playlists;
    EXPECT_TRUE(done.stopped);
    EXPECT_EQ(done.playlists, 3u);
    EXPECT_EQ(done.written, 0u);
    EXPECT_FALSE(fs::exists(out_.Path() / "Lists" / "Road Trip.m3u8"));
}

TEST_F(CliPlaylists, ExportWritesThePlaylistsOfTheCopiesAndSaysWhatItLeftOut) {
    StaticDriveSource none({});
    const fs::path dest = out_.Path() / "Music";
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), dest.string(), false, stdout_, stderr_, false,
                                 dest.string()),
              cli::kOk);
    // Road Trip keeps only the copied songs: Gamma is not copied without all, and Gone has no
    // file.
    EXPECT_EQ(ReadText(dest / "Road Trip.m3u8"),
              "#EXTM3U\n#EXTINF:-1,Band - Beta\n02 Beta _B_.mp3\n#EXTINF:61,Band - Alpha\n01 "
              "Alpha.mp3\n");
    // The slash in Mix/Tape, not allowed in a file name, becomes an underscore.
    EXPECT_TRUE(fs::exists(dest / "Mix_Tape.m3u8"));
    EXPECT_TRUE(fs::exists(dest / "Empty.m3u8"));
    // Three playlists are written: the master is not, and Empty is.
    EXPECT_NE(stdout_.str().find("Wrote 3 playlists to " + dest.string() + ".\n"),
              std::string::npos)
        << stdout_.str();
    // Gamma is not listed without --all, and gone.mp3 is nowhere.
    EXPECT_NE(stdout_.str().find("2 playlist entries were left out: their songs are not in the "
                                 "list (--all includes the songs without ID3 titles)."),
              std::string::npos)
        << stdout_.str();

    // With --all, into Artist/Album folders, the playlists in a folder of their own.
    const fs::path organized = out_.Path() / "Organized";
    const fs::path lists = out_.Path() / "Lists";
    std::ostringstream out;
    // Playlists in a folder apart from the songs point at them by relative path, up one folder and
    // into Artist/Album. Gamma now appears, named by its database title.
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), organized.string(), true, out, stderr_, true,
                                 lists.string()),
              cli::kOk);
    EXPECT_EQ(ReadText(lists / "Road Trip.m3u8"),
              "#EXTM3U\n#EXTINF:-1,Band - Beta\n../Organized/Band/LP/02 Beta _B_.mp3\n"
              "#EXTINF:61,Band - Alpha\n../Organized/Band/LP/01 Alpha.mp3\n"
              "#EXTINF:-1,Band - Gamma\n../Organized/Band/LP/03 Gamma.mp3\n");
    // Only Gone's entry is left out now, so the message is singular and drops the hint about
    // --all.
    EXPECT_NE(out.str().find("1 playlist entry was left out: their songs are not in the list.\n"),
              std::string::npos)
        << out.str();

    // A filter leaves out of the playlists the songs it left out of the copies.
    const fs::path found = out_.Path() / "Found";
    cli::ExportFlags alphaOnly;
    alphaOnly.filter = "alpha";
    std::ostringstream filtered;
    // The filter keeps only Alpha, so the three other Road Trip entries are left out of the
    // playlist too.
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), found.string(), false, filtered, stderr_, false,
                                 found.string(), alphaOnly),
              cli::kOk);
    EXPECT_FALSE(fs::exists(found / "02 Beta _B_.mp3"));
    EXPECT_EQ(ReadText(found / "Road Trip.m3u8"),
              "#EXTM3U\n#EXTINF:61,Band - Alpha\n01 Alpha.mp3\n");
    EXPECT_EQ(ReadText(found / "Mix_Tape.m3u8"),
              "#EXTM3U\n#EXTINF:61,Band - Alpha\n01 Alpha.mp3\n");
    EXPECT_NE(filtered.str().find("3 playlist entries were left out: their songs are not in the "
                                  "list or the filter did not find them (--all includes the "
                                  "songs without ID3 titles)."),
              std::string::npos)
        << filtered.str();

    // Nothing is written on the iPod, playlists included.
    std::ostringstream refusedOut, refusedErr;
    // A playlists folder on the iPod is refused like a song folder there, before the song
    // destination is made.
    EXPECT_EQ(cli::ExportCommand(none, ipod_.Str(), (out_.Path() / "Again").string(), false,
                                 refusedOut, refusedErr, false, ipod_.Str()),
              cli::kUsage);
    EXPECT_FALSE(fs::exists(out_.Path() / "Again"));
    EXPECT_FALSE(fs::exists(ipod_.Path() / "Road Trip.m3u8"));
}

}  // namespace
}  // namespace tavrin
