// A failing iPod disk in process: the one fault hook that the load and the
// export share meets each song's read, and each way a read goes wrong (slow,
// hanging for a while or for good, stopped while it hangs, the iPod pulled)
// ends the load and the export as it should, within the time it should.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "base/background_job.h"
#include "library/export_jobs.h"
#include "library/load.h"
#include "tests/ipod_tree.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Clock = std::chrono::steady_clock;

#ifdef _WIN32
constexpr int kDeviceGone = ERROR_DEVICE_NOT_CONNECTED;
#else
constexpr int kDeviceGone = ENODEV;
#endif

enum class Fault {
    Slow,              // every read waits a little: nothing is lost
    HangsAWhile,       // one song gives nothing past the time allowed, then answers
    HangsForGood,      // one song never answers: set aside, tried again, given up
    StopWhileHung,     // the user stops while a read hangs for good
    Unplugged,         // from the fourth song on, the device is gone
    ListingHangs,      // a music folder's listing never answers (the load lists)
    StopWhileListing,  // the user stops while it hangs
};

// What the hook does, shared with the threads it runs on; a read it holds
// for good is let go when the test ends.
struct Disk {
    explicit Disk(Fault f) : fault(f) {}
    const Fault fault;
    std::mutex mutex;
    std::condition_variable changed;
    bool over = false;                      // under mutex
    int held = 0;                           // under mutex
    std::atomic<int> reads{0}, hanging{0};  // hanging: reads of the song that hangs a while

    int Read(const std::string& path) {
        if (!path.ends_with(".mp3")) {
            if (fault == Fault::ListingHangs || fault == Fault::StopWhileListing)
                if (path.ends_with("F01")) Hold(std::chrono::hours(1));
            return 0;
        }
        const int n = ++reads;
        const bool third = path.ends_with("S02.mp3");
        switch (fault) {
            case Fault::Slow:
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return 0;
            case Fault::HangsAWhile:
                // Only its first read: tried again, it answers.
                if (third && hanging++ == 0) Hold(std::chrono::milliseconds(900));
                return 0;
            case Fault::HangsForGood:
            case Fault::StopWhileHung:
                if (third) Hold(std::chrono::hours(1));
                return 0;
            case Fault::Unplugged:
                return n >= 4 ? kDeviceGone : 0;
            default:
                return 0;
        }
        return 0;
    }
    void Hold(Clock::duration most) {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait_for(lock, most, [this] { return over; });
    }
    // Waits until a read is held (or the test is over).
    void WaitForAHold() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return held > 0 || over; });
    }
    void Release() {
        {
            std::lock_guard lock(mutex);
            over = true;
        }
        changed.notify_all();
    }
};

class FailingDisk : public ::testing::TestWithParam<bool> {  // true: the export
  protected:
    void SetUp() override {
        MakeIpodMarker(ipod_.Path());
        for (int i = 0; i < kSongs; ++i) {
            const std::string name = "S0" + std::to_string(i) + ".mp3";
            WriteFile(MusicFolder(ipod_.Path(), i < 4 ? "F00" : "F01") / name,
                      Song("Song " + std::to_string(i), "Band", "Album", std::to_string(i + 1)));
        }
    }
    static constexpr int kSongs = 8;
    TempDir ipod_, out_;
};

struct Outcome {
    std::size_t done = 0;           // songs listed or copied
    std::vector<int> notAnswering;  // failed as giving nothing (load: unreadable)
    bool cancelled = false;
    bool gone = false;      // ended as an iPod that went away
    bool unlisted = false;  // the load ended as a music folder that would not list
    Clock::duration took{};
};

