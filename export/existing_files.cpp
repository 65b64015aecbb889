#include "export/existing_files.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "base/byte_source.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "base/watched_call.h"
#include "export/copy_tags.h"
#include "mp4/mp4_reader.h"
#include "tags/id3_primitives.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tavrin {

namespace fs = std::filesystem;

FileFacts FactsOf(const std::string& path) {
    FileFacts facts;
#ifndef _WIN32
    // One system call where std::filesystem makes three: an export asks this of
    // every song and every place.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return facts;
    facts.exists = true;
    facts.regular = S_ISREG(st.st_mode);
    if (!facts.regular) return facts;
    facts.size = static_cast<std::uint64_t>(st.st_size);
    facts.mtimeNs =
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return facts;
#else
    std::error_code ec;
    const fs::path p = PathFromUtf8(path);
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) return facts;
    facts.exists = true;
    facts.regular = fs::is_regular_file(status);
    if (!facts.regular) return facts;
    facts.size = fs::file_size(p, ec);
    const fs::file_time_type time = fs::last_write_time(p, ec);
    if (!ec)
        facts.mtimeNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return facts;
#endif
}

std::vector<std::optional<FileFacts>> FactsOfAll(std::vector<std::string> paths,
                                                 std::stop_token stop,
                                                 std::chrono::milliseconds answerWithin) {
    const std::size_t count = paths.size();
    return WatchedEach(
        count, [paths = std::move(paths)](std::size_t i) { return FactsOf(paths[i]); }, stop,
        answerWithin);
}

