// The load on the simulated USB iPod disk (tests/slow_disk), cold, beside two
// floors measured on the same disk in the same run: a walk that reads each
// song's first block in the order the folders list them, one at a time, and
// one that reads them in the order they lie on the disk (FIEMAP), one at a
// time. And the export of every song beside `cp` of the same files and a
// floor that reads them whole in the order they lie on the disk. Run through
// bench/slow_disk_bench.sh, which sets up the disk for each model, points
// SLOW_DISK_ROOT at the mounted iPod and, for the export, SLOW_DISK_DEST at
// an empty folder in memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/watched_call.h"
#include "bench/corpus.h"
#include "ipod/library_load.h"
#include "library/export_jobs.h"
#include "library/live_list.h"
#include "library/load.h"

namespace {

namespace fs = std::filesystem;

const std::string& Root() {
    static const std::string root = [] {
        const char* r = std::getenv("SLOW_DISK_ROOT");
        return std::string(r ? r : "");
    }();
    return root;
}

bool StartCold(benchmark::State& state) {
    if (Root().empty()) {
        state.SkipWithError("set SLOW_DISK_ROOT (bench/slow_disk_bench.sh does)");
        return false;
    }
    state.PauseTiming();
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3" << std::flush;
    const bool ok = static_cast<bool>(drop);
    state.ResumeTiming();
    if (!ok) state.SkipWithError("needs root to drop the page cache");
    return ok;
}

// The songs as the load lists them: its own walk of the folders.
std::vector<std::string> Listed(benchmark::State& state) {
    tavrin::GatheredPaths gathered = tavrin::GatherLibrary(Root());
    if (gathered.paths.empty()) state.SkipWithError("no songs under SLOW_DISK_ROOT");
    return std::move(gathered.paths);
}

// The first block the tag reader reads, as the load reads it.
void ReadFirstBlock(const std::string& path) {
    std::array<char, tavrin::HeadCachedSource::kBlockSize> buf;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::pread(fd, buf.data(), buf.size(), 0));
    ::close(fd);
}

std::uint64_t FirstBlockOnDisk(const std::string& path) {
    constexpr auto kUnknown = std::numeric_limits<std::uint64_t>::max();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kUnknown;
    // The map and room for one extent after it.
    alignas(fiemap) std::array<std::uint8_t, sizeof(fiemap) + sizeof(fiemap_extent)> request{};
    auto* map = reinterpret_cast<fiemap*>(request.data());
    map->fm_length = 1;
    map->fm_extent_count = 1;
    const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1;
    ::close(fd);
    return ok ? map->fm_extents[0].fe_physical : kUnknown;
}

void BM_FolderOrderFloor(benchmark::State& state) {
    std::size_t songs = 0;
    for (auto _ : state) {
        if (!StartCold(state)) break;
        const std::vector<std::string> paths = Listed(state);
        for (const std::string& p : paths) ReadFirstBlock(p);
        songs = paths.size();
    }
    state.counters["songs"] = static_cast<double>(songs);
}

// Asking where each file lies is part of the walk: the load must ask too.
void BM_DiskOrderFloor(benchmark::State& state) {
    std::size_t songs = 0;
    for (auto _ : state) {
        if (!StartCold(state)) break;
        const std::vector<std::string> paths = Listed(state);
        std::vector<std::uint64_t> where(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) where[i] = FirstBlockOnDisk(paths[i]);
        std::vector<std::size_t> order(paths.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return where[a] < where[b]; });
        for (std::size_t i : order) ReadFirstBlock(paths[i]);
        songs = paths.size();
    }
    state.counters["songs"] = static_cast<double>(songs);
}

// The whole `tavrin-cli list --json` process, as a user runs it; with
// from_database 1, `list --json --from-database`: the database's songs without
// a read of their files.
void BM_CliList(benchmark::State& state) {
    const std::string cli = TAVRIN_CLI_PATH;
    if (!fs::exists(cli)) {
        state.SkipWithError("build tavrin-cli first");
        return;
    }
    std::vector<std::string> options;
    if (state.range(0) == 1) options.push_back("--from-database");
    for (auto _ : state) {
        if (!StartCold(state)) break;
        if (!tavrin::bench::RunCliList(cli, Root(), options))
            state.SkipWithError("tavrin-cli list failed");
    }
}

