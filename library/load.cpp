#include "library/load.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/utf8_path.h"
#include "ipod/discovery.h"
#include "ipod/errors.h"
#include "library/live_list.h"

namespace tavrin {

namespace {

// Whether the iPod has a database with anything in it, in either of its
// forms: an empty iTunesDB (beside a compressed one, or a bare iPod's) holds
// no names to lose.
bool HoldsIpodDatabase(const std::string& root) {
    for (const char* name : {"iTunesDB", "iTunesCDB"}) {
        std::optional<std::string> path = FindPath(root, {"iPod_Control", "iTunes", name});
        std::error_code ec;
        if (path && std::filesystem::file_size(PathFromUtf8(*path), ec) > 0 && !ec) return true;
    }
    return false;
}

// Why a read of the iPod was given up on.
std::string GaveNothingFor(std::chrono::milliseconds answerWithin) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(answerWithin);
    return "it gave nothing for " + std::to_string(seconds.count()) + " seconds";
}

}  // namespace

void LoadedLibrary::StartDatabase() const {
    std::lock_guard lock(databaseMutex_);
    if (databaseCall_ || database_) return;
    databaseCall_ = std::make_shared<WatchedCall<Result<ITunesDb>>>(
        [root = root](std::stop_token, CallPulse&) { return ReadIpodDatabase(root); });
}

const Result<ITunesDb>* LoadedLibrary::Database(std::stop_token stop) const {
    StartDatabase();
    std::shared_ptr<WatchedCall<Result<ITunesDb>>> call;
    {
        std::lock_guard lock(databaseMutex_);
        if (database_) return &*database_;
        call = databaseCall_;
    }
    const CallEnd end = call->Wait(stop, answerWithin);
    if (end == CallEnd::Stopped) return nullptr;
    std::lock_guard lock(databaseMutex_);
    if (!database_) {
        if (end == CallEnd::Done) {
            database_.emplace(std::move(call->Value()));
        } else {
            call->LeaveBehind();
            database_.emplace(
                Error{IpodError::DatabaseUnreadable, {}, GaveNothingFor(answerWithin)});
        }
        databaseCall_.reset();
    }
    return &*database_;
}

const Result<ITunesDb>* LoadedLibrary::DatabaseIfRead() const {
    std::lock_guard lock(databaseMutex_);
    if (!database_ && databaseCall_ && databaseCall_->Done()) {
        database_.emplace(std::move(databaseCall_->Value()));
        databaseCall_.reset();
    }
    return database_ ? &*database_ : nullptr;
}

std::shared_ptr<const IpodArtwork> LoadedLibrary::Artwork() const {
    std::call_once(artworkMade_, [this] { artwork_ = std::make_shared<IpodArtwork>(root); });
    return artwork_;
}

