#include "cli/library_commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <semaphore.h>

#include "base/json_line.h"
#include "base/text.h"
#include "base/time_left.h"
#include "base/utf8_path.h"
#include "cli/console.h"
#include "export/atomic_file.h"
#include "export/copier.h"
#include "export/export_plan.h"
#include "ipod/discovery.h"
#include "ipod/itunes_db.h"
#include "library/export_jobs.h"
#include "library/export_summary.h"
#include "library/history.h"
#include "library/ipod_root.h"
#include "library/load.h"
#include "library/load_progress.h"
#include "library/playlist_listing.h"
#include "library/song_filter.h"

namespace tavrin::cli {

namespace {

// The iPod root to use, or the exit status that ends the command.
struct ChosenRoot {
    std::string root;
    int exit = kOk;
};

ChosenRoot ChooseRoot(DriveSource& drives, const std::optional<std::string>& given,
                      std::ostream& err) {
    RootChoice choice = ChooseIpodRoot(drives, given);
    switch (choice.kind) {
        case RootChoice::Kind::Found:
            return {std::move(choice.root), kOk};
        case RootChoice::Kind::NotAnIpod:
            err << "tavrin-cli: " << *given << " holds no iPod_Control folder.\n";
            return {{}, kNoIpod};
        case RootChoice::Kind::NoneFound:
            err << "tavrin-cli: No iPod could be found on your system. Connect one, or name a "
                   "folder that holds iPod_Control with --root.\n";
            return {{}, kNoIpod};
        case RootChoice::Kind::SeveralFound:
            err << "tavrin-cli: Several iPods are connected:\n";
            for (const std::string& r : choice.candidates) err << "  " << r << '\n';
            err << "Choose one with --root.\n";
            return {{}, kUsage};
    }
    return {{}, kNoIpod};
}

std::atomic<bool> interrupted{false};

// Wakes the thread that turns an interrupt into a stop request. Posting a
// semaphore is one of the few things a signal handler may do (and on Windows
// the handler runs on a thread of its own).
sem_t& InterruptPosted() {
    static sem_t posted;
    static const bool made = sem_init(&posted, 0, 0) == 0;
    static_cast<void>(made);
    return posted;
}

extern "C" void OnInterrupt(int) {
    interrupted = true;
    sem_post(&InterruptPosted());
}

// While one lives, Ctrl+C, a polite kill or the terminal closing requests its
// stop; the handlers before it come back after it. A signal handler may only
// set a flag and post the semaphore, and a load can wait long on one file of a
// slow iPod, so a thread of its own waits for the post and requests the stop.
// A post left from an earlier interrupt or watch finds nothing to do and is
// waited past.
class StopOnInterrupt {
  public:
    StopOnInterrupt() {
        InterruptPosted();  // made before a handler can post it
        interrupted = false;
        previousInt_ = std::signal(SIGINT, OnInterrupt);
        previousTerm_ = std::signal(SIGTERM, OnInterrupt);
#ifdef SIGHUP
        previousHup_ = std::signal(SIGHUP, OnInterrupt);
#endif
        watch_ = std::thread([this] {
            for (;;) {
                while (sem_wait(&InterruptPosted()) != 0 && errno == EINTR) {
                }
                if (over_) return;
                if (interrupted) {
                    stop_.request_stop();
                    return;
                }
            }
        });
    }
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
    ~StopOnInterrupt() {
        over_ = true;
        sem_post(&InterruptPosted());
        watch_.join();
        std::signal(SIGINT, previousInt_);
        std::signal(SIGTERM, previousTerm_);
#ifdef SIGHUP
        std::signal(SIGHUP, previousHup_);
#endif
    }
    std::stop_token Token() const {
        return stop_.get_token();
    }

