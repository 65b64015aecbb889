#include "cli/library_commands.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <stop_token>

#include "base/utf8_path.h"
#include "cli/console.h"
#include "cli/json_line.h"
#include "export/copier.h"
#include "ipod/discovery.h"
#include "ipod/library_load.h"

namespace tavrin::cli {

namespace {

// The iPod root to use, or the exit status that ends the command.
struct RootChoice {
    std::string root;
    int exit = kOk;
};

RootChoice ChooseRoot(DriveSource& drives, const std::optional<std::string>& given,
                      std::ostream& err) {
    if (given) {
        if (!HoldsIpodControl(*given)) {
            err << "tavrin-cli: " << *given << " holds no iPod_Control folder.\n";
            return {{}, kNoIpod};
        }
        return {*given, kOk};
    }
    std::vector<std::string> found = FindAllIpodDrives(drives);
    if (found.empty()) {
        err << "tavrin-cli: No iPod could be found on your system. Connect one, or name a folder "
               "that holds iPod_Control with --root.\n";
        return {{}, kNoIpod};
    }
    if (found.size() > 1) {
        err << "tavrin-cli: Several iPods are connected:\n";
        for (const std::string& r : found) err << "  " << r << '\n';
        err << "Choose one with --root.\n";
        return {{}, kUsage};
    }
    return {found.front(), kOk};
}

// Loads the library of root; on failure says why and gives the exit status.
std::optional<std::vector<SongRow>> Load(const std::string& root, bool all, std::ostream& err,
                                         int& exit) {
    LoadOptions options;
    options.allSongs = all;
    bool interactive = ErrorIsTerminal();
    if (interactive) {
        options.progress = [&err](std::size_t done, std::size_t total) {
            err << "\rReading tags: " << done << " of " << total << std::flush;
        };
    }
    LoadResult result = LoadLibrary(root, options);
    if (interactive) err << "\r\033[K" << std::flush;
    switch (result.status) {
        case LoadStatus::Loaded:
            // Nobody loses music without knowing: say what the list leaves out.
            if (result.leftOut > 0)
                err << "tavrin-cli: " << result.leftOut
                    << (result.leftOut == 1 ? " song" : " songs")
                    << " without ID3 titles were left out; --all includes them.\n";
            return std::move(result.rows);
        case LoadStatus::NoMusicFolders:
            err << "tavrin-cli: No music folders could be found on the iPod at " << root << ".\n";
            exit = kOk;
            return std::vector<SongRow>{};
        default:
            if (result.error) err << "tavrin-cli: " << Describe(*result.error) << '\n';
            exit = kSomeFailed;
            return std::nullopt;
    }
}

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
    interrupted = true;
}

std::string Megabytes(std::uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
    return buf;
}

// files, MB, MB/s and the time left, redrawn in place on a terminal.
void DrawProgress(std::ostream& err, const ExportProgress& p, double seconds) {
    double rate = seconds > 0 ? static_cast<double>(p.bytesDone) / seconds : 0;
    std::string leftText = "--:--";
    if (std::optional<double> left = SecondsLeft(p, seconds)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d:%02d", static_cast<int>(*left) / 60,
                      static_cast<int>(*left) % 60);
        leftText = buf;
    }
    constexpr int kWidth = 24;
    int filled = p.filesTotal ? static_cast<int>(kWidth * p.filesDone / p.filesTotal) : kWidth;
    char line[200];
    std::snprintf(line, sizeof line, "\r[%-*s] %zu/%zu files  %s/%s MB  %.1f MB/s  %s left ",
                  kWidth, std::string(static_cast<std::size_t>(filled), '#').c_str(), p.filesDone,
                  p.filesTotal, Megabytes(p.bytesDone).c_str(), Megabytes(p.bytesTotal).c_str(),
                  rate / 1e6, leftText.c_str());
    err << line << std::flush;
}

}  // namespace

