// The export of a 20,000-song iPod (warm) into an empty folder, with the check
// for songs of identical content (sizes, then xxHash of the songs that share
// one) and without it, and the check alone; the check is worth its cost only
// well within the export's time. Also the hand-over of one copy to the copy
// thread and its result back, without the copy.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/watched_call.h"
#include "bench/corpus.h"
#include "export/existing_files.h"
#include "export/export_plan.h"
#include "export/same_content.h"
#include "library/export_jobs.h"

namespace {

namespace fs = std::filesystem;

// Every song of the iPod as the export sees them, its bytes in the page cache.
const std::vector<tavrin::SongRow>& Songs() {
    static const std::vector<tavrin::SongRow> rows = [] {
        const std::string root = tavrin::bench::BenchDir() + "/ipod20k";
        std::vector<tavrin::SongRow> out;
        std::vector<char> buf(1 << 16);
        for (const auto& f : tavrin::bench::MakeIpod(root, 20000, 50, 8)) {
            const int fd = ::open(f.path.c_str(), O_RDONLY);
            while (::read(fd, buf.data(), buf.size()) > 0) {
            }
            ::close(fd);
            tavrin::SongRow row;
            row.Title = fs::path(f.path).stem().string();
            row.Track = std::to_string(out.size() % 14 + 1);
            row.Path = f.path;
            out.push_back(std::move(row));
        }
        return out;
    }();
    return rows;
}

// range(0): 1 with the check for identical songs.
void BM_ExportAll(benchmark::State& state) {
    const auto& songs = Songs();
    const std::string out = tavrin::bench::BenchDir() + "/export-all-out";
    tavrin::SongExportSettings settings;
    settings.copyDuplicatesOnce = state.range(0) == 1;
    std::uint64_t bytes = 0;
    std::size_t copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        ::sync();  // the removal's own writes are not the export's
        state.ResumeTiming();
        const tavrin::SongExport done = tavrin::ExportSongs(songs, out, settings);
        bytes = done.result.bytes;
        copied = done.result.copied;
    }
    state.counters["songs"] = static_cast<double>(songs.size());
    state.counters["copied"] = static_cast<double>(copied);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

// The check alone, over the export's plan.
void BM_DuplicateCheck(benchmark::State& state) {
    const auto& songs = Songs();
    // Measured as the export measures them, once for the progress and the check.
    auto plan = tavrin::PlanExport(songs, tavrin::bench::BenchDir() + "/unused", false);
    std::map<std::uint64_t, int> sizes;
    for (auto& item : plan) {
        item.size = tavrin::FactsOf(item.source).size;
        ++sizes[*item.size];
    }
    std::size_t shared = 0;
    for (const auto& [size, n] : sizes) shared += n > 1 ? static_cast<std::size_t>(n) : 0;
    std::size_t duplicates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto marked = plan;
        state.ResumeTiming();
        tavrin::MarkDuplicates(marked);
        duplicates = 0;
        for (const auto& item : marked) duplicates += item.state == tavrin::ItemState::Duplicate;
    }
    state.counters["songs_sharing_a_size"] = static_cast<double>(shared);
    state.counters["duplicates"] = static_cast<double>(duplicates);
}

// The export's way with its copy thread: each song given as the one before is
// taken, so that the thread goes on without waiting, then waited for; the
// calls do nothing, so the time per item is the hand-over's alone.
void BM_CopyHandOver(benchmark::State& state) {
    constexpr std::size_t kItems = 10000;
    for (auto _ : state) {
        auto line = std::make_shared<tavrin::WatchedLine<std::size_t>>(std::stop_token{});
        if (!tavrin::WatchedLine<std::size_t>::Start(line)) state.SkipWithError("no thread");
        auto call = [](std::size_t i) {
            return [i](std::stop_token, tavrin::CallPulse&) { return i; };
        };
        const auto far = std::chrono::steady_clock::now() + std::chrono::hours(1);
        line->Give(0, call(0));
        std::size_t sum = 0;
        for (std::size_t i = 0; i < kItems; ++i) {
            if (i + 1 < kItems) line->Give(i + 1, call(i + 1));
            sum += *line->WaitUntil(i, far);
        }
        line->Quit();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

}  // namespace

BENCHMARK(BM_CopyHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportAll)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("duplicate_check")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DuplicateCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
