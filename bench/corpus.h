#pragma once

// A generated library of MP3 files shaped like an iTunes-managed collection:
// ID3v2.3 tags of 1-4 KB with machine comments and private frames, some ID3v2.4
// tags appended behind the audio with a footer, and one file in ten carrying a
// 300 KB cover picture.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::bench {

struct CorpusFile {
    std::string path;
    bool hasPicture = false;
    bool appended = false;  // tag behind the audio, found through its footer
    // Bytes a tag reader needs: the tag header and the frames it keeps.
    std::uint64_t neededTagBytes = 0;
};

// Where the generated files go: $TAVRIN_BENCH_DIR, or bench-corpus in the
// current folder.
std::string BenchDir();

// Writes (or reuses) `count` files under `dir`.
std::vector<CorpusFile> MakeCorpus(const std::string& dir, int count);

// Writes (or reuses) an iPod at root: the marker and `count` songs spread over
// music folders F00 to F(folders - 1), each with `audioFrames` frames of audio.
std::vector<CorpusFile> MakeIpod(const std::string& root, int count, int folders, int audioFrames);

// Runs `cli list --json --root root`, its output dropped, as a user runs it;
// true when it ended with status 0.
bool RunCliList(const std::string& cli, const std::string& root,
                const std::vector<std::string>& options = {});

}  // namespace tavrin::bench
