/*
 * Generates deterministic MP3 files with ID3v2 tags, writing each only when it is absent, and runs
 * the command-line list tool as a child process. TagWriter collects frames in body while counting
 * in needed the bytes a tag reader keeps, then Finish wraps them with a header, padding and an
 * optional footer. Generate draws each file's tag version, placement and picture order from a
 * fixed-seed generator and returns the facts for every file. MakeCorpus and MakeIpod differ only
 * in where each file goes.
 */
#include "bench/corpus.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string_view>

#include "tests/ipod_tree.h"

namespace tavrin::bench {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, std::string_view s) {
    out.insert(out.end(), s.begin(), s.end());
}

// Writes v big-endian in four bytes; syncsafe keeps 7 bits per byte, so 300 becomes 00 00 02 2C
// instead of 00 00 01 2C.
void Append32(Bytes& out, std::uint32_t v, bool syncsafe) {
    int shift = syncsafe ? 7 : 8;
    std::uint32_t mask = syncsafe ? 0x7F : 0xFF;
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>((v >> (shift * i)) & mask));
}

// needed starts at the 10-byte tag header; frames written with stored false add to body but not to
// needed.
struct TagWriter {
    int version;
    Bytes body;
    std::uint64_t needed = 10;

    void Frame(std::string_view id, const Bytes& content, bool stored) {
        Append(body, id);
        // Frame sizes are syncsafe only in version 4 tags; version 3 tags use plain 32-bit sizes.
        Append32(body, static_cast<std::uint32_t>(content.size()), version == 4);
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), content.begin(), content.end());
        if (stored) needed += 10 + content.size();
    }
    void Text(std::string_view id, std::string_view text) {
        // The leading zero is the text encoding byte (ISO-8859-1).
        Bytes c{0};
        Append(c, text);
        Frame(id, c, true);
    }
    void Comment(std::string_view desc, std::string_view text) {
        // Encoding byte and language, then the description ended by a zero byte, then the text.
        Bytes c{0, 'e', 'n', 'g'};
        Append(c, desc);
        c.push_back(0);
        Append(c, text);
        Frame("COMM", c, true);
    }
    Bytes Finish(std::size_t padding, bool footer) {
        // Padding goes into body, so the header's size counts it.
        body.resize(body.size() + padding, 0);
        Bytes out = {'I', 'D', '3'};
        out.push_back(static_cast<std::uint8_t>(version));
        out.push_back(0);
        // 0x10 sets the footer-present flag.
        out.push_back(footer ? 0x10 : 0);
        Append32(out, static_cast<std::uint32_t>(body.size()), true);
        out.insert(out.end(), body.begin(), body.end());
        if (footer) {
            Append(out, "3DI");
            // The footer repeats header bytes 3 to 9 (version, revision, flags, size) after "3DI".
            out.insert(out.end(), out.begin() + 3, out.begin() + 10);
        }
        return out;
    }
};

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417-byte frames, the first holding an
// Info header with the frame and byte counts.
Bytes Audio(int frames) {
    Bytes out;
    for (int f = 0; f < frames; ++f) {
        Bytes frame(417, 0x11);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x64;
        if (f == 0) {
            Bytes info;
            Append(info, "Info");
            Append32(info, 3, false);
            // The Info block records the frame count and total bytes; 8 frames give 3,336 bytes.
            Append32(info, static_cast<std::uint32_t>(frames), false);
            Append32(info, static_cast<std::uint32_t>(frames * 417), false);
            std::copy(info.begin(), info.end(), frame.begin() + 36);
        }
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Writes the files, naming each by the folder and name `place` gives it.
template <typename Place>
std::vector<CorpusFile> Generate(int count, int audioFrames, Place place) {
    // The fixed seed repeats the same draws on every run, so reused files match the facts returned
    // for them.
    std::mt19937 rng(20261212);
    std::vector<CorpusFile> files;
    const Bytes audio = Audio(audioFrames);
    for (int i = 0; i < count; ++i) {
        CorpusFile file;
        file.path = place(i);
        file.hasPicture = i % 10 == 3;
        bool v4 = rng() % 5 == 0;
        // The second draw happens only for v4 tags, so about one file in ten has its tag appended.
        bool appended = v4 && rng() % 2 == 0;
        file.appended = appended;
        // Drawn for every file, even without a picture, so later draws do not depend on
        // hasPicture.
        bool pictureFirst = rng() % 2 == 0;

        TagWriter tag{v4 ? 4 : 3, {}};
        Bytes picture;
        if (file.hasPicture) {
            // Encoding byte, MIME type with its terminator, picture type 3 and an empty
            // description, then filled out to 300 KB.
            picture = {0};
            Append(picture, "image/jpeg");
            picture.push_back(0);
            picture.push_back(3);
            picture.push_back(0);
            picture.resize(300 * 1024, 0xD8);
            // APIC and PRIV frames pass stored false, so needed counts only the text and comment
            // frames.
            if (pictureFirst) tag.Frame("APIC", picture, false);
        }
        tag.Text("TIT2", "Song number " + std::to_string(i) + " of the benchmark");
        tag.Text("TPE1", "Artist " + std::to_string(i % 97));
        tag.Text("TALB", "Album " + std::to_string(i % 211));
        std::string genre = std::to_string(i % 148);
        // Genre as "(n)": i = 150 gives "(2)".
        tag.Text("TCON", genre.insert(0, 1, '(').append(")"));
        tag.Text("TRCK", std::to_string(i % 14 + 1) + "/14");
        tag.Text(v4 ? "TDRC" : "TYER", "2006");
        tag.Text("TENC", "iTunes v7.0.2.16");
        tag.Comment("", "Ripped for the benchmark");
        tag.Comment("iTunNORM",
                    " 00000A1B 00000B2C 0000632C 000078D1 0002AC4E 0002AC4E 00007F2E "
                    "00007FFF 00018E1B 00018E1B");
        tag.Comment("iTunSMPB", " 00000000 00000210 000009B4 0000000000C3F4BC 00000000 00000000");
        Bytes priv;
        Append(priv, "PeakValue");
        priv.push_back(0);
        priv.resize(priv.size() + 4, 0x7F);
        tag.Frame("PRIV", priv, false);
        tag.Frame("PRIV", priv, false);
        if (file.hasPicture && !pictureFirst) tag.Frame("APIC", picture, false);
        // Between 0 and 2,499 bytes of padding, and a footer only when the tag goes behind the
        // audio.
        Bytes tagBytes = tag.Finish(rng() % 2500, appended);
        file.neededTagBytes = tag.needed + 10;  // and the padding that ends the frames

        // Existing files are kept as they are; the draws above still run to keep the sequence.
        if (!std::filesystem::exists(file.path)) {
            std::filesystem::create_directories(std::filesystem::path(file.path).parent_path());
            std::ofstream out(file.path, std::ios::binary);
            auto write = [&out](const Bytes& b) {
                out.write(reinterpret_cast<const char*>(b.data()),
                          static_cast<std::streamsize>(b.size()));
            };
            if (appended) {
                write(audio);
                write(tagBytes);
            } else {
                write(tagBytes);
                write(audio);
            }
        }
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace

std::string BenchDir() {
    const char* dir = std::getenv("TAVRIN_BENCH_DIR");
    // Without the variable, a relative folder under the current directory.
    return dir ? dir : "bench-corpus";
}

std::vector<CorpusFile> MakeCorpus(const std::string& dir, int count) {
    return Generate(count, 72, [&](int i) { return dir + "/song" + std::to_string(i) + ".mp3"; });
}

// The iPod's layout is the tests' (tests/ipod_tree.h); the songs are the corpus's own.
std::vector<CorpusFile> MakeIpod(const std::string& root, int count, int folders, int audioFrames) {
    test::MakeIpodMarker(root);
    return Generate(count, audioFrames, [&](int i) {
        char folder[16], name[16];
        // Four letters in base 26, least significant first: i = 27 gives "BBAA.mp3" in F27 when
        // folders is 50.
        std::snprintf(folder, sizeof folder, "F%02d", i % folders);
        std::snprintf(name, sizeof name, "%c%c%c%c.mp3", 'A' + i % 26, 'A' + i / 26 % 26,
                      'A' + i / 676 % 26, 'A' + i / 17576 % 26);
        return (test::MusicFolder(root, folder) / name).string();
    });
}

bool RunCliList(const std::string& cli, const std::string& root,
                const std::vector<std::string>& options) {
    // args owns the strings that argv points into, so it must outlive the spawn.
    std::vector<std::string> args = {cli, "list", "--json", "--root", root};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    // Short-circuits: waitpid runs only after a successful spawn; a signal or a nonzero status
    // gives false.
    const bool ran = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
                     ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ran;
}

}  // namespace tavrin::bench
