// The library load of a 20,000-song iPod against the floor (walk the music
// folders and read the first 4 KB of every file), the five sorts of the load on
// 40,000 rows, and the export of 2,000 files against cp, and against cp followed
// by sync (the export's copies are on the disk when it returns; cp's are only
// after the sync).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/corpus.h"
#include "export/copier.h"
#include "export/export_plan.h"
#include "ipod/library_load.h"

namespace {

namespace fs = std::filesystem;

const std::string& Ipod() {
    static const std::string root = [] {
        std::string r = tavrin::bench::BenchDir() + "/ipod20k";
        auto files = tavrin::bench::MakeIpod(r, 20000, 50, 8);
        std::vector<char> buf(1 << 16);
        for (const auto& f : files) {  // warm the page cache
            int fd = ::open(f.path.c_str(), O_RDONLY);
            while (::read(fd, buf.data(), buf.size()) > 0) {
            }
            ::close(fd);
        }
        return r;
    }();
    return root;
}

void BM_LoadFloor(benchmark::State& state) {
    const std::string& root = Ipod();
    for (auto _ : state) {
        std::size_t files = 0;
        std::array<char, 4096> buf;
        for (int f = 0; f < 50; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "/iPod_Control/Music/F%02d", f);
            for (const auto& e : fs::directory_iterator(root + name)) {
                int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
                benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
                ::close(fd);
                ++files;
            }
        }
        benchmark::DoNotOptimize(files);
    }
}

void BM_Load(benchmark::State& state) {
    const std::string& root = Ipod();
    tavrin::LoadOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    std::size_t rows = 0;
    for (auto _ : state) rows = tavrin::LoadLibrary(root, options).rows.size();
    state.counters["rows"] = static_cast<double>(rows);
}

std::vector<tavrin::SongRow> Rows(std::size_t n) {
    std::mt19937 rng(7);
    std::vector<tavrin::SongRow> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        rows[i].Title = "Song " + std::to_string(rng() % 100000);
        rows[i].Artist = "Artist " + std::to_string(rng() % 900);
        rows[i].Album = "Album " + std::to_string(rng() % 3000);
        rows[i].Genre = "Rock";
        rows[i].Path = "/media/u/IPOD/iPod_Control/Music/F" + std::to_string(i % 50) + "/X" +
                       std::to_string(i) + ".mp3";
        rows[i].Track = std::to_string(rng() % 14 + 1) + "/14";
    }
    return rows;
}

void BM_FiveSorts(benchmark::State& state) {
    const auto original = Rows(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto rows = original;
        state.ResumeTiming();
        tavrin::OrderSongRows(rows);
        benchmark::DoNotOptimize(rows.data());
    }
}

// The first 2,000 songs of the iPod, as the export sees them.
std::vector<tavrin::SongRow> ExportSongs() {
    std::vector<tavrin::SongRow> rows;
    const std::string& root = Ipod();
    for (int f = 0; f < 50 && rows.size() < 2000; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/iPod_Control/Music/F%02d", f);
        for (const auto& e : fs::directory_iterator(root + name)) {
            if (rows.size() == 2000) break;
            tavrin::SongRow row;
            row.Title = e.path().stem().string();
            row.Track = std::to_string(rows.size() % 14 + 1);
            row.Path = e.path().string();
            rows.push_back(row);
        }
    }
    return rows;
}

void BM_Export(benchmark::State& state) {
    auto songs = ExportSongs();
    std::string out = tavrin::bench::BenchDir() + "/export-out";
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        auto plan = tavrin::PlanExport(songs, out, false);
        ::sync();  // the removal's own writes are not the export's
        state.ResumeTiming();
        bytes = tavrin::RunExport(plan).bytes;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// range(0): 1 to run sync after cp.
void BM_Cp(benchmark::State& state) {
    auto songs = ExportSongs();
    std::string out = tavrin::bench::BenchDir() + "/cp-out";
    std::string list = tavrin::bench::BenchDir() + "/cp-list";
    {
        std::ofstream l(list);
        for (const auto& s : songs) l << s.Path << '\n';
    }
    std::uint64_t bytes = 0;
    for (const auto& s : songs) bytes += fs::file_size(s.Path);
    std::string command = "xargs -d '\\n' cp -t '" + out + "' < '" + list + "'";
    if (state.range(0) == 1) command += " && sync";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        ::sync();  // the removal's own writes are not cp's
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

BENCHMARK(BM_LoadFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FiveSorts)->Arg(40000)->ArgName("rows")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cp)->Arg(0)->Arg(1)->ArgName("sync")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
