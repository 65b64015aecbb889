// What only Windows does: file attributes, sharing modes, long paths and the
// system's "insert a disk" boxes. Built for Windows only; run under Wine in CI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/utf8_path.h"
#include "export/copier.h"
#include "export/export_plan.h"
#include "ipod/discovery.h"
#include "ipod/music_folders.h"
#include "tests/ipod_tree.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;

// Only A.mp3 has neither the hidden nor the system attribute, so the gathered list must hold
// exactly that one path.
TEST(Windows, HiddenAndSystemFilesAreLeftOutOfTheList) {
    TempDir ipod;
    const fs::path f00 = MusicFolder(ipod.Path(), "F00");
    for (const char* name : {"A.mp3", "H.mp3", "S.mp3"}) WriteFile(f00 / name, Song(name));
    ASSERT_TRUE(::SetFileAttributesW((f00 / "H.mp3").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(::SetFileAttributesW((f00 / "S.mp3").c_str(), FILE_ATTRIBUTE_SYSTEM));
    Result<std::vector<std::string>> paths = GatherSongPaths(FindMusicFolders(ipod.Str()));
    ASSERT_TRUE(paths.ok());
    ASSERT_EQ((*paths).size(), 1u);
    EXPECT_EQ(fs::path((*paths)[0]).filename(), "A.mp3");
}

// The handle opened below asks for write access, so the reader and the copier must open the song
// with sharing modes that allow a writer still holding it.
TEST(Windows, SongsAnotherProgramHoldsOpenAreReadAndCopied) {
    TempDir ipod, out;
    const fs::path song = MusicFolder(ipod.Path(), "F00") / "A.mp3";
    WriteFile(song, Song("Held", "Artist", "Album", "1"));
    // As a player or a tag editor holds it: open for writing, sharing all.
    HANDLE held = ::CreateFileW(song.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::optional<FileReader> reader = FileReader::Open(song.string());
    EXPECT_TRUE(reader && reader->IsRegular());
    // Closing the reader first leaves the test's handle as the only one still open while the
    // export runs.
    reader.reset();
    // The handle stays open until the export returns, so the copy happens while the file is still
    // held.
    ExportResult result = RunExport(PlanExport(
        {SongRow{"Held", "Artist", "Album", "", song.string(), "01"}}, out.Str(), false));
    ::CloseHandle(held);
    EXPECT_EQ(result.copied, 1u);
    for (const ExportFailure& f : result.failed) ADD_FAILURE() << Describe(f.error);
}

TEST(Windows, LongPathsTakeTheLiteralForm) {
    const std::string name(200, 'n');
    struct Case {
        const char* label;
        fs::path given;
        std::wstring want;  // empty: unchanged
    } cases[] = {
        {"short", L"C:\\Music\\a.mp3", L""},
        {"long, with a drive", fs::path(L"C:\\Music") / name / name / ".." / name / "a.mp3",
         L"\\\\?\\C:\\Music\\" + std::wstring(200, L'n') + L"\\" + std::wstring(200, L'n') +
             L"\\a.mp3"},
        {"long, on a share", fs::path(L"\\\\server\\share") / name / name,
         L"\\\\?\\UNC\\server\\share\\" + std::wstring(200, L'n') + L"\\" +
             std::wstring(200, L'n')},
        {"long, in the literal form already", fs::path(L"\\\\?\\C:\\") / name / name, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemPath(c.given).native(), c.want.empty() ? c.given.native() : c.want)
            << c.label;
}

// Three 200-character names plus the export folder push the planned destination well past the old
// limit of about 260 characters.
TEST(Windows, AnExportIntoFoldersPastTheOldPathLimitSucceeds) {
    TempDir ipod, out;
    const std::string artist(200, 'a'), album(200, 'b'), title(200, 't');
    const fs::path song = MusicFolder(ipod.Path(), "F00") / "A.mp3";
    WriteFile(song, Song(title, artist, album, "1"));
    std::vector<ExportItem> plan =
        PlanExport({SongRow{title, artist, album, "", song.string(), "01"}}, out.Str(), true);
    // Checking the length first keeps a short plan from passing the test without ever reaching a
    // long path.
    ASSERT_GT(plan[0].destination.size(), 600u);
    ExportResult result = RunExport(plan);
    EXPECT_EQ(result.copied, 1u);
    for (const ExportFailure& f : result.failed) ADD_FAILURE() << Describe(f.error);
    // Reopening the copy through FileReader shows that the long destination can be read back, and
    // its size must match the source byte for byte.
    std::optional<FileReader> copy = FileReader::Open(plan[0].destination);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Size(), static_cast<std::int64_t>(fs::file_size(song)));
    // The reader is closed here so the delete below does not meet an open handle.
    copy.reset();
    // std::filesystem cannot remove what it cannot reach: the system can.
    const fs::path file = PathFromUtf8(plan[0].destination);
    EXPECT_TRUE(::DeleteFileW(SystemPath(file).c_str()));
    // RemoveDirectoryW fails on a folder that is not empty, so the file goes first, then the two
    // folders above it, innermost first.
    EXPECT_TRUE(::RemoveDirectoryW(SystemPath(file.parent_path()).c_str()));
    EXPECT_TRUE(::RemoveDirectoryW(SystemPath(file.parent_path().parent_path()).c_str()));
}

// Records whether Windows was told to fail quietly when a drive has no disk.
class QuietCheck : public DriveSource {
  public:
    // The error mode is sampled at the moment the scan lists drives, and a single drive "A:" is
    // returned.
    std::vector<Drive> Drives() override {
        quiet = (::GetThreadErrorMode() & SEM_FAILCRITICALERRORS) != 0;
        return {{"A:", true}};
    }
    bool quiet = false;
};

// FindIpodDrive must switch on SEM_FAILCRITICALERRORS while it lists drives, then put back the
// mode that was set before the call.
TEST(Windows, TheScanAsksForNoInsertADiskBoxes) {
    QuietCheck drives;
    const DWORD before = ::GetThreadErrorMode();
    FindIpodDrive(drives, {}, "");
    EXPECT_TRUE(drives.quiet);
    EXPECT_EQ(::GetThreadErrorMode(), before);
}

}  // namespace
}  // namespace tavrin