namespace {

bool SameTime(const FileFacts& song, const FileFacts& copy) {
    constexpr std::int64_t kStep = 2'000'000'000;
    const std::int64_t apart = song.mtimeNs - copy.mtimeNs;
    return apart <= kStep && apart >= -kStep;
}

struct AudioSpan {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

std::optional<AudioSpan> AudioSpanOf(ByteSource& file) {
    const std::int64_t size = file.Size();
    AudioSpan span;
    if (IsMp4(file)) {
        if (!FindMp4MediaData(file, span.offset, span.length)) return std::nullopt;
        return span;
    }
    // A tag editor may have left a second tag behind the first; a few at most.
    for (int tags = 0; tags < 4 && span.offset < size; ++tags) {
        const std::int64_t tag = Id3v2TagSize(file, span.offset);
        if (tag <= 0) break;
        span.offset += tag;
    }
    if (span.offset > size) return std::nullopt;
    span.length = size - span.offset;
    return span;
}

bool SameBytes(ByteSource& a, std::int64_t atA, ByteSource& b, std::int64_t atB,
               std::size_t length) {
    std::vector<std::uint8_t> x(length), y(length);
    return a.ReadAt(atA, x) == length && b.ReadAt(atB, y) == length && x == y;
}

}  // namespace

bool IsCopyOf(const FileFacts& song, const FileFacts& copy) {
    return song.regular && copy.regular && copy.size == song.size && SameTime(song, copy);
}

bool SameAudio(const std::string& song, const std::string& copy) {
    std::optional<FileReader> a = FileReader::OpenRegular(song);
    std::optional<FileReader> b = a ? FileReader::OpenRegular(copy) : std::nullopt;
    if (!a || !b) return false;
    const std::optional<AudioSpan> x = AudioSpanOf(*a);
    const std::optional<AudioSpan> y = x ? AudioSpanOf(*b) : std::nullopt;
    if (!x || !y || x->length != y->length || x->length == 0) return false;
    // Both ends: a file re-encoded or cut differs at one of them at least,
    // and a song's whole audio is not read twice to say so.
    constexpr std::int64_t kEnd = 64 * 1024;
    const std::int64_t head = std::min(kEnd, x->length);
    const std::int64_t tail = std::min(kEnd, x->length - head);
    return SameBytes(*a, x->offset, *b, y->offset, static_cast<std::size_t>(head)) &&
           SameBytes(*a, x->offset + x->length - tail, *b, y->offset + y->length - tail,
                     static_cast<std::size_t>(tail));
}

bool IsOurCopy(const std::string& song, const FileFacts& songFacts, const std::string& copy,
               const FileFacts& copyFacts) {
    if (!songFacts.regular || !copyFacts.regular || !SameTime(songFacts, copyFacts)) return false;
    return copyFacts.size == songFacts.size || SameAudio(song, copy);
}

std::string NumberedDestination(const std::string& destination, int n) {
    const fs::path p = PathFromUtf8(destination);
    std::string stem = Utf8FromPath(p.stem());
    const std::string tail = " (" + std::to_string(n) + ")" + Utf8FromPath(p.extension());
    constexpr std::size_t kMaxName = 255;
    if (stem.size() + tail.size() > kMaxName) {
        std::size_t cut = kMaxName > tail.size() ? kMaxName - tail.size() : 0;
        // Never inside a character: back up over UTF-8 continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return Utf8FromPath(p.parent_path() / PathFromUtf8(stem + tail));
}

void ResolveExisting(std::vector<ExportItem>& plan, ExistingPolicy policy, const AskExisting& ask,
                     std::stop_token stop, std::chrono::milliseconds answerWithin) {
    // Names the export itself gives are never a kept-both copy's: another song
    // of the export goes there.
    std::unordered_set<std::string> taken;
    for (const ExportItem& item : plan) taken.insert(FoldCase(item.destination));
    // The items whose name is already taken on the disk, in plan order.
    std::vector<std::size_t> there;
    std::vector<std::string> sources, destinations;
    std::vector<FileFacts> atDestinations;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].state != ItemState::Copy) continue;
        FileFacts at = FactsOf(plan[i].destination);
        if (!at.exists) continue;
        there.push_back(i);
        sources.push_back(plan[i].source);
        destinations.push_back(plan[i].destination);
        atDestinations.push_back(at);
    }
    // Where each of them already has its copy: its name, or a numbered name
    // beside it that an earlier export kept both under. Telling a copy asks
    // the song of the iPod, which may hang: the reads are one watched call, and
    // a song they did not answer for has no copy found.
    auto planned = std::make_shared<const std::unordered_set<std::string>>(taken);
    const std::vector<std::optional<std::vector<std::string>>> copies = WatchedEach(
        there.size(),
        [sources, destinations, atDestinations, planned](std::size_t k) {
            std::vector<std::string> ours;
            const FileFacts song = FactsOf(sources[k]);
            if (IsOurCopy(sources[k], song, destinations[k], atDestinations[k]))
                ours.push_back(destinations[k]);
            for (int n = 2;; ++n) {
                std::string numbered = NumberedDestination(destinations[k], n);
                if (planned->contains(FoldCase(numbered))) continue;
                const FileFacts at = FactsOf(numbered);
                if (!at.exists) break;
                if (IsOurCopy(sources[k], song, numbered, at)) ours.push_back(std::move(numbered));
            }
            return ours;
        },
        stop, answerWithin);
    // A stopped export copies nothing, and asks nothing either.
    if (stop.stop_requested()) return;
    bool asking = static_cast<bool>(ask);
    for (std::size_t k = 0; k < there.size(); ++k) {
        ExportItem& item = plan[there[k]];
        // Our copy at destination: there, or made again for what it lacks.
        auto ours = [&](std::string destination) {
            item.destination = std::move(destination);
            if (item.tagging && CopyLacks(item.destination, item.kind, *item.tagging))
                item.update = true;
            else
                item.state = ItemState::AlreadyThere;
        };
        bool found = false;
        for (const std::string& copy : copies[k] ? *copies[k] : std::vector<std::string>{}) {
            // A numbered copy another song of this export took is not this one's.
            if (copy != item.destination && !taken.insert(FoldCase(copy)).second) continue;
            ours(copy);
            found = true;
            break;
        }
        if (found) continue;
        ExistingPolicy choice = policy;
        if (asking) {
            const ExistingAnswer answer = ask(item);
            choice = answer.policy;
            if (answer.forAll) {
                policy = answer.policy;
                asking = false;
            }
        }
        switch (choice) {
            case ExistingPolicy::Skip:
                item.state = ItemState::Skipped;
                break;
            case ExistingPolicy::Replace:
                item.replace = true;
                break;
            case ExistingPolicy::KeepBoth:
                for (int n = 2;; ++n) {
                    std::string numbered = NumberedDestination(item.destination, n);
                    if (taken.contains(FoldCase(numbered)) || FactsOf(numbered).exists) continue;
                    taken.insert(FoldCase(numbered));
                    item.destination = std::move(numbered);
                    item.keptBoth = true;
                    break;
                }
                break;
        }
    }
}

ExportPreview PreviewPlan(const std::vector<ExportItem>& plan, std::stop_token stop) {
    ExportPreview preview;
    for (const ExportItem& item : plan) {
        if (stop.stop_requested()) break;
        const FileFacts song = FactsOf(item.source);
        ++preview.songs;
        preview.bytes += song.size;
        if (!item.destination.empty() &&
            IsOurCopy(item.source, song, item.destination, FactsOf(item.destination)))
            ++preview.alreadyThere;
        else
            preview.bytesToCopy += song.size;
    }
    return preview;
}

}  // namespace tavrin