TEST_P(FailingDisk, EachFaultEndsAsItShould) {
    const bool exporting = GetParam();
    constexpr auto kAllowed = std::chrono::milliseconds(300);
    for (Fault fault : {Fault::Slow, Fault::HangsAWhile, Fault::HangsForGood, Fault::StopWhileHung,
                        Fault::Unplugged, Fault::ListingHangs, Fault::StopWhileListing}) {
        SCOPED_TRACE(static_cast<int>(fault));
        auto disk = std::make_shared<Disk>(fault);
        ReadFault hook = [disk](const std::string& path) { return disk->Read(path); };
        std::stop_source stop;
        // The user's stop, once a read hangs.
        std::jthread user([&stop, fault, disk] {
            if (fault != Fault::StopWhileHung && fault != Fault::StopWhileListing) return;
            disk->WaitForAHold();
            stop.request_stop();
        });
        Outcome got;
        const auto began = Clock::now();
        if (!exporting) {
            LoadSettings settings;
            settings.engine = ReadEngineChoice::Threads;
            settings.answerWithin = kAllowed;
            settings.reading.readFault = hook;
            // Songs one after another, as the rule of an unplugged iPod counts
            // them in a row.
            if (fault == Fault::Unplugged) settings.reading.threads = 1;
            std::shared_ptr<LoadedLibrary> library =
                LoadIpodLibrary(ipod_.Str(), settings, nullptr, stop.get_token());
            got.took = Clock::now() - began;
            got.done = library->rows.size();
            for (const Error& e : library->unreadable)
                if (e.code == IpodError::SongNotAnswering) got.notAnswering.push_back(1);
            got.cancelled = library->status == LoadStatus::Cancelled;
            got.gone = library->error && library->error->code == IpodError::Disconnected;
            got.unlisted =
                library->error && library->error->code == IpodError::MusicFolderUnreadable;
        } else {
            // The songs as a load lists them, read without the fault.
            std::vector<SongRow> songs = LoadIpodLibrary(ipod_.Str())->rows;
            ASSERT_EQ(songs.size(), static_cast<std::size_t>(kSongs));
            SongExportSettings settings;
            settings.answerWithin = kAllowed;
            settings.readFault = hook;
            const SongExport exported =
                ExportSongs(std::move(songs), out_.Str(), settings, stop.get_token());
            got.took = Clock::now() - began;
            got.done = exported.result.copied;
            for (const ExportFailure& f : exported.result.failed)
                if (f.error.code == ExportError::SongNotAnswering) got.notAnswering.push_back(1);
            got.cancelled = exported.result.cancelled;
            got.gone = exported.result.stoppedBy &&
                       exported.result.stoppedBy->code == ExportError::IpodDisconnected;
            // Whatever happened, no half copy is left in the folder.
            for (const auto& e : fs::recursive_directory_iterator(out_.Path()))
                EXPECT_EQ(e.path().extension(), ".mp3") << e.path();
        }
        disk->Release();
        user.join();
        // Only the load lists folders: the export copies the songs as ever.
        const bool listing = fault == Fault::ListingHangs || fault == Fault::StopWhileListing;
        switch (exporting && listing ? Fault::Slow : fault) {
            case Fault::Slow:
            case Fault::HangsAWhile:
                EXPECT_EQ(got.done, static_cast<std::size_t>(kSongs));
                EXPECT_TRUE(got.notAnswering.empty());
                EXPECT_FALSE(got.cancelled || got.gone);
                break;
            case Fault::HangsForGood:
                EXPECT_EQ(got.done, static_cast<std::size_t>(kSongs - 1));
                EXPECT_EQ(got.notAnswering.size(), 1u);
                EXPECT_FALSE(got.cancelled || got.gone);
                // Twice the time allowed, and no wait for the read itself.
                EXPECT_LT(got.took, std::chrono::seconds(20));
                break;
            case Fault::StopWhileHung:
                EXPECT_TRUE(got.cancelled);
                EXPECT_LT(got.took, std::chrono::seconds(20));
                break;
            case Fault::Unplugged:
                EXPECT_TRUE(got.gone);
                EXPECT_LT(got.done, static_cast<std::size_t>(kSongs));
                break;
            case Fault::ListingHangs:
                EXPECT_TRUE(got.unlisted);
                EXPECT_LT(got.took, std::chrono::seconds(20));
                break;
            case Fault::StopWhileListing:
                EXPECT_TRUE(got.cancelled);
                EXPECT_LT(got.took, std::chrono::seconds(20));
                break;
        }
        // Reads the test let go come back, and count no more as left behind.
        for (int i = 0; i < 500 && ThreadsLeftBehind(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(ThreadsLeftBehind());
        fs::remove_all(out_.Path());
        fs::create_directories(out_.Path());
    }
}

INSTANTIATE_TEST_SUITE_P(LoadAndExport, FailingDisk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "export" : "load";
                         });

}  // namespace
}  // namespace tavrin