// What a list from the database cannot do without: the database read whole
// and the music folders listed, cold.
void BM_DatabaseAndListingFloor(benchmark::State& state) {
    std::size_t songs = 0;
    for (auto _ : state) {
        if (!StartCold(state)) break;
        std::vector<char> buf(1 << 20);
        const int fd =
            ::open((fs::path(Root()) / "iPod_Control" / "iTunes" / "iTunesDB").c_str(), O_RDONLY);
        if (fd < 0) state.SkipWithError("no database");
        while (fd >= 0 && ::read(fd, buf.data(), buf.size()) > 0) {
        }
        if (fd >= 0) ::close(fd);
        songs = Listed(state).size();
    }
    state.counters["songs"] = static_cast<double>(songs);
}

// The iPod's own list as Show List Now pressed at once gives it, in this
// process: from the load's start (the folders listed, the database read) to
// the list in hand, cold (list_ms). With whole 0 the tag pass behind it is
// then stopped, untimed; with whole 1 it runs to its end, the songs read
// patched into the list as the window does, and the whole is timed.
void BM_EarlyList(benchmark::State& state) {
    const bool whole = state.range(0) == 1;
    std::size_t rows = 0;
    double listMs = 0;
    for (auto _ : state) {
        if (!StartCold(state)) break;
        tavrin::LoadSettings settings;
        settings.live = std::make_shared<tavrin::LiveList>();
        settings.databaseFirst = true;  // as View > Show the iPod's Own List First asks
        // The window asks for the list once the tags begin to be read.
        struct AtReading final : tavrin::LoadObserver {
            std::promise<void> reading;
            bool told = false;
            void StageBegins(tavrin::LoadStage stage, std::size_t) override {
                if (stage != tavrin::LoadStage::Reading || told) return;
                told = true;
                reading.set_value();
            }
        } observer;
        std::future<void> reading = observer.reading.get_future();
        // The load runs as the window runs it, on a watched call of its own,
        // while this thread asks for the list and then ticks as the window does.
        std::stop_source stop;
        tavrin::WatchedCall<bool> load([&](std::stop_token, tavrin::CallPulse&) {
            tavrin::LoadIpodLibrary(Root(), settings, &observer, stop.get_token());
            if (!observer.told) observer.reading.set_value();
            return true;
        });
        const auto start = std::chrono::steady_clock::now();
        reading.wait();
        auto list = settings.live->List({}, false);
        rows = list && list->ok() ? (**list).size() : 0;
        listMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        if (whole) {
            while (!load.WaitToEnd(std::chrono::milliseconds(250)))
                benchmark::DoNotOptimize(settings.live->TakeRead(false));
        } else {
            state.PauseTiming();
            stop.request_stop();
            load.WaitToEnd(std::chrono::minutes(10));
            state.ResumeTiming();
        }
        if (rows == 0) state.SkipWithError("no list from the database");
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["list_ms"] = listMs;
}

// The load in this process: queue 1 is the io_uring queue, 0 the threads;
// listed 1 reads in the folders' order instead of the disk's; depth is the
// queue's reads in flight per ring thread (0: its own choice); threads the
// reading threads (0: the load's own choice).
void BM_Load(benchmark::State& state) {
    tavrin::LoadSettings settings;
    settings.engine =
        state.range(0) != 0 ? tavrin::ReadEngineChoice::Queue : tavrin::ReadEngineChoice::Threads;
    settings.reading.order =
        state.range(1) != 0 ? tavrin::ReadOrder::Listed : tavrin::ReadOrder::Disk;
    settings.reading.queueDepth = static_cast<unsigned>(state.range(2));
    settings.reading.threads = static_cast<unsigned>(state.range(3));
    std::size_t rows = 0;
    for (auto _ : state) {
        if (!StartCold(state)) break;
        auto library = tavrin::LoadIpodLibrary(Root(), settings);
        if (!library->engine) return state.SkipWithError("no such read engine here");
        state.SetLabel(std::string(tavrin::ReadEngineName(*library->engine)));
        rows = library->TakeShown(false).rows.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// The export's destination, emptied before each run (outside the timing).
std::string EmptyDest(benchmark::State& state) {
    const char* d = std::getenv("SLOW_DISK_DEST");
    if (!d) {
        state.SkipWithError("set SLOW_DISK_DEST (bench/slow_disk_bench.sh does)");
        return {};
    }
    state.PauseTiming();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec)) fs::remove_all(e.path(), ec);
    state.ResumeTiming();
    return d;
}

// Runs a program with its output dropped; true when it ends with status 0.
bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const bool ran = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

std::uint64_t Bytes(const std::vector<std::string>& paths) {
    std::uint64_t total = 0;
    for (const std::string& p : paths) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

// `tavrin-cli export DEST` as a user runs it: the load, then every song copied.
void BM_CliExport(benchmark::State& state) {
    const std::string cli = TAVRIN_CLI_PATH;
    if (!fs::exists(cli)) return state.SkipWithError("build tavrin-cli first");
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const std::string dest = EmptyDest(state);
        if (dest.empty() || !StartCold(state)) break;
        if (!Run({cli, "export", dest, "--all", "--root", Root()}))
            state.SkipWithError("tavrin-cli export failed");
        state.PauseTiming();
        bytes = Bytes(Listed(state));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The export alone: the songs of a load copied, with the page cache dropped
// after the load, so that each song is read whole from the disk.
void BM_Export(benchmark::State& state) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<tavrin::SongRow> rows =
            tavrin::LoadIpodLibrary(Root())->TakeShown(true).rows;
        state.ResumeTiming();
        const std::string dest = EmptyDest(state);
        if (dest.empty() || !StartCold(state)) break;
        const tavrin::SongExport done = tavrin::ExportSongs(rows, dest, {});
        if (!done.result.failed.empty() || done.result.copied != rows.size())
            state.SkipWithError("the export failed");
        bytes = done.result.bytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// cp of the same files into one folder, in the folders' order, as a user
// copies them by hand.
void BM_Cp(benchmark::State& state) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const std::string dest = EmptyDest(state);
        if (dest.empty() || !StartCold(state)) break;
        std::vector<std::string> args = {"cp", "--preserve=timestamps", "-t", dest, "--"};
        const std::vector<std::string> paths = Listed(state);
        args.insert(args.end(), paths.begin(), paths.end());
        if (!Run(args)) state.SkipWithError("cp failed");
        bytes = Bytes(paths);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The floor of an export: each song read whole, one after the other, in the
// order they lie on the disk, and written nowhere.
void BM_WholeFilesDiskOrderFloor(benchmark::State& state) {
    std::vector<char> buf(1u << 20);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        if (!StartCold(state)) break;
        const std::vector<std::string> paths = Listed(state);
        std::vector<std::uint64_t> where(paths.size());
        for (std::size_t i = 0; i < paths.size(); ++i) where[i] = FirstBlockOnDisk(paths[i]);
        std::vector<std::size_t> order(paths.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return where[a] < where[b]; });
        bytes = 0;
        for (std::size_t i : order) {
            const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;)
                bytes += static_cast<std::uint64_t>(n);
            ::close(fd);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_CliExport)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Export)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeFilesDiskOrderFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_FolderOrderFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiskOrderFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CliList)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("from_database")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DatabaseAndListingFloor)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EarlyList)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("whole")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Load)
    ->Args({1, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({0, 0, 0, 0})
    ->Args({0, 1, 0, 0})
    ->Args({1, 0, 1, 0})
    ->Args({1, 0, 4, 0})
    ->Args({1, 0, 16, 0})
    ->Args({1, 0, 256, 0})
    ->Args({0, 0, 0, 1})
    ->Args({0, 0, 0, 4})
    ->Args({0, 0, 0, 8})
    ->Args({0, 0, 0, 64})
    ->ArgNames({"queue", "listed", "depth", "threads"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
