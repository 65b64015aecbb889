// Where the system has no thread to spare (a full process table, a container's
// task limit), what would have run on more threads runs on fewer, or on the
// caller's, and gives the same result. A death test's child, a fresh process,
// leaves itself too little address space for a thread's stack.

#include <gtest/gtest.h>

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/background_job.h"
#include "ipod/music_folders.h"
#include "library/load.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

using namespace test;

// Leaves a few megabytes of address space: enough for the work, not for the
// stack of one more thread, which is made larger than that whatever the
// machine's stack limit. Ends the child with 3 where threads still start, as
// the test would then show nothing.
void LeaveNoRoomForThreads() {
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0 || ::pthread_attr_setstacksize(&attr, 64u << 20) != 0 ||
        ::pthread_setattr_default_np(&attr) != 0)
        std::_Exit(3);
    ::pthread_attr_destroy(&attr);
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t room =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (8u << 20);
    const rlimit limit{room, room};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    try {
        std::thread([] {}).join();
    } catch (const std::system_error&) {
        return;
    }
    std::fputs("threads still start under the limit\n", stderr);
    std::_Exit(3);
}

class NoSpareThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        // A child of its own: earlier tests' stacks, kept for reuse, would give
        // it threads after all.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

// The load's rows, read with no thread to spare, against the titles in list
// order; ends the child with 0 where they agree.
[[noreturn]] void LoadWithoutThreads(const std::string& root,
                                     const std::vector<std::string>& expected) {
    LeaveNoRoomForThreads();
    std::shared_ptr<const LoadedLibrary> result = LoadIpodLibrary(root);
    std::vector<std::string> titles;
    for (const SongRow& row : result->Shown(false).rows) titles.push_back(row.Title);
    std::_Exit(result->status == LoadStatus::Loaded && titles == expected ? 0 : 1);
}

// Ends the child with 0 where both kinds of job ran, on the caller's thread.
[[noreturn]] void JobsWithoutThreads() {
    LeaveNoRoomForThreads();
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread::id detachedOn;
    {
        BackgroundJob job([&](std::stop_token) { ranOn = std::this_thread::get_id(); });
    }
    std::stop_source stop;
    RunDetached([&](std::stop_token) { detachedOn = std::this_thread::get_id(); },
                stop.get_token());
    std::_Exit(ranOn == caller && detachedOn == caller ? 0 : 1);
}

TEST_F(NoSpareThreads, TheLoadListsEverySongOnItsOwnThread) {
    TempDir ipod;
    // Four folders, as the gather lists several at once.
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        char title[8];
        std::snprintf(title, sizeof title, "T%02d", i);
        WriteFile(MusicFolder(ipod.Path(), MusicFolderName(i % 4)) / (std::string(title) + ".mp3"),
                  Song(title, "Band", "LP", std::to_string(i + 1)));
        expected.push_back(title);
    }
    EXPECT_EXIT(LoadWithoutThreads(ipod.Str(), expected), ::testing::ExitedWithCode(0), "");
}

TEST_F(NoSpareThreads, JobsRunOnTheCallersThread) {
    EXPECT_EXIT(JobsWithoutThreads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrin

#endif
