// Reading the iPod's database of 20,000 songs (about 15 MB), plain and
// compressed, against the floor: reading the plain file's bytes into memory.
// All read a file in the page cache.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "bench/corpus.h"
#include "ipod/itunes_db.h"
#include "tests/itunesdb_builder.h"

namespace {

using namespace tavrin::test::itdb;

constexpr int kSongs = 20000;

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Songs laid out as iTunes 5 and 6 write them (0xF4-byte mhit headers, eight
// strings each), the master playlist of all of them and five of the user's.
const std::string& Database20k() {
    static const std::string path = [] {
        std::vector<Bytes> mhits;
        std::vector<std::uint32_t> all;
        for (int i = 0; i < kSongs; ++i) {
            std::string n = std::to_string(i);
            char location[64];
            std::snprintf(location, sizeof location, ":iPod_Control:Music:F%02d:S%05d.mp3", i % 50,
                          i);
            Track t;
            t.id = static_cast<std::uint32_t>(100 + i);
            t.headerLength = 0xF4;
            t.strings = {{1, "Song Title " + n},
                         {2, location},
                         {3, "Album " + std::to_string(i / 12)},
                         {4, "Artist " + std::to_string(i / 120)},
                         {5, "Rock"},
                         {6, "MPEG audio file"},
                         {8, "Ripped " + n},
                         {12, "Composer " + std::to_string(i / 60)}};
            t.lengthMs = 200000 + i;
            t.number = static_cast<std::uint32_t>(i % 12 + 1);
            t.count = 12;
            t.year = 1990 + static_cast<std::uint32_t>(i % 20);
            t.bitrate = 192;
            t.sampleRate = 44100;
            mhits.push_back(Mhit(t));
            all.push_back(t.id);
        }
        std::vector<Bytes> playlists{Mhyp("iPod", true, all)};
        for (int p = 0; p < 5; ++p)
            playlists.push_back(Mhyp(
                "Mix " + std::to_string(p), false,
                std::vector<std::uint32_t>(all.begin() + p * 1000, all.begin() + p * 1000 + 2000)));
        Bytes db = Database({TrackSet(mhits), PlaylistSet(playlists)});
        std::filesystem::create_directories(tavrin::bench::BenchDir());
        std::string p = tavrin::bench::BenchDir() + "/iTunesDB-20k";
        WriteBytes(p, db);
#if __has_include(<zlib.h>)
        WriteBytes(tavrin::bench::BenchDir() + "/iTunesCDB-20k", Compressed(db));
#endif
        return p;
    }();
    return path;
}

void BM_PlainRead(benchmark::State& state) {
    const std::string& path = Database20k();
    std::int64_t size = 0;
    for (auto _ : state) {
        auto file = tavrin::FileReader::Open(path);
        if (!file) return state.SkipWithError("cannot open the database");
        size = file->Size();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        benchmark::DoNotOptimize(file->ReadAt(0, bytes));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Reads the 20,000-song database at path, as many times as the benchmark asks.
void ReadDatabase(benchmark::State& state, const std::string& path) {
    std::int64_t size = 0;
    for (auto _ : state) {
        auto file = tavrin::FileReader::Open(path);
        if (!file) return state.SkipWithError("cannot open the database");
        size = file->Size();
        auto db = tavrin::ReadITunesDb(*file);
        if (!db || (*db).Tracks.size() != kSongs) state.SkipWithError("database not read");
        benchmark::DoNotOptimize(db);
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["songs"] = kSongs;
}

void BM_ReadITunesDb(benchmark::State& state) {
    ReadDatabase(state, Database20k());
}

#if __has_include(<zlib.h>)
// The same database as an iPod keeps it compressed (iTunesCDB): inflating it
// should cost little beside the walk.
void BM_ReadITunesCDb(benchmark::State& state) {
    ReadDatabase(state, std::filesystem::path(Database20k()).parent_path() / "iTunesCDB-20k");
}
#endif

// On a shared machine a run is only ever slowed by others: with repetitions,
// the least of them is the figure least disturbed, for both sides alike.
double Least(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

}  // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_ReadITunesDb)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
#if __has_include(<zlib.h>)
BENCHMARK(BM_ReadITunesCDb)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
#endif

BENCHMARK_MAIN();
