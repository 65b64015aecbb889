// The library load of a 20,000-song iPod against the floor (walk the music
// folders and read the first 4 KB of every file), the load of an iPod with songs
// that only the iPod's database or their MP4 tags name, with those songs listed
// and without, the five sorts of the load on 40,000 rows, and the export of
// 2,000 files against cp, and against cp followed by sync (the export's copies
// are on the disk when it returns; cp's are only after the sync).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus.h"
#include "export/copier.h"
#include "export/export_plan.h"
#include "library/load.h"
#include "tests/byte_builder.h"
#include "tests/itunesdb_builder.h"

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

void WarmCache(const std::string& root) {
    std::vector<char> buf(1 << 16);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        int fd = ::open(e.path().c_str(), O_RDONLY);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
}

// Songs of the iPod below, by what names them.
constexpr int kId3Songs = 6000;
constexpr int kBareSongs = 3600;  // MP3s without an ID3v2 tag, half with an ID3v1 tag
constexpr int kMp4Songs = 400;
constexpr int kMixedFolders = 50;

using tavrin::test::Bytes;

Bytes Box(std::string_view type, const Bytes& body) {
    using namespace tavrin::test;
    return Plain32(static_cast<std::uint32_t>(body.size() + 8)) + Str(type) + body;
}

Bytes FullBox(std::string_view type, std::uint32_t flags, const Bytes& body) {
    using namespace tavrin::test;
    return Box(type, Plain32(flags) + body);  // version 0
}

Bytes TextItem(std::string_view key, std::string_view text) {
    using namespace tavrin::test;
    return Box(key, Box("data", Plain32(1) + Plain32(0) + Str(text)));  // 1: UTF-8 text
}

// A small AAC file as iTunes writes one: ftyp, then moov with the movie
// header, one AAC track of five seconds and the tags in udta.meta.ilst, then
// the media data the track's tables point into.
Bytes M4a(int i) {
    using namespace tavrin::test;
    constexpr std::uint32_t kRate = 44100, kFrames = 215, kFrameBytes = 16, kBitrate = 128000;
    constexpr std::uint32_t kMs = kFrames * 1024 * 1000 / kRate;
    const Bytes matrix =
        Plain32(0x10000) + Zeros(12) + Plain32(0x10000) + Zeros(12) + Plain32(0x40000000);
    const std::string c = "\xA9";  // the copyright sign that starts iTunes' own keys
    Bytes ilst =
        TextItem(c + "nam", "AAC song " + std::to_string(i)) +
        TextItem(c + "ART", "AAC artist " + std::to_string(i % 40)) +
        TextItem(c + "alb", "AAC album " + std::to_string(i % 90)) + TextItem(c + "gen", "Jazz") +
        Box("trkn", Box("data", Plain32(0) + Plain32(0) + B({0, 0, 0, i % 12 + 1, 0, 12, 0, 0})));
    Bytes udta = Box("udta", FullBox("meta", 0,
                                     FullBox("hdlr", 0, Plain32(0) + Str("mdirappl") + Zeros(9)) +
                                         Box("ilst", ilst)));
    // AAC LC, 44,100 Hz, stereo.
    Bytes config =
        B({0x40, 0x15, 0, 0, 0}) + Plain32(kBitrate) + Plain32(kBitrate) + B({5, 2, 0x12, 0x10});
    Bytes es = B({0, 1, 0, 4, static_cast<int>(config.size())}) + config + B({6, 1, 2});
    Bytes mp4a = Box("mp4a", Zeros(6) + B({0, 1}) + Zeros(8) + B({0, 2, 0, 16}) + Zeros(4) +
                                 Plain32(kRate << 16) +
                                 FullBox("esds", 0, B({3, static_cast<int>(es.size())}) + es));
    auto moov = [&](std::uint32_t mediaAt) {
        Bytes stbl = FullBox("stsd", 0, Plain32(1) + mp4a) +
                     FullBox("stts", 0, Plain32(1) + Plain32(kFrames) + Plain32(1024)) +
                     FullBox("stsc", 0, Plain32(1) + Plain32(1) + Plain32(kFrames) + Plain32(1)) +
                     FullBox("stsz", 0, Plain32(kFrameBytes) + Plain32(kFrames)) +
                     FullBox("stco", 0, Plain32(1) + Plain32(mediaAt));
        Bytes minf = FullBox("smhd", 0, Zeros(4)) +
                     Box("dinf", FullBox("dref", 0, Plain32(1) + FullBox("url ", 1, {}))) +
                     Box("stbl", stbl);
        Bytes mdia =
            FullBox("mdhd", 0, Zeros(8) + Plain32(kRate) + Plain32(kFrames * 1024) + Zeros(4)) +
            FullBox("hdlr", 0, Plain32(0) + Str("soun") + Zeros(13)) + Box("minf", minf);
        Bytes tkhd = FullBox("tkhd", 7,
                             Zeros(8) + Plain32(1) + Zeros(4) + Plain32(kMs) + Zeros(12) +
                                 B({1, 0, 0, 0}) + matrix + Zeros(8));
        Bytes mvhd = FullBox("mvhd", 0,
                             Zeros(8) + Plain32(1000) + Plain32(kMs) + Plain32(0x10000) +
                                 B({1, 0}) + Zeros(10) + matrix + Zeros(24) + Plain32(2));
        return Box("moov", mvhd + Box("trak", tkhd + Box("mdia", mdia)) + udta);
    };
    Bytes ftyp = Box("ftyp", Str("M4A ") + Plain32(0x200) + Str("M4A isomiso2"));
    auto mediaAt = static_cast<std::uint32_t>(ftyp.size() + moov(0).size() + 8);
    return ftyp + moov(mediaAt) + Box("mdat", Bytes(kFrames * kFrameBytes, 0x21));
}