std::shared_ptr<LoadedLibrary> LoadIpodLibrary(const std::string& root,
                                               const LoadSettings& settings, LoadObserver* observer,
                                               std::stop_token stop) {
    auto library = std::make_shared<LoadedLibrary>();
    library->root = root;
    auto begin = [&](LoadStage stage) {
        if (observer) observer->StageBegins(stage, library->songFiles);
    };
    auto ended = [&](LoadStatus status, std::optional<Error> error) {
        library->status = status;
        library->error = std::move(error);
        return library;
    };

    begin(LoadStage::Gathering);
    if (stop.stop_requested()) return ended(LoadStatus::Cancelled, std::nullopt);
    // Listing a dying iPod's folders can hang like any read of it: the load
    // waits for the listing only while it answers, and Cancel and Ctrl+C end
    // the wait at once.
    struct Found {
        MusicFolders music;
        GatheredPaths gathered;
    };
    WatchedCall<Found> listing(
        [root, fault = settings.reading.readFault](std::stop_token left, CallPulse& pulse) {
            Found found;
            found.music = FindMusicFolders(root);
            pulse.Beat();
            found.gathered = GatherLibrary(found.music, left, &pulse, &fault);
            return found;
        });
    switch (listing.Wait(stop, settings.answerWithin)) {
        case CallEnd::Stopped:
            return ended(LoadStatus::Cancelled, std::nullopt);
        case CallEnd::GaveUp:
            return ended(LoadStatus::Failed,
                         Error{IpodError::MusicFolderUnreadable,
                               Utf8FromPath(RootPath(root) / "iPod_Control" / "Music"),
                               GaveNothingFor(settings.answerWithin)});
        case CallEnd::Done:
            break;
    }
    library->music = std::move(listing.Value().music);
    GatheredPaths gathered = std::move(listing.Value().gathered);
    if (gathered.status != LoadStatus::Loaded) return ended(gathered.status, gathered.error);
    library->songFiles = gathered.paths.size();

    // The database (ratings, plays, the names tags lack) is read while the
    // tags are, on a thread of its own where one can start: a 20,000-song
    // iPod's takes a tenth of the load's time on its own. Nobody waits for
    // that thread: a stopped load ends at once, and the naming below waits
    // for the database itself.
    library->answerWithin = settings.answerWithin;
    const bool holdsDatabase = HoldsIpodDatabase(root);
    if (holdsDatabase) library->StartDatabase();
    if (settings.live && holdsDatabase) {
        settings.live->Gathered(library, gathered.paths);
        if (settings.databaseFirst && !library->Database(stop))
            return ended(LoadStatus::Cancelled, std::nullopt);
    }

    // From the database, its songs need no read: only the files it does not list.
    SongReads listed;
    if (settings.fromDatabase && holdsDatabase) {
        const Result<ITunesDb>* read = library->Database(stop);
        if (!read) return ended(LoadStatus::Cancelled, std::nullopt);
        if (const Result<ITunesDb>& db = *read)
            listed = RowsFromDatabase(*db, root, gathered.paths);
    }

    begin(LoadStage::Reading);
    if (stop.stop_requested()) return ended(LoadStatus::Cancelled, std::nullopt);
    ReadOptions options;
    options.engine = settings.engine;
    options.settings = settings.reading;
    options.answerWithin = settings.answerWithin;
    if (observer)
        options.progress = [observer](std::size_t done, std::size_t total) {
            observer->FilesRead(done, total);
        };
    if (settings.live && holdsDatabase)
        options.songRead = [live = settings.live](const SongRow& row, TitleSource source) {
            live->Read(row, source);
        };
    SongReads reads = ReadSongRows(std::move(gathered.paths), options, stop);
    library->engine = reads.engine;
    library->filesRead = reads.filesRead;
    if (reads.status != LoadStatus::Loaded) return ended(reads.status, reads.error);
    library->unreadable = std::move(reads.unreadable);

    // Songs without an ID3v2 title are named, where the iPod's database can,
    // before either list is chosen, so that the one not shown can at least be
    // counted.
    begin(LoadStage::Naming);
    // The database is read whenever there is one: it also holds the ratings,
    // plays and dates that the list shows beside every song.
    const bool needsNames = NeedsDatabaseNames(reads);
    if (needsNames || holdsDatabase) {
        const Result<ITunesDb>* read = library->Database(stop);
        if (!read) return ended(LoadStatus::Cancelled, std::nullopt);
        if (const Result<ITunesDb>& db = *read) {
            NameFromDatabase(*db, reads);
        } else if (needsNames && holdsDatabase) {
            // Nobody should lose songs without knowing: an iPod without a
            // database names nothing, but one whose database is damaged or
            // unreadable leaves songs out that it would have named.
            library->databaseError = db.error();
            library->unnamedForDatabase = static_cast<std::size_t>(
                std::count(reads.sources.begin(), reads.sources.end(), TitleSource::None));
        }
    }
    if (stop.stop_requested()) return ended(LoadStatus::Cancelled, std::nullopt);

    begin(LoadStage::Ordering);
    reads.rows.insert(reads.rows.end(), std::make_move_iterator(listed.rows.begin()),
                      std::make_move_iterator(listed.rows.end()));
    reads.sources.insert(reads.sources.end(), listed.sources.begin(), listed.sources.end());
    DropUnnamedAndOrder(reads);
    library->rows = std::move(reads.rows);
    library->sources = std::move(reads.sources);
    if (stop.stop_requested()) return ended(LoadStatus::Cancelled, std::nullopt);
    return library;
}

}  // namespace tavrin
