#include "export/export_plan.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <unordered_set>

#include "base/text.h"
#include "base/utf8_path.h"

namespace tavrin {

namespace {

constexpr std::string_view kExtension = ".mp3";

bool IsReservedChar(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

void TrimDotsAndBlanks(std::string& s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

bool IsDeviceName(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    static const std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

std::string ReplaceReserved(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (IsReservedChar(static_cast<unsigned char>(c))) c = '_';
    }
    return out;
}

}  // namespace

std::string CreateTrack(std::string_view trNum) {
    std::string t(trNum);
    std::size_t slash = t.find('/');
    if (slash != std::string::npos && slash >= 1) {
        t.resize(slash);
        if (t.size() == 1) t.insert(0, "0");
    }
    std::erase_if(t, [](char c) {
        return std::string_view("?/\\:*\"<>|").find(c) != std::string_view::npos;
    });
    return t;
}

namespace {

// Reserved characters replaced, trailing dots and blanks trimmed, the fallback
// for what is left empty, and no more than maxBytes bytes.
std::string Mend(std::string_view text, std::string_view fallback, std::size_t maxBytes) {
    std::string name = ReplaceReserved(text);
    TrimDotsAndBlanks(name);
    name = std::string(CutAtChar(name, maxBytes));
    TrimDotsAndBlanks(name);
    return name.empty() ? std::string(fallback) : name;
}

// CON and CON.txt are both the console on Windows: mark the part before the dot.
void MarkDeviceName(std::string& name) {
    if (IsDeviceName(name)) name.insert(std::min(name.find('.'), name.size()), 1, '_');
}

}  // namespace

std::string SafeName(std::string_view text, std::string_view fallback, std::size_t maxBytes) {
    std::string name = Mend(text, fallback, maxBytes - 1);
    MarkDeviceName(name);
    return name;
}

std::string SongFileName(const SongRow& row, int clash) {
    std::string prefix = ReplaceReserved(CreateTrack(row.Track)) + " ";
    std::string suffix = clash > 1 ? " (" + std::to_string(clash) + ")" : "";
    std::size_t room =
        255 - std::min<std::size_t>(255, prefix.size() + suffix.size() + kExtension.size());
    std::string name = prefix + Mend(row.Title, "Untitled", room - 1) + suffix;
    MarkDeviceName(name);
    return name + std::string(kExtension);
}

std::vector<ExportItem> PlanExport(const std::vector<SongRow>& songs, const std::string& folder,
                                   bool organize) {
    std::vector<ExportItem> plan;
    plan.reserve(songs.size());
    std::unordered_set<std::string> taken;
    const std::filesystem::path base = PathFromUtf8(folder);
    for (const SongRow& row : songs) {
        std::filesystem::path dir = base;
        if (organize) {
            dir /= PathFromUtf8(SafeName(row.Artist, "Unknown Artist"));
            dir /= PathFromUtf8(SafeName(row.Album, "Unknown Album"));
        }
        ExportItem item{row.Path, {}, false};
        for (int clash = 1;; ++clash) {
            std::string destination = Utf8FromPath(dir / PathFromUtf8(SongFileName(row, clash)));
            if (taken.insert(FoldCase(destination)).second) {
                item.destination = std::move(destination);
                item.renamed = clash > 1;
                break;
            }
        }
        plan.push_back(std::move(item));
    }
    return plan;
}

}  // namespace tavrin