int ListCommand(DriveSource& drives, const std::optional<std::string>& root, bool json,
                std::ostream& out, std::ostream& err, bool all) {
    RootChoice choice = ChooseRoot(drives, root, err);
    if (choice.exit != kOk) return choice.exit;
    int exit = kOk;
    std::optional<std::vector<SongRow>> rows = Load(choice.root, all, err, exit);
    if (!rows) return exit;
    std::string line;
    for (const SongRow& row : *rows) {
        if (json) {
            line.clear();
            JsonLineWriter j(line);
            for (const SongColumn& c : kSongColumnTable) j.Field(c.name, row.*c.cell);
            j.Close();
            out << line << '\n';
        } else {
            // The track first, so that a sort of the lines keeps an album's order.
            out << row.Track;
            for (const SongColumn& c : kSongColumnTable) {
                if (c.cell != &SongRow::Track) out << '\t' << row.*c.cell;
            }
            out << '\n';
        }
    }
    if (!json) err << rows->size() << " Songs\n";
    return exit;
}

int ExportCommand(DriveSource& drives, const std::optional<std::string>& root,
                  const std::string& dest, bool organize, std::ostream& out, std::ostream& err,
                  bool all) {
    RootChoice choice = ChooseRoot(drives, root, err);
    if (choice.exit != kOk) return choice.exit;
    // Copies written into the iPod's music folders would show up as new songs.
    if (Status where = CheckExportFolder(dest, choice.root); !where) {
        err << "tavrin-cli: " << Describe(where.error()) << '\n';
        return kUsage;
    }
    std::error_code ec;
    std::filesystem::create_directories(PathFromUtf8(dest), ec);
    if (ec) {
        err << "tavrin-cli: Cannot make the export folder " << dest << ": " << ec.message() << '\n';
        return kSomeFailed;
    }
    int exit = kOk;
    std::optional<std::vector<SongRow>> rows = Load(choice.root, all, err, exit);
    if (!rows) return exit;
    if (rows->empty()) {
        out << "There are no songs to export.\n";
        return kOk;
    }

    std::vector<ExportItem> plan = PlanExport(*rows, dest, organize);
    std::stop_source stopper;
    interrupted = false;
    // Ctrl+C or a polite kill stops the copy under way and keeps the finished ones.
    auto previousInt = std::signal(SIGINT, OnInterrupt);
    auto previousTerm = std::signal(SIGTERM, OnInterrupt);
    const bool interactive = ErrorIsTerminal();
    const auto start = std::chrono::steady_clock::now();
    auto lastDraw = start - std::chrono::seconds(1);
    ExportResult result = RunExport(
        plan,
        [&](const ExportProgress& p) {
            if (interrupted) stopper.request_stop();
            if (!interactive) return;
            // A redraw a tenth of a second is smooth enough and spares the terminal.
            auto now = std::chrono::steady_clock::now();
            if (now - lastDraw < std::chrono::milliseconds(100) && p.filesDone != p.filesTotal)
                return;
            lastDraw = now;
            DrawProgress(err, p, std::chrono::duration<double>(now - start).count());
        },
        stopper.get_token());
    std::signal(SIGINT, previousInt);
    std::signal(SIGTERM, previousTerm);
    if (interactive) err << '\n';

    out << "Copied " << result.copied << " of " << plan.size() << " songs ("
        << Megabytes(result.bytes) << " MB) to " << dest << ".\n";
    if (result.renamed) {
        out << result.renamed << " were given a number because another song had the same name.\n";
    }
    if (result.cancelled) out << "Stopped before the end: the other songs were not copied.\n";
    if (!result.failed.empty()) {
        out << result.failed.size() << " failed:\n";
        for (const ExportFailure& f : result.failed)
            out << "  " << f.source << ": " << Describe(f.error) << '\n';
    }
    return result.failed.empty() && !result.cancelled ? kOk : kSomeFailed;
}

}  // namespace tavrin::cli
