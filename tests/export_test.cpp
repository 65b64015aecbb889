#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "export/copier.h"
#include "export/export_plan.h"
#include "tests/ipod_tree.h"

#include <unistd.h>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;

TEST(CreateTrack, CutsAtTheSlashAndDropsReservedCharacters) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"12/15", "12"}, {"3", "3"}, {"3/12", "03"},  {"1/", "01"},    {"/5", "5"},
                 {"1:2", "12"},   {"", ""},   {"1/2/3", "01"}, {"a?b*c", "abc"}};
    for (const Case& c : cases) EXPECT_EQ(CreateTrack(c.in), c.want) << c.in;
}

SongRow Row(std::string title, std::string track = "3/12", std::string artist = "",
            std::string album = "") {
    return SongRow{std::move(title), std::move(artist), std::move(album), "",
                   "/src",           std::move(track)};
}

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
    };
    for (const Case& c : cases) EXPECT_EQ(SongFileName(c.row), c.want) << c.row.Title;
    EXPECT_EQ(SongFileName(Row("Intro"), 2), "03 Intro (2).mp3");

    // 300 two-byte characters: cut to 255 bytes at a character boundary.
    std::string longTitle;
    for (int i = 0; i < 300; ++i) longTitle += "\xC3\xA9";
    std::string name = SongFileName(Row(longTitle), 12);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(" (12).mp3"));
    EXPECT_EQ(name.substr(0, 3), "03 ");
    EXPECT_EQ((name.size() - 3 - 9) % 2, 0u);  // whole characters only
}

TEST(SafeName, MendsFolderNames) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"AC/DC", "AC_DC"},        {"", "Unknown Artist"}, {".", "Unknown Artist"},
                 {"..", "Unknown Artist"},  {"Dots...", "Dots"},    {"CON", "CON_"},
                 {"com1.txt", "com1_.txt"}, {"lpt9", "lpt9_"},      {"COM10", "COM10"},
                 {"Console", "Console"}};
    for (const Case& c : cases) EXPECT_EQ(SafeName(c.in, "Unknown Artist"), c.want) << c.in;
}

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

    std::vector<SongRow> organized = {Row("A", "01", "AC/DC", "Live"), Row("B", "2"),
                                      Row("A", "01", "AC/DC", "Studio")};
    plan = PlanExport(organized, "/out", true);
    EXPECT_EQ(plan[0].destination, "/out/AC_DC/Live/01 A.mp3");
    EXPECT_EQ(plan[1].destination, "/out/Unknown Artist/Unknown Album/2 B.mp3");
    EXPECT_EQ(plan[2].destination, "/out/AC_DC/Studio/01 A.mp3");
    EXPECT_TRUE(PlanExport({}, "/out", false).empty());
}

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of a tree with its bytes and modification time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const fs::path& root) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out[e.path().string()] = {Contents(e.path()), e.last_write_time()};
    }
    return out;
}

class Export : public ::testing::Test {
  protected:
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
    std::vector<std::string> Files(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir ipod_, out_;
    std::vector<SongRow> songs_;
};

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
        EXPECT_EQ(Contents(out_.Path() / SongFileName(songs_[i])), Contents(songs_[i].Path));
    }
    EXPECT_EQ(Snapshot(ipod_.Path()), before);
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.back().filesDone, 5u);
    EXPECT_EQ(reports.back().bytesDone, reports.back().bytesTotal);
    EXPECT_EQ(result.bytes, reports.back().bytesTotal);
}

TEST_F(Export, OrganizeModeMakesArtistAndAlbumFolders) {
    songs_[1].Artist = "";
    ExportResult result = RunExport(PlanExport(songs_, out_.Str(), true));
    EXPECT_EQ(result.copied, 5u);
    std::vector<std::string> files = Files(out_.Path());
    EXPECT_EQ(files.front(), "Artist/Album/01 Song 0.mp3");
    EXPECT_NE(std::find(files.begin(), files.end(), "Unknown Artist/Album/02 Song 1.mp3"),
              files.end());
}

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
    EXPECT_EQ(result.failed[0].error.code, ErrorCode::SongUnreadable);
    EXPECT_NE(Describe(result.failed[0].error).find("No such file"), std::string::npos)
        << Describe(result.failed[0].error);
    EXPECT_FALSE(Describe(result.failed[1].error).empty());
    // Nothing half-written is left behind.
    for (const std::string& f : Files(out_.Path()))
        EXPECT_EQ(f.find(".part"), std::string::npos) << f;
}

TEST_F(Export, ARefusedFolderFailsEachCopyWithItsReason) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes anywhere; the root export test mounts a read-only folder";
    // An older file under the first song's name must come through a failed copy whole.
    const fs::path older = out_.Path() / "01 Song 0.mp3";
    WriteFile(older, Str("an older file of that name"));
    fs::permissions(out_.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    ExportResult result = RunExport(PlanExport(songs_, out_.Str(), false));
    fs::permissions(out_.Path(), fs::perms::owner_all);
    EXPECT_EQ(result.copied, 0u);
    ASSERT_EQ(result.failed.size(), 5u);
    EXPECT_EQ(result.failed[0].error.code, ErrorCode::FolderUnwritable);
    EXPECT_NE(Describe(result.failed[0].error).find("Permission denied"), std::string::npos);
    EXPECT_EQ(Contents(older), "an older file of that name");
    EXPECT_EQ(Files(out_.Path()), std::vector<std::string>{"01 Song 0.mp3"});
}

TEST_F(Export, StopsBetweenFilesWhenAsked) {
    std::stop_source stop;
    ExportResult result = RunExport(
        PlanExport(songs_, out_.Str(), false), [&](const ExportProgress&) { stop.request_stop(); },
        stop.get_token());
    EXPECT_EQ(result.copied, 1u);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(Files(out_.Path()).size(), 1u);
}

}  // namespace
}  // namespace tavrin
