#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_plan.h"
#include "export/name_template.h"

// A template typed by the user names copies that stay inside the export
// folder, each part a usable name of at most 255 bytes, whatever the template
// and whatever the tags (the input's second half, split at its newlines).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view text = input.substr(0, size / 2);
    std::vector<std::string> values;
    std::string_view rest = input.substr(size / 2);
    for (std::size_t at; (at = rest.find('\n')) != std::string_view::npos && values.size() < 8;) {
        values.emplace_back(rest.substr(0, at));
        rest.remove_prefix(at + 1);
    }
    values.emplace_back(rest);
    values.resize(8);
    auto parsed = tavrin::NameTemplate::Parse(text);
    if (!parsed) return 0;
    tavrin::SongRow row{values[0], values[1], values[2], values[3], "/ipod/a.mp3",
                        values[4], values[5], values[6], values[7], values[1]};
    tavrin::SongRow other = row;
    other.Path = "/ipod/b.m4a";
    other.Disc = "2/2";
    for (const tavrin::ExportItem& item :
         tavrin::PlanExport({row, other}, "/out", false, &*parsed)) {
        const std::filesystem::path path(item.destination);
        auto part = path.begin();
        if (part == path.end() || *part != "/" || ++part == path.end() || *part != "out")
            __builtin_trap();
        for (++part; part != path.end(); ++part) {
            const std::string name = part->string();
            if (name.empty() || name.size() > 255 || name == "." || name == ".." ||
                name.find('/') != std::string::npos)
                __builtin_trap();
        }
    }
    return 0;
}