// MPEG-1 Layer III frames without a tag before them, and with an ID3v1 tag
// after them when asked.
Bytes BareMp3(int i, bool id3v1) {
    Bytes out;
    for (int f = 0; f < 8; ++f) {
        Bytes frame(417, 0x11);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x64;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    if (id3v1) {
        Bytes tag(128, 0);
        std::string title = "Old tag " + std::to_string(i);
        tag[0] = 'T';
        tag[1] = 'A';
        tag[2] = 'G';
        std::copy(title.begin(), title.end(), tag.begin() + 3);
        tag[127] = 17;
        out.insert(out.end(), tag.begin(), tag.end());
    }
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// An iPod of 10,000 songs on which listing every song matters: 6,000 carry
// ID3v2 titles, 3,600 MP3s none (named by the iPod's database only) and 400
// AAC files MP4 tags. Its database names every song, as iTunes keeps it. A
// tree of its own: the 20,000-song iPod above stays as the other loads measure it.
const std::string& MixedIpod() {
    static const std::string root = [] {
        namespace itdb = tavrin::test::itdb;
        std::string r = tavrin::bench::BenchDir() + "/ipod-all-songs";
        std::vector<std::string> paths;
        for (const auto& f : tavrin::bench::MakeIpod(r, kId3Songs, kMixedFolders, 8))
            paths.push_back(f.path.substr(r.size() + 1));
        for (int i = 0; i < kBareSongs + kMp4Songs; ++i) {
            bool mp4 = i >= kBareSongs;
            char name[64];
            std::snprintf(name, sizeof name, "iPod_Control/Music/F%02d/%c%04d.%s",
                          i % kMixedFolders, mp4 ? 'M' : 'U', i, mp4 ? "m4a" : "mp3");
            std::string path = r + "/" + name;
            if (!fs::exists(path)) WriteFile(path, mp4 ? M4a(i) : BareMp3(i, i % 2 == 0));
            paths.emplace_back(name);
        }
        std::vector<itdb::Bytes> mhits;
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            std::string location = ":" + paths[i];
            std::replace(location.begin(), location.end(), '/', ':');
            itdb::Track t;
            t.id = static_cast<std::uint32_t>(100 + i);
            t.headerLength = 0xF4;
            bool mp4 = paths[i].ends_with(".m4a");
            t.strings = {{1, "Database song " + std::to_string(i)},
                         {2, location},
                         {3, "Album " + std::to_string(i / 12)},
                         {4, "Artist " + std::to_string(i / 120)},
                         {5, "Rock"},
                         {6, mp4 ? "AAC audio file" : "MPEG audio file"}};
            t.number = static_cast<std::uint32_t>(i % 12 + 1);
            t.count = 12;
            mhits.push_back(itdb::Mhit(t));
            ids.push_back(t.id);
        }
        itdb::Bytes db = itdb::Database(
            {itdb::TrackSet(mhits), itdb::PlaylistSet({itdb::Mhyp("iPod", true, ids)})});
        // After MakeIpod, which leaves a stand-in database there.
        WriteFile(r + "/iPod_Control/iTunes/iTunesDB", db);
        WarmCache(r);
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

// The load as it runs (queue:1, through the system's queue of reads), and with
// its threads alone, as where the system has none.
void BM_Load(benchmark::State& state) {
    const std::string& root = Ipod();
    tavrin::LoadSettings settings;
    settings.reading.threads = static_cast<unsigned>(state.range(0));
    settings.engine =
        state.range(1) != 0 ? tavrin::ReadEngineChoice::Queue : tavrin::ReadEngineChoice::Threads;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto library = tavrin::LoadIpodLibrary(root, settings);
        if (!library->engine) return state.SkipWithError("no such read engine here");
        state.SetLabel(std::string(tavrin::ReadEngineName(*library->engine)));
        rows = library->TakeShown(false).rows.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// range(0): 1 to list the songs that only their MP4 tags or the iPod's
// database name; the load reads the database either way, to count them.
void BM_LoadAllSongs(benchmark::State& state) {
    const std::string& root = MixedIpod();
    const bool allSongs = state.range(0) == 1;
    tavrin::ShownSongs last;
    tavrin::LoadStatus status = tavrin::LoadStatus::Loaded;
    for (auto _ : state) {
        auto library = tavrin::LoadIpodLibrary(root);
        status = library->status;
        last = library->TakeShown(allSongs);
    }
    if (status != tavrin::LoadStatus::Loaded) return state.SkipWithError("load failed");
    std::size_t expected = allSongs ? kId3Songs + kBareSongs + kMp4Songs : kId3Songs;
    if (last.rows.size() != expected) return state.SkipWithError("unexpected number of rows");
    state.counters["rows"] = static_cast<double>(last.rows.size());
    state.counters["mp4"] = static_cast<double>(last.fromMp4);
    state.counters["database"] = static_cast<double>(last.fromDatabase);
    state.counters["left_out"] = static_cast<double>(last.leftOut);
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
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({4, 0})
    ->ArgNames({"threads", "queue"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadAllSongs)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("all")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FiveSorts)->Arg(40000)->ArgName("rows")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cp)->Arg(0)->Arg(1)->ArgName("sync")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
