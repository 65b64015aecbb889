/*
 * Checks that reading and copying follow where files lie on the disk rather than their listed
 * order. The fixture lays files out of name order, asks the file system where each one begins, and
 * sorts their indices by that offset into onDisk_. Each test compares the order in which a
 * component visited the files against onDisk_: the threaded read engine through a sink, DiskOrder
 * with the read queue, and the export through its progress callback. The export test also checks
 * that failures come back in plan order even though the copies ran in disk order.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "export/copier.h"
#include "ipod/disk_order.h"
#include "ipod/read_engine.h"
#include "ipod/read_queue.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

using namespace test;

// Files named in one order and laid on the disk in another: the n-th file
// made is named f(n * 7 mod count), each allocated whole before the next, and
// each dropped from the page cache, as on an iPod just plugged in.
class ScatteredFiles : public ::testing::Test {
  protected:
    // Since 7 and 40 share no factor, made * 7 % 40 reaches each index exactly once: made 1
    // creates paths_[7], named f107, and made 6 creates paths_[2].
    static constexpr std::size_t kCount = 40;
    void SetUp() override {
        paths_.resize(kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            paths_[i] = (dir_.Path() / ("f" + std::to_string(100 + i) + ".mp3")).string();
        for (std::size_t made = 0; made < kCount; ++made) {
            const std::string& path = paths_[made * 7 % kCount];
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0) << path;
            // Reserving the whole 256 KiB means each file claims its space before the next file is
            // created.
            ASSERT_EQ(::posix_fallocate(fd, 0, 256 * 1024), 0);
            const std::string head(8192, 'x');
            ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
            ASSERT_EQ(::fsync(fd), 0);
            // fsync forces the data out, and POSIX_FADV_DONTNEED then drops the file's pages from
            // the cache, so later reads have to go to the disk.
            ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
            ::close(fd);
        }
        std::vector<unsigned long long> where(kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            ASSERT_TRUE(FirstByteOnDisk(paths_[i], where[i]))
                << "the file system under " << dir_.Str() << " cannot say where files lie";
        onDisk_.resize(kCount);
        // onDisk_ starts as 0 to 39 and is sorted by each file's first physical byte, giving the
        // indices into paths_ in disk order.
        std::iota(onDisk_.begin(), onDisk_.end(), std::size_t{0});
        std::sort(onDisk_.begin(), onDisk_.end(),
                  [&](std::size_t a, std::size_t b) { return where[a] < where[b]; });
        std::vector<std::size_t> listed(kCount);
        std::iota(listed.begin(), listed.end(), std::size_t{0});
        // If creation happened to leave the files in name order, any order would pass, so that
        // layout is refused.
        ASSERT_NE(onDisk_, listed) << "the files lie in their names' order: nothing to check";
    }
    TempDir dir_;
    std::vector<std::string> paths_;
    std::vector<std::size_t> onDisk_;  // positions into paths_, by place on the disk
};

// Collects indices as the engine finishes files. The mutex guards order_ in case Finish is called
// from reading threads, and any unreadable file fails the test.
class Recorder final : public SongReadSink {
  public:
    void Finish(std::size_t index, const SongTag&, TitleSource, bool) override {
        std::lock_guard lock(mutex_);
        order_.push_back(index);
    }
    void Unreadable(std::size_t index, int) override {
        ADD_FAILURE() << "file " << index << " could not be read";
    }
    void FolderGone(std::size_t) override {}
    // Never asks the engine to stop early.
    bool Ending() const override { return false; }
    std::vector<std::size_t> order_;

  private:
    std::mutex mutex_;
};

TEST_F(ScatteredFiles, OneReadingThreadReadsThemInTheOrderTheyLieOnTheDisk) {
    ReadEngineSettings settings;
    // With one thread, the finish order is the read order, so it can be compared whole with
    // onDisk_.
    settings.threads = 1;
    std::unique_ptr<ReadEngine> engine = MakeReadEngine(ReadEngineChoice::Threads, settings);
    Recorder sink;
    engine->ReadAll(paths_, sink, {});
    EXPECT_EQ(sink.order_, onDisk_);
}

TEST_F(ScatteredFiles, FilesInThePageCacheAreReadInTheirListedOrder) {
    // Reading every file first pulls it into the page cache, and DiskOrder must then return an
    // empty order.
    for (const std::string& p : paths_) ReadText(p);
    EXPECT_TRUE(DiskOrder(paths_).empty());
}

TEST_F(ScatteredFiles, TheQueueAsksForTheFilesInTheOrderGiven) {
    if (!ReadQueue::Supported()) GTEST_SKIP() << "this system cannot queue reads";
    std::vector<std::size_t> asked;  // only on the one ring thread
    auto queue = ReadQueue::Start(
        paths_, 0,
        [&](const ReadQueue::Head& h) {
            asked.push_back(h.index);
            return ReadQueue::Verdict{};
        },
        {}, 1, ReadQueue::Settings{.order = DiskOrder(paths_), .inFlight = 1});
    ASSERT_TRUE(queue);
    // With a default verdict, no file is expected to be left over.
    for (ReadQueue::Head h; queue->NextLeftOver(h);) ADD_FAILURE() << "left " << h.index;
    // The queue is destroyed before asked is compared, since asked is only written on the ring
    // thread.
    queue.reset();
    EXPECT_EQ(asked, onDisk_);
}

// The export copies in the disk's order too, and still tells its failures in
// the plan's order.
TEST_F(ScatteredFiles, AnExportCopiesThemInTheirDiskOrderAndTellsFailuresInThePlansOrder) {
    TempDir out;
    std::vector<ExportItem> plan;
    for (std::size_t i = 0; i < kCount; ++i)
        plan.push_back({paths_[i], (out.Path() / ("copy" + std::to_string(i))).string()});
    // Two songs that lie the other way round on the disk fail: a file stands
    // where their folder should be.
    std::vector<std::size_t> place(kCount);
    // place inverts onDisk_: place[i] is the disk rank of paths_[i].
    for (std::size_t at = 0; at < kCount; ++at) place[onDisk_[at]] = at;
    std::size_t first = 0, second = 0;
    // Finds the first pair a < b in plan order whose disk ranks are reversed; one exists because
    // SetUp refused the identity order.
    for (std::size_t a = 0; a < kCount && second == 0; ++a)
        for (std::size_t b = a + 1; b < kCount && second == 0; ++b)
            if (place[a] > place[b]) first = a, second = b;
    ASSERT_NE(second, 0u);
    // blocked is a plain file, so no destination under it can be created, and those two copies
    // fail.
    WriteFile(out.Path() / "blocked", Str("x"));
    for (std::size_t i : {first, second})
        plan[i].destination = (out.Path() / "blocked" / ("copy" + std::to_string(i))).string();

    std::vector<std::size_t> taken;
    ExportResult result = RunExport(plan, [&](const ExportProgress& p) {
        // The same current index may be reported more than once, and values of kCount or more are
        // ignored, so taken holds each file once, in the order the copying reached it.
        if (p.current < kCount && (taken.empty() || taken.back() != p.current))
            taken.push_back(p.current);
    });
    EXPECT_EQ(taken, onDisk_);
    EXPECT_EQ(result.copied, kCount - 2);
    ASSERT_EQ(result.failed.size(), 2u);
    // Although second lies before first on the disk, the failures come back in plan order.
    EXPECT_EQ(result.failed[0].source, paths_[first]);
    EXPECT_EQ(result.failed[1].source, paths_[second]);
}

}  // namespace
}  // namespace tavrin
