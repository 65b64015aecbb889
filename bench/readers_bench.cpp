// Tag and stream reading per file, side by side with the floor (open, one 4 KB
// read, close) and with TagLib reading the same facts.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "base/byte_source.h"
#include "bench/corpus.h"
#include "mpeg/song_facts.h"
#include "mpeg/stream_info.h"
#include "tags/id3v2_reader.h"

namespace {

using tavrin::bench::CorpusFile;

const std::vector<CorpusFile>& Corpus() {
    static const std::vector<CorpusFile> files = [] {
        auto all = tavrin::bench::MakeCorpus(tavrin::bench::BenchDir() + "/readers", 2000);
        // Warm the page cache so every benchmark sees the same state.
        std::vector<char> buf(1 << 16);
        for (const auto& f : all) {
            int fd = ::open(f.path.c_str(), O_RDONLY);
            while (::read(fd, buf.data(), buf.size()) > 0) {
            }
            ::close(fd);
        }
        return all;
    }();
    return files;
}

// Which files a benchmark walks through: every file, those with pictures, or
// those with a plain leading tag and no picture.
enum Subset { kAll = 0, kPictures = 1, kPlain = 2 };

std::vector<const CorpusFile*> Files(int subset) {
    std::vector<const CorpusFile*> out;
    for (const auto& f : Corpus()) {
        bool plain = !f.hasPicture && !f.appended;
        if (subset == kAll || (subset == kPictures && f.hasPicture) ||
            (subset == kPlain && plain)) {
            out.push_back(&f);
        }
    }
    return out;
}

template <typename Fn>
void PerFile(benchmark::State& state, int subset, Fn fn) {
    auto files = Files(subset);
    std::size_t i = 0;
    for (auto _ : state) {
        fn(*files[i]);
        if (++i == files.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Floor(benchmark::State& state) {
    PerFile(state, kAll, [](const CorpusFile& f) {
        std::array<char, 4096> buf;
        int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::read(fd, buf.data(), buf.size()));
        ::close(fd);
    });
}

// The least a reader that reads the header before the body can do: open, the
// 10-byte header, the body up to 16 KB, close.
void BM_FloorHeaderThenBody(benchmark::State& state) {
    PerFile(state, kAll, [](const CorpusFile& f) {
        std::array<unsigned char, 16384> buf;
        int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        benchmark::DoNotOptimize(::pread(fd, buf.data(), 10, 0));
        std::size_t body = (buf[6] << 21) | (buf[7] << 14) | (buf[8] << 7) | buf[9];
        benchmark::DoNotOptimize(::pread(fd, buf.data(), std::min(body, buf.size()), 10));
        ::close(fd);
    });
}

void BM_ReadSongTag(benchmark::State& state) {
    std::uint64_t read = 0, needed = 0;
    PerFile(state, static_cast<int>(state.range(0)), [&](const CorpusFile& f) {
        tavrin::SongTag tag;
        auto file = tavrin::FileReader::Open(f.path);
        tavrin::ReadSongTag(*file, tag);
        benchmark::DoNotOptimize(tag.Title.data());
        read += file->BytesRead();
        needed += f.neededTagBytes;
    });
    double n = static_cast<double>(state.iterations());
    state.counters["bytes_read"] = static_cast<double>(read) / n;
    state.counters["bytes_needed"] = static_cast<double>(needed) / n;
    state.counters["read_ratio"] = static_cast<double>(read) / static_cast<double>(needed);
}

void BM_TagLibTag(benchmark::State& state) {
    PerFile(state, static_cast<int>(state.range(0)), [](const CorpusFile& f) {
        TagLib::MPEG::File file(f.path.c_str(), false);
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
        if (tag == nullptr) return;
        benchmark::DoNotOptimize(tag->title().size() + tag->artist().size() + tag->album().size() +
                                 tag->genre().size() + tag->track() + tag->year() +
                                 tag->comment().size());
    });
}

void BM_ReadStreamInfo(benchmark::State& state) {
    PerFile(state, kAll, [](const CorpusFile& f) {
        tavrin::StreamInfo info;
        tavrin::ReadStreamInfo(f.path, info);
        benchmark::DoNotOptimize(info.Duration);
    });
}

// Tag and stream facts from one open file, as `tavrin-cli info` reads them.
void BM_ReadSongFacts(benchmark::State& state) {
    PerFile(state, kAll, [](const CorpusFile& f) {
        tavrin::SongTag tag;
        tavrin::StreamInfo info;
        auto file = tavrin::FileReader::OpenRegular(f.path);
        tavrin::ReadSongFacts(*file, tag, info);
        benchmark::DoNotOptimize(info.Duration + tag.Title.size());
    });
}

void BM_TagLibAudioProperties(benchmark::State& state) {
    PerFile(state, kAll, [](const CorpusFile& f) {
        TagLib::MPEG::File file(f.path.c_str(), true, TagLib::AudioProperties::Average);
        if (auto* p = file.audioProperties()) {
            benchmark::DoNotOptimize(p->lengthInSeconds() + p->bitrate() + p->sampleRate());
        }
    });
}

BENCHMARK(BM_Floor);
BENCHMARK(BM_FloorHeaderThenBody);
// subset: 0 every file, 1 files with a 300 KB picture, 2 plain leading tags without one.
BENCHMARK(BM_ReadSongTag)->Arg(kAll)->Arg(kPictures)->Arg(kPlain)->ArgName("subset");
BENCHMARK(BM_TagLibTag)->Arg(kAll)->Arg(kPictures)->Arg(kPlain)->ArgName("subset");
BENCHMARK(BM_ReadStreamInfo);
BENCHMARK(BM_ReadSongFacts);
BENCHMARK(BM_TagLibAudioProperties);

}  // namespace

BENCHMARK_MAIN();
