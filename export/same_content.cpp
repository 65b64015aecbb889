#include "export/same_content.h"

// Header-only: no library to link, on Windows either.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/utf8_path.h"
#include "export/existing_files.h"

namespace tavrin {

namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> HashOf(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) return std::nullopt;
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    static thread_local std::array<char, 1 << 20> buffer;
    while (in) {
        in.read(buffer.data(), buffer.size());
        const std::streamsize got = in.gcount();
        if (got > 0) XXH3_128bits_update(&state, buffer.data(), static_cast<std::size_t>(got));
    }
    if (in.bad()) return std::nullopt;
    const XXH128_hash_t h = XXH3_128bits_digest(&state);
    return std::pair{h.high64, h.low64};
}

}  // namespace

void MarkDuplicates(std::vector<ExportItem>& plan) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> bySize;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].state != ItemState::Copy) continue;
        const FileFacts facts = FactsOf(plan[i].source);
        if (facts.regular) bySize[facts.size].push_back(i);
    }
    for (const auto& [size, items] : bySize) {
        if (items.size() < 2) continue;
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> first;
        for (std::size_t i : items) {  // in plan order, so the first song is the original
            const auto hash = HashOf(plan[i].source);
            if (!hash) continue;
            auto [at, added] = first.emplace(*hash, i);
            if (added) continue;
            plan[i].state = ItemState::Duplicate;
            plan[i].original = at->second;
        }
    }
}

void PointDuplicatesAtOriginals(std::vector<ExportItem>& plan) {
    for (ExportItem& item : plan) {
        if (item.state == ItemState::Duplicate) item.destination = plan[item.original].destination;
    }
}

}  // namespace tavrin
