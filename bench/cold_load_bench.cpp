// The library load of a 20,000-song iPod read cold, as a freshly plugged iPod
// is: the page cache is dropped before each iteration (root only), and the
// load is set against two floors of the same disk, a one-thread walk reading
// 4 KB of each file and the same walk with 16 reads in flight. Then the warm
// side: `tavrin-cli list --json` as a whole process against a one-thread warm
// walk.
//
// Run from a folder on the disk to measure (or set TAVRIN_BENCH_DIR), e.g.
//   sudo TAVRIN_BENCH_DIR=/media/u/stick build/bench/cold_load_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.h"
#include "library/load.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSongs = 20000;
constexpr int kFolders = 50;

// The same tree as library_bench's, so the two share one copy on disk.
const std::string& Ipod() {
    static const std::string root = [] {
        std::string r = tavrin::bench::BenchDir() + "/ipod20k";
        tavrin::bench::MakeIpod(r, kSongs, kFolders, 8);
        return r;
    }();
    return root;
}

// Empties the page cache, dentries and inodes; false when not allowed.
bool DropCaches() {
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    if (!drop) return false;
    drop << "3" << std::flush;
    return static_cast<bool>(drop);
}

// Runs before the timer of every cold iteration; skips the benchmark when the
// cache cannot be dropped, since a warm run would pass for a cold one.
bool StartCold(benchmark::State& state) {
    state.PauseTiming();
    bool ok = DropCaches();
    state.ResumeTiming();
    if (!ok)
        state.SkipWithError(
            "needs root to drop the page cache (echo 3 > /proc/sys/vm/drop_caches)");
    return ok;
}

// The walk every floor shares: the music folders in order, each in directory order.
std::vector<std::string> Walk(const std::string& root) {
    std::vector<std::string> paths;
    for (int f = 0; f < kFolders; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/iPod_Control/Music/F%02d", f);
        for (const auto& e : fs::directory_iterator(root + name))
            paths.push_back(e.path().string());
    }
    return paths;
}

void Read4K(const std::string& path) {
    std::array<char, 4096> buf;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
    ::close(fd);
}

// Walks and reads 4 KB of each file with `inFlight` reads at once: 1 is what
// one thread gets from the disk, 16 what a queue of requests gets.
void ReadFloor(const std::string& root, int inFlight) {
    std::vector<std::string> paths = Walk(root);
    std::atomic<std::size_t> next{0};
    auto reader = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) Read4K(paths[i]);
    };
    std::vector<std::jthread> pool;
    for (int t = 1; t < inFlight; ++t) pool.emplace_back(reader);
    reader();
}

void BM_ColdFloor(benchmark::State& state) {
    const std::string& root = Ipod();
    for (auto _ : state) {
        if (!StartCold(state)) break;
        ReadFloor(root, static_cast<int>(state.range(0)));
    }
}

// The load as it runs (queue:1, through the system's queue of reads), and with
// its threads alone, as where the system has none: threads 0 is the load's own
// choice, 16 matches the floor's reads in flight.
void BM_ColdLoad(benchmark::State& state) {
    const std::string& root = Ipod();
    tavrin::LoadSettings settings;
    settings.reading.threads = static_cast<unsigned>(state.range(0));
    settings.engine =
        state.range(1) != 0 ? tavrin::ReadEngineChoice::Queue : tavrin::ReadEngineChoice::Threads;
    std::size_t rows = 0;
    for (auto _ : state) {
        if (!StartCold(state)) break;
        auto library = tavrin::LoadIpodLibrary(root, settings);
        if (!library->engine) return state.SkipWithError("no such read engine here");
        state.SetLabel(std::string(tavrin::ReadEngineName(*library->engine)));
        rows = library->TakeShown(false).rows.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_WarmFloor(benchmark::State& state) {
    const std::string& root = Ipod();
    ReadFloor(root, 1);
    for (auto _ : state) ReadFloor(root, 1);
}

// The whole `tavrin-cli list --json` process: start-up, load, JSON out.
void BM_WarmCliList(benchmark::State& state) {
    const std::string cli = TAVRIN_CLI_PATH;
    if (!fs::exists(cli)) {
        state.SkipWithError("build tavrin-cli first");
        return;
    }
    const std::string& root = Ipod();
    auto run = [&] {
        if (!tavrin::bench::RunCliList(cli, root)) state.SkipWithError("tavrin-cli list failed");
    };
    run();  // warms the cache and the program's pages
    for (auto _ : state) run();
}

// A cold iteration takes seconds: one iteration per repetition, and the median
// of five is what to read.
BENCHMARK(BM_ColdFloor)
    ->Arg(1)
    ->Arg(16)
    ->ArgName("inFlight")
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ColdLoad)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({16, 0})
    ->ArgNames({"threads", "queue"})
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WarmFloor)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WarmCliList)->Repetitions(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
