// The load of a 20,000-song iPod with album art (an ArtworkDB of 20,000
// pictures with an iPod classic's four thumbnails each) and its database (which
// a load now always reads, for the ratings and plays it holds) against the same
// iPod without them, and what the art costs when a picture is asked for: the artwork
// database read, a song's first picture (the database read, then its largest
// thumbnail decoded), a later one, and its JPEG.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "ipod/artwork_db.h"
#include "library/load.h"
#include "picture/jpeg.h"
#include "tests/artwork_builder.h"
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

namespace {

namespace fs = std::filesystem;
using tavrin::test::Bytes;
using tavrin::test::ThumbSpec;

constexpr int kSongs = 20000;
constexpr std::uint64_t kFirstDbId = 1000000;

struct Format {
    std::uint32_t id;
    int side;
};
constexpr Format kClassic[] = {{1060, 320}, {1055, 128}, {1068, 128}, {1061, 56}};

void WarmCache(const std::string& root) {
    std::vector<char> buf(1 << 16);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // The thumbnails' files are gigabytes, sparse, and no load reads them.
        if (!e.is_regular_file() || e.path().extension() == ".ithmb") continue;
        int fd = ::open(e.path().c_str(), O_RDONLY);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
}

// The iPod; its artwork folder is there for art:1 and moved aside for art:0.
const std::string& Ipod() {
    static const std::string root = [] {
        std::string r = tavrin::bench::BenchDir() + "/ipod20k-art";
        const std::vector<tavrin::bench::CorpusFile> songs =
            tavrin::bench::MakeIpod(r, kSongs, 50, 8);
        const fs::path db = fs::path(r) / "iPod_Control" / "iTunes" / "iTunesDB";
        if (!fs::exists(db) || fs::file_size(db) < 1000) {
            std::vector<fs::path> songs;
            for (const auto& e :
                 fs::recursive_directory_iterator(fs::path(r) / "iPod_Control" / "Music"))
                if (e.is_regular_file()) songs.push_back(e.path());
            std::sort(songs.begin(), songs.end());
            // Every song as iTunes lists it, rated and counted, with its picture.
            std::vector<Bytes> mhits;
            for (std::size_t i = 0; i < songs.size(); ++i) {
                std::string location = fs::relative(songs[i], r).generic_string();
                for (char& c : location) c = c == '/' ? ':' : c;
                const auto n = static_cast<std::uint32_t>(i);
                tavrin::test::itdb::Track t{
                    .id = 1 + n,
                    .strings = {{1, "Song " + std::to_string(i)},
                                {4, "Artist"},
                                {6, "MPEG audio file"},
                                {2, ":" + location}},
                    .headerLength = 0x184,
                    .words = {{28, (n % 6 * 20) << 24},
                              {80, n % 50},
                              {104, 3300000000u},
                              {112, static_cast<std::uint32_t>(kFirstDbId + i)},
                              {208, 1},
                              {352, 100 + n}}};
                mhits.push_back(tavrin::test::itdb::Mhit(t));
            }
            fs::create_directories(db.parent_path());
            tavrin::test::WriteFile(
                db, tavrin::test::itdb::Database({tavrin::test::itdb::TrackSet(mhits)}));
        }
        const fs::path art = fs::path(r) / "iPod_Control" / "Artwork";
        if (!fs::exists(art / "ArtworkDB")) {
            std::vector<Bytes> pictures;
            for (int i = 0; i < kSongs; ++i) {
                std::vector<ThumbSpec> thumbs;
                for (const Format& f : kClassic) {
                    const std::uint32_t size = static_cast<std::uint32_t>(f.side * f.side * 2);
                    thumbs.push_back({f.id, static_cast<std::uint32_t>(i) * size, size, f.side,
                                      f.side, 0, 0, ":F" + std::to_string(f.id) + "_1.ithmb"});
                }
                pictures.push_back(tavrin::test::Picture(static_cast<std::uint32_t>(100 + i),
                                                         kFirstDbId + i, thumbs));
            }
            std::vector<std::pair<std::uint32_t, std::uint32_t>> files;
            for (const Format& f : kClassic)
                files.push_back({f.id, static_cast<std::uint32_t>(f.side * f.side * 2)});
            // The thumbnails' files hold every picture's place, sparse but the first.
            for (const Format& f : kClassic) {
                const fs::path ithmb = art / ("F" + std::to_string(f.id) + "_1.ithmb");
                Bytes first(static_cast<std::size_t>(f.side * f.side * 2));
                for (std::size_t k = 0; k < first.size(); ++k)
                    first[k] = static_cast<std::uint8_t>(k * 7);
                tavrin::test::WriteFile(ithmb, first);
                fs::resize_file(ithmb, first.size() * kSongs);
            }
            tavrin::test::WriteFile(art / "ArtworkDB", tavrin::test::ArtworkDbOf(pictures, files));
        }
        WarmCache(r);
        return r;
    }();
    return root;
}

void ArtworkThere(bool there) {
    const fs::path control = fs::path(Ipod()) / "iPod_Control";
    if (there && fs::exists(control / "Artwork.aside"))
        fs::rename(control / "Artwork.aside", control / "Artwork");
    if (!there && fs::exists(control / "Artwork"))
        fs::rename(control / "Artwork", control / "Artwork.aside");
}

void DatabaseThere(bool there) {
    const fs::path folder = fs::path(Ipod()) / "iPod_Control" / "iTunes";
    if (there && fs::exists(folder / "iTunesDB.aside"))
        fs::rename(folder / "iTunesDB.aside", folder / "iTunesDB");
    if (!there && fs::exists(folder / "iTunesDB"))
        fs::rename(folder / "iTunesDB", folder / "iTunesDB.aside");
}

// range(0): 1 with the artwork folder; range(1): 1 with the database.
void BM_Load(benchmark::State& state) {
    ArtworkThere(state.range(0) == 1);
    DatabaseThere(state.range(1) == 1);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto library = tavrin::LoadIpodLibrary(Ipod());
        rows = library->TakeShown(false).rows.size();
    }
    ArtworkThere(true);
    DatabaseThere(true);
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_ReadArtworkIndex(benchmark::State& state) {
    ArtworkThere(true);
    std::size_t pictures = 0;
    for (auto _ : state) {
        auto index = tavrin::ReadIpodArtworkIndex(Ipod());
        if (!index) return state.SkipWithError("the artwork database did not read");
        pictures = (*index).Items().size();
    }
    state.counters["pictures"] = static_cast<double>(pictures);
}

// A picture as Get Info asks for it: the first of a load reads the database,
// later ones find the index read.
void BM_Picture(benchmark::State& state) {
    ArtworkThere(true);
    const bool first = state.range(0) == 1;
    std::optional<tavrin::IpodArtwork> art;
    if (!first) art.emplace(Ipod());
    int width = 0;
    for (auto _ : state) {
        if (first) art.emplace(Ipod());
        auto image = art->Of(100, kFirstDbId);
        if (!image) return state.SkipWithError("no picture");
        width = image->Width;
    }
    state.counters["width"] = width;
}

void BM_EncodeJpeg(benchmark::State& state) {
    ArtworkThere(true);
    const auto image = tavrin::IpodArtwork(Ipod()).Of(100, kFirstDbId);
    if (!image) return state.SkipWithError("no picture");
    std::size_t bytes = 0;
    for (auto _ : state) bytes = tavrin::EncodeJpeg(*image).size();
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_Load)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->ArgNames({"art", "db"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadArtworkIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Picture)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("first")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EncodeJpeg)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