  private:
    using Handler = void (*)(int);
    Handler previousInt_, previousTerm_;
#ifdef SIGHUP
    Handler previousHup_;
#endif
    std::stop_source stop_;
    std::atomic<bool> over_{false};
    std::thread watch_;
};

// The songs read and the time left, redrawn in place on a terminal.
class TerminalProgress final : public LoadObserver {
  public:
    explicit TerminalProgress(std::ostream& err) : err_(err) {}
    void StageBegins(LoadStage stage, std::size_t) override {
        if (stage == LoadStage::Reading) start_ = std::chrono::steady_clock::now();
    }
    void FilesRead(std::size_t done, std::size_t total) override {
        const auto now = std::chrono::steady_clock::now();
        // A redraw a tenth of a second is smooth enough and spares the terminal.
        if (now - lastDraw_ < std::chrono::milliseconds(100) && done != total) return;
        lastDraw_ = now;
        err_ << "\rReading songs: " << done << " of " << total;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        if (std::optional<double> left = LoadSecondsLeft(done, total, seconds))
            err_ << ", " << MinutesAndSeconds(*left) << " left";
        err_ << "\033[K" << std::flush;
    }

  private:
    std::ostream& err_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_;
};

struct LoadFlags {
    bool verbose = false;  // say how the files were read
    std::chrono::milliseconds answerWithin = kAnswerWithin;
    bool fromDatabase = false;  // as LoadSettings'
};

// Loads the library of root; on failure or an interrupt says why and gives
// the exit status, and says which songs could not be read.
std::shared_ptr<LoadedLibrary> Load(const std::string& root, std::ostream& err, int& exit,
                                    const LoadFlags& flags) {
    const bool interactive = ErrorIsTerminal();
    TerminalProgress progress(err);
    std::shared_ptr<LoadedLibrary> library;
    {
        StopOnInterrupt interrupt;
        LoadSettings settings;
        settings.answerWithin = flags.answerWithin;
        settings.fromDatabase = flags.fromDatabase;
        library =
            LoadIpodLibrary(root, settings, interactive ? &progress : nullptr, interrupt.Token());
    }
    if (interactive) err << "\r\033[K" << std::flush;
    if (flags.verbose && library->engine) {
        err << "tavrin-cli: read " << library->filesRead << " of " << library->songFiles
            << " files with the " << ReadEngineName(*library->engine) << " engine.\n";
    }
    switch (library->status) {
        case LoadStatus::Loaded:
            // A song the iPod would not give is said, never left out unseen.
            if (const std::size_t n = library->unreadable.size()) {
                err << "tavrin-cli: " << n << (n == 1 ? " song" : " songs")
                    << " could not be read:\n";
                for (const Error& e : library->unreadable) err << "  " << Describe(e) << '\n';
                exit = kSomeFailed;
            }
            return library;
        case LoadStatus::NoMusicFolders:
            err << "tavrin-cli: No music folders could be found on the iPod at " << root << ".\n";
            exit = kOk;
            return library;
        case LoadStatus::Cancelled:
            err << "tavrin-cli: Stopped before the end: the iPod's songs were not all read.\n";
            exit = kSomeFailed;
            return nullptr;
        default:
            if (library->error) err << "tavrin-cli: " << Describe(*library->error) << '\n';
            exit = kSomeFailed;
            return nullptr;
    }
}

// The songs the command takes, those the filter finds among those the list
// shows; nobody loses music without knowing: says what the list leaves out.
// With all, songs that a damaged database left unnamed make the status 1.
std::vector<SongRow> ShownRows(LoadedLibrary& library, bool all, const std::string& filter,
                               std::ostream& err, int& exit) {
    ShownSongs shown = library.TakeShown(all);
    if (shown.leftOut > 0)
        err << "tavrin-cli: " << shown.leftOut
            << (shown.leftOut == 1 ? " song without an ID3 title was"
                                   : " songs without ID3 titles were")
            << " left out; --all includes them.\n";
    if (library.databaseError && library.unnamedForDatabase > 0) {
        const std::size_t n = library.unnamedForDatabase;
        err << "tavrin-cli: " << Describe(*library.databaseError) << "\ntavrin-cli: " << n
            << (n == 1 ? " song without an ID3 title was" : " songs without ID3 titles were")
            << " left unnamed and out of the list.\n";
        if (all) exit = kSomeFailed;
    }
    return SongFilter(filter).Keep(std::move(shown.rows));
}

std::string Megabytes(std::uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
    return buf;
}

// files, MB, MB/s and the time left, redrawn in place on a terminal.
void DrawProgress(std::ostream& err, const ExportProgress& p, double seconds) {
    double rate = seconds > 0 ? static_cast<double>(p.bytesDone) / seconds : 0;
    std::optional<double> left = SecondsLeft(p, seconds);
    const std::string leftText = left ? MinutesAndSeconds(*left) : "--:--";
    constexpr int kWidth = 24;
    int filled = p.filesTotal ? static_cast<int>(kWidth * p.filesDone / p.filesTotal) : kWidth;
    char line[200];
    std::snprintf(line, sizeof line, "\r[%-*s] %zu/%zu files  %s/%s MB  %.1f MB/s  %s left ",
                  kWidth, std::string(static_cast<std::size_t>(filled), '#').c_str(), p.filesDone,
                  p.filesTotal, Megabytes(p.bytesDone).c_str(), Megabytes(p.bytesTotal).c_str(),
                  rate / 1e6, leftText.c_str());
    err << line << std::flush;
}

// Says what writing the playlists did; the status it gives.
int SayPlaylists(const PlaylistExport& done, const std::string& folder, bool all, bool filtered,
                 std::ostream& out, std::ostream& err) {
    if (done.databaseError) {
        err << "tavrin-cli: " << Describe(*done.databaseError)
            << "\ntavrin-cli: No playlists were written.\n";
        return kSomeFailed;
    }
    const std::string hint = std::string(filtered ? " or the filter did not find them" : "") +
                             (all ? "" : " (--all includes the songs without ID3 titles)");
    for (const std::string& line : PlaylistSummaryLines(done, folder, hint)) out << line << '\n';
    for (const PlaylistFailure& f : done.failed)
        out << "  " << f.file << ": " << Describe(f.error) << '\n';
    return done.failed.empty() && !done.stopped ? kOk : kSomeFailed;
}

std::int64_t Count(std::uint64_t n) {
    return static_cast<std::int64_t>(n);
}

// "2004-11-09T11:33:20Z".
std::string UtcTime(std::int64_t unixTime) {
    const auto t = static_cast<std::time_t>(unixTime);
    std::tm utc{};
#ifdef _WIN32
    if (::gmtime_s(&utc, &t) != 0) return {};
#else
    if (!::gmtime_r(&t, &utc)) return {};
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// What else is known of a song: its file's kind, and what the iPod's database
// knew of it; each field absent where unknown.
void AddKnownFacts(JsonLineWriter& j, const SongRow& row) {
    if (row.Missing) j.Field("Missing", true);
    if (row.Kind != SongKind::Unknown) j.Field("Kind", SongKindName(row.Kind));
    const IpodStats& s = row.Stats;
    if (!s.Known) return;
    j.Field("Rating", s.Rating);
    j.Field("Plays", Count(s.Plays));
    j.Field("Skips", Count(s.Skips));
    if (s.LastPlayed != 0) j.Field("LastPlayed", UtcTime(s.LastPlayed));
    if (s.DateAdded != 0) j.Field("DateAdded", UtcTime(s.DateAdded));
    if (s.MediaKind != 0) j.Field("MediaKind", MediaClassName(MediaClassOf(s)));
    j.Field("Compilation", s.Compilation);
}

// The export's summary as one JSON object.
std::string SummaryJson(const std::string& dest, std::size_t songs, const ExportResult& result,
                        const std::vector<Error>& unreadable) {
    std::string line;
    JsonLineWriter j(line);
    j.Field("Destination", dest);
    j.Field("Songs", Count(songs));
    j.Field("Copied", Count(result.copied));
    j.Field("AlreadyThere", Count(result.alreadyThere));
    j.Field("DuplicatesSkipped", Count(result.duplicates));
    j.Field("KeptBoth", Count(result.keptBoth));
    j.Field("Skipped", Count(result.skipped));
    j.Field("Replaced", Count(result.replaced));
    j.Field("Renamed", Count(result.renamed));
    j.Field("Bytes", Count(result.bytes));
    j.Field("StatsWritten", Count(result.statsWritten));
    j.Field("NamesFilled", Count(result.namesFilled));
    j.Field("CoversEmbedded", Count(result.coversEmbedded));
    j.Field("AlbumCovers", Count(result.albumCovers));
    j.Field("Protected", Count(result.protectedCopied));
    j.Field("Updated", Count(result.updated));
    // Two different endings: the user's stop, and the iPod's.
    j.Field("Cancelled", result.cancelled);
    if (result.stoppedBy) j.Field("StoppedByDevice", Describe(*result.stoppedBy));
    JsonLineWriter::Array unread = j.ObjectArray("Unreadable");
    for (const Error& e : unreadable) {
        JsonLineWriter one = unread.Object();
        one.Field("Song", e.subject);
        one.Field("Reason", Describe(e));
        one.Close();
    }
    unread.Close();
    JsonLineWriter::Array failed = j.ObjectArray("Failed");
    for (const ExportFailure& f : result.failed) {
        JsonLineWriter one = failed.Object();
        one.Field("Song", f.source);
        one.Field("Destination", f.destination);
        one.Field("Reason", Describe(f.error));
        one.Close();
    }
    failed.Close();
    j.Close();
    return line;
}

// The template --name-template gives, null for none; false, said on err,
// for one that cannot be used.
bool NamesOf(const std::string& text, std::shared_ptr<const NameTemplate>& names,
             std::ostream& err) {
    if (text.empty()) return true;
    Result<NameTemplate> parsed = NameTemplate::Parse(text);
    if (!parsed) {
        err << "tavrin-cli: " << Describe(parsed.error()) << '\n';
        return false;
    }
    names = std::make_shared<const NameTemplate>(std::move(*parsed));
    return true;
}

}  // namespace

int ListCommand(DriveSource& drives, const std::optional<std::string>& root, bool json,
                std::ostream& out, std::ostream& err, bool all, bool verbose,
                std::chrono::milliseconds answerWithin, const std::string& filter,
                bool fromDatabase) {
    ChosenRoot choice = ChooseRoot(drives, root, err);
    if (choice.exit != kOk) return choice.exit;
    int exit = kOk;
    std::shared_ptr<LoadedLibrary> library =
        Load(choice.root, err, exit, LoadFlags{verbose, answerWithin, fromDatabase});
    if (!library) return exit;
    // The database's songs are the list: its names are all they have.
    const std::vector<SongRow> rows = ShownRows(*library, all || fromDatabase, filter, err, exit);
    if (const auto missing =
            std::count_if(rows.begin(), rows.end(), [](const SongRow& r) { return r.Missing; }))
        err << "tavrin-cli: " << missing
            << (missing == 1 ? " song the database lists has" : " songs the database lists have")
            << " no file on the iPod.\n";
    std::string line;
    for (const SongRow& row : rows) {
        if (json) {
            line.clear();
            JsonLineWriter j(line);
            for (const SongColumn& c : kSongColumnTable) j.Field(c.name, row.*c.cell);
            AddKnownFacts(j, row);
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
    if (!json) err << rows.size() << " Songs\n";
    return exit;
}

int ExportCommand(DriveSource& drives, const std::optional<std::string>& root,
                  const std::string& dest, bool organize, std::ostream& stdOut, std::ostream& err,
                  bool all, const std::optional<std::string>& playlists, const ExportFlags& flags) {
    // With --json, standard output holds the one summary object.
    std::ostream& out = flags.json ? err : stdOut;
    std::shared_ptr<const NameTemplate> names;
    if (!NamesOf(flags.nameTemplate, names, err)) return kUsage;
    ChosenRoot choice = ChooseRoot(drives, root, err);
    if (choice.exit != kOk) return choice.exit;
    // Copies written into the iPod's music folders would show up as new songs;
    // and nothing at all is written on the iPod.
    std::vector<std::string> folders{dest};
    if (playlists) folders.push_back(*playlists);
    if (Status where = CheckExportFolders(folders, choice.root); !where) {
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
    std::shared_ptr<LoadedLibrary> library =
        Load(choice.root, err, exit, LoadFlags{false, flags.answerWithin});
    if (!library) return exit;
    std::vector<SongRow> rows = ShownRows(*library, all, flags.filter, err, exit);
    const bool filtered = !SongFilter(flags.filter).FindsEverySong();
    if (rows.empty()) out << "There are no songs to export.\n";

    // Ctrl+C, a polite kill or the terminal closing stops the copy under way and
    // keeps the finished ones, even while a read of the iPod hangs; during the
    // playlists it ends them before the next, and the summary is still said.
    StopOnInterrupt interrupt;
    const bool interactive = ErrorIsTerminal();
    const auto start = std::chrono::steady_clock::now();
    auto lastDraw = start - std::chrono::seconds(1);
    SongExportSettings settings;
    settings.organize = organize;
    settings.names = names;
    settings.copyDuplicatesOnce = !flags.copyDuplicates;
    settings.existing = flags.existing;
    settings.keepStats = flags.keepStats;
    settings.albumArt = flags.albumArt;
    settings.fillTags = flags.fillTags;
    settings.answerWithin = flags.answerWithin;
    settings.unreadable = library->unreadable.size();
    // The load read the database already: this waits for nothing.
    if (settings.fillTags != SongExportSettings::FillTags::Off)
        settings.database = &library->Database();
    if (flags.albumArt) settings.artwork = library->Artwork();
    if (playlists) {
        settings.playlists = true;
        settings.playlistsFolder = *playlists;
        settings.database = &library->Database();
        settings.root = library->root;
    }
    settings.progress = [&](const ExportProgress& p) {
        if (!interactive) return;
        // A redraw a tenth of a second is smooth enough and spares the terminal.
        auto now = std::chrono::steady_clock::now();
        if (now - lastDraw < std::chrono::milliseconds(100) && p.filesDone != p.filesTotal) return;
        lastDraw = now;
        DrawProgress(err, p, std::chrono::duration<double>(now - start).count());
    };
    const SongExport exported = ExportSongs(std::move(rows), dest, settings, interrupt.Token());
    if (interactive && !exported.plan.empty()) err << '\n';
    const std::vector<ExportItem>& plan = exported.plan;
    const ExportResult& result = exported.result;

    if (!plan.empty()) {
        out << "Copied " << result.copied << " of " << plan.size() << " songs ("
            << Megabytes(result.bytes) << " MB) to " << dest << ".\n";
        for (const std::string& line : ExportSummaryCounts(exported, settings)) out << line << '\n';
    }
    if (flags.json) stdOut << SummaryJson(dest, plan.size(), result, library->unreadable) << '\n';
    if (result.stoppedBy) out << Describe(*result.stoppedBy) << '\n';
    if (result.cancelled) out << "Stopped before the end: the other songs were not copied.\n";
    if (!result.failed.empty()) {
        out << result.failed.size() << " failed:\n";
        for (const ExportFailure& f : result.failed)
            out << "  " << f.source << ": " << Describe(f.error) << '\n';
    }
    int status =
        result.failed.empty() && !result.cancelled && !result.stoppedBy ? exit : kSomeFailed;
    if (playlists) {
        // Playlists of half an export would name songs that were never copied.
        if (!exported.playlists)
            out << "The playlists were not written.\n";
        else if (SayPlaylists(*exported.playlists, *playlists, all, filtered, out, err) != kOk)
            status = kSomeFailed;
    }
    return status;
}

int PlaylistsCommand(DriveSource& drives, const std::optional<std::string>& root, bool json,
                     std::ostream& out, std::ostream& err) {
    ChosenRoot choice = ChooseRoot(drives, root, err);
    if (choice.exit != kOk) return choice.exit;
    // Read as a load reads it: Ctrl+C ends a read that hangs.
    LoadedLibrary library;
    library.root = choice.root;
    const Result<ITunesDb>* db = nullptr;
    {
        StopOnInterrupt interrupt;
        db = library.Database(interrupt.Token());
    }
    if (!db) {
        err << "tavrin-cli: Stopped before the iPod's database was read.\n";
        return kSomeFailed;
    }
    if (!*db) {
        err << "tavrin-cli: " << Describe(db->error()) << '\n';
        return kSomeFailed;
    }
    const std::vector<ListedPlaylist> lists = ListPlaylists(**db, choice.root);
    std::string line;
    for (const ListedPlaylist& list : lists) {
        if (!json) {
            out << OnOneLine(list.name) << '\t' << list.songs.size()
                << (list.songs.size() == 1 ? " song\n" : " songs\n");
            continue;
        }
        line.clear();
        JsonLineWriter j(line);
        j.Field("Name", list.name);
        JsonLineWriter::Array array = j.ObjectArray("Songs");
        for (const ListedSong& listed : list.songs) {
            JsonLineWriter song = array.Object();
            song.Field("Title", listed.title);
            song.Field("Artist", listed.artist);
            song.Field("Path", listed.path);
            song.Close();
        }
        array.Close();
        j.Close();
        out << line << '\n';
    }
    const std::size_t count = lists.size();
    if (!json) err << count << (count == 1 ? " Playlist\n" : " Playlists\n");
    return kOk;
}

int HistoryCommand(DriveSource& drives, const std::optional<std::string>& root,
                   const std::string& formatName, const std::string& output,
                   const std::optional<std::string>& exportFolder, bool organize, bool all,
                   const std::string& client, std::ostream& out, std::ostream& err,
                   const std::string& nameTemplate) {
    const std::optional<HistoryFormat> format = HistoryFormatNamed(formatName);
    if (!format) {
        err << "tavrin-cli: --format must be scrobbler, listenbrainz or itunes-xml, not "
            << formatName << ".\n";
        return kUsage;
    }
    std::shared_ptr<const NameTemplate> names;
    if (!NamesOf(nameTemplate, names, err)) return kUsage;
    ChosenRoot choice = ChooseRoot(drives, root, err);
    if (choice.exit != kOk) return choice.exit;
    HistoryRequest request;
    request.format = *format;
    request.client = client;
    std::shared_ptr<LoadedLibrary> library;
    int exit = kOk;
    if (exportFolder && *format == HistoryFormat::ItunesXml) {
        // The copies are named by their songs' tags: the whole load.
        library = Load(choice.root, err, exit, {});
        if (!library) return exit;
        request.exportFolder = exportFolder;
        request.organize = organize;
        request.names = names;
        request.rows = ShownRows(*library, all, {}, err, exit);
    } else {
        library = std::make_shared<LoadedLibrary>();
        library->root = choice.root;
    }
    std::optional<Result<HistoryFile>> made;
    {
        StopOnInterrupt interrupt;
        made = MakeHistory(*library, request, interrupt.Token());
    }
    if (!made) {
        err << "tavrin-cli: Stopped before the iPod's database was read.\n";
        return kSomeFailed;
    }
    if (!*made) {
        err << "tavrin-cli: " << Describe(made->error())
            << "\ntavrin-cli: Without the iPod's database there is no listening history to "
               "write.\n";
        return kSomeFailed;
    }
    const HistoryFile& file = **made;
    if (output.empty()) {
        out << file.text << std::flush;
    } else if (Status written = WriteFileAtomically(output, file.text); !written) {
        err << "tavrin-cli: " << Describe(written.error()) << '\n';
        return kSomeFailed;
    }
    const std::string where = output.empty() ? std::string("standard output") : output;
    if (*format == HistoryFormat::ItunesXml)
        err << file.songs << (file.songs == 1 ? " song" : " songs") << " written to " << where
            << ".\n";
    else
        err << file.plays << (file.plays == 1 ? " play" : " plays") << " of " << file.songs
            << (file.songs == 1 ? " song" : " songs") << " written to " << where << ".\n";
    return exit;
}

}  // namespace tavrin::cli
