/*
 * Parses the command line of tavrin-cli with CLI11 into one of five subcommands (info, list,
 * export, playlists, history), turns the parsed options into the arguments of the matching command
 * function and returns that function's exit status. Run declares the option variables (some, such
 * as root, all, filter and answerWithin, are bound by more than one subcommand), parses, then
 * tests which subcommand was parsed. main prepares the standard streams, converts the arguments,
 * runs, and turns any escaping exception into kUnexpected. When a thread is still stuck on a
 * device read, main flushes both streams and ends the process at once instead of returning.
 */
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "cli/console.h"
#include "cli/info_command.h"
#include "cli/library_commands.h"
#include "export/name_template.h"

namespace {

// args is taken by non-const reference because argv below is built from each string's non-const
// data(); the strings must stay alive and unchanged until parsing ends.
int Run(std::vector<std::string>& args) {
    CLI::App app{"tavrin-cli: rescue the music of an iPod from the command line"};
    app.set_version_flag("--version", "tavrin-cli " TAVRIN_VERSION,
                         "Show the program's version and end");
    // Exactly one subcommand is required, so none or two end as a ParseError and kUsage.
    app.require_subcommand(1);

    std::vector<std::string> infoPaths;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "Show the tag and stream facts of MP3 files");
    info->add_flag("--json", infoJson, "One JSON object per line");
    info->add_option("FILE", infoPaths, "Files to read")->required();

    // root is bound by list, export, playlists and history alike; as only one subcommand is
    // parsed, only that one's --root can fill it.
    std::optional<std::string> root;
    bool listJson = false, organize = false, all = false, verbose = false;
    std::string dest;
    CLI::App* list = app.add_subcommand("list", "List the songs of the iPod in list order");
    list->add_flag("--json", listJson, "One JSON object per line");
    list->add_option("--root", root, "A folder that holds iPod_Control, instead of searching");
    list->add_flag("--verbose", verbose, "Say on standard error how the files were read");
    list->add_flag("--all", all,
                   "Also the songs without ID3 titles (MP4 tags, the iPod's database)");
    // The window's filter box, for a script: the same songs for the same text.
    std::string filter;
    const char* filterHelp =
        "Only the songs whose title, artist, album or genre hold TEXT, ignoring case and accents";
    list->add_option("--filter", filter, filterHelp)->option_text("TEXT");
    bool fromDatabase = false;
    list->add_flag("--from-database", fromDatabase,
                   "The songs the iPod's database lists, named by it without reading their files "
                   "(in seconds on a big iPod); the files it does not list are read");
    // A dying disk can stall on one spot for ever: such songs are set aside,
    // and tried once more at the end.
    double answerWithin = std::chrono::duration<double>(tavrin::kAnswerWithin).count();
    const char* answerHelp =
        "Seconds a song may give nothing before it is set aside and tried again at the end";
    list->add_option("--answer-within", answerWithin, answerHelp)
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    // Bound to the same answerWithin and help as list, so both subcommands share one default and
    // one 0.1 to 3600 second range.
    CLI::App* exportCmd = app.add_subcommand("export", "Copy every song of the iPod to a folder");
    exportCmd->add_option("--answer-within", answerWithin, answerHelp)
        ->check(CLI::Range(0.1, 3600.0))
        ->capture_default_str();
    exportCmd->add_option("DEST", dest, "The folder to copy to")->required();
    exportCmd->add_flag("--organize", organize, "Put songs in Artist/Album folders");
    exportCmd->add_option("--root", root, "A folder that holds iPod_Control, instead of searching");
    exportCmd->add_flag("--all", all,
                        "Also the songs without ID3 titles (MP4 tags, the iPod's database)");
    // The same filter string as list's, and later copied into exportFlags.filter.
    exportCmd->add_option("--filter", filter, filterHelp)->option_text("TEXT");
    bool withPlaylists = false;
    std::optional<std::string> playlistsFolder;
    // The option is kept so that --playlists-folder can require it: that folder alone, without
    // --playlists, is a usage error.
    CLI::Option* playlistsFlag =
        exportCmd->add_flag("--playlists", withPlaylists,
                            "Then write the iPod's playlists as .m3u8 files naming the copies");
    exportCmd
        ->add_option("--playlists-folder", playlistsFolder,
                     "The folder for the playlists (default: DEST)")
        ->needs(playlistsFlag);

    // Checked against the three words here and mapped to ExistingPolicy only after parsing.
    std::string existing = "keep-both";
    exportCmd
        ->add_option("--existing", existing,
                     "For a file with a song's name that is not its copy: keep-both (the song "
                     "takes the next free \" (n)\" name), skip or replace")
        ->check(CLI::IsMember({"keep-both", "skip", "replace"}))
        ->capture_default_str();
    tavrin::cli::ExportFlags exportFlags;
    exportCmd->add_option("--name-template", exportFlags.nameTemplate,
                          "Name the copies by a template of %title %artist %albumartist %album "
                          "%track %disc %year %genre %composer, / between folders, {...} left "
                          "out when a token in it is empty; e.g. \"" +
                              std::string(tavrin::NameTemplate::kAlbumArtist) + "\"");
    exportCmd->add_flag("--copy-duplicates", exportFlags.copyDuplicates,
                        "Copy songs of identical content each, not once");
    exportCmd->add_flag("--json", exportFlags.json, "The summary as one JSON object");
    exportCmd->add_flag("--keep-stats", exportFlags.keepStats,
                        "Write the iPod's ratings and play counts into the copies' tags");
    // With neither flag the default of ExportFlags, Untitled, stays.
    bool fillAll = false, fillNone = false;
    auto* fillFlag = exportCmd->add_flag(
        "--fill-tags", fillAll,
        "Write the iPod's names into every copy whose file lacks some (by default only into "
        "copies of songs whose file carries no title)");
    // Giving both flags is rejected by the parser, which ends with kUsage.
    exportCmd->add_flag("--no-fill-tags", fillNone, "Write no names from the iPod's database")
        ->excludes(fillFlag);
    exportCmd->add_flag("--album-art", exportFlags.albumArt,
                        "A cover.jpg in each album folder (with --organize), and the iPod's "
                        "album art in copies that carry no picture");

    bool playlistsJson = false;
    CLI::App* playlistsCmd =
        app.add_subcommand("playlists", "List the playlists of the iPod's database");
    playlistsCmd->add_flag("--json", playlistsJson, "One JSON object per line, with the songs");
    playlistsCmd->add_option("--root", root,
                             "A folder that holds iPod_Control, instead of searching");

    std::string historyFormat, historyOutput;
    std::optional<std::string> historyFolder;
    bool historyOrganize = false, historyAll = false;
    CLI::App* historyCmd = app.add_subcommand(
        "history", "Write the iPod's listening history for another player or service");
    historyCmd
        ->add_option("--format", historyFormat,
                     "scrobbler (a .scrobbler.log of the plays since the last sync), "
                     "listenbrainz (the same plays as ListenBrainz listens) or itunes-xml (an "
                     "iTunes library XML of every song with its counts, ratings and playlists)")
        ->required();
    historyCmd->add_option("-o,--output", historyOutput, "The file to write (standard output)");
    historyCmd->add_option("--root", root,
                           "A folder that holds iPod_Control, instead of searching");
    historyCmd->add_option("--export-folder", historyFolder,
                           "itunes-xml: the songs' locations are their copies in this folder, "
                           "as export names them");
    historyCmd->add_flag("--organize", historyOrganize,
                         "With --export-folder: the copies lie in Artist/Album folders");
    std::string historyTemplate;
    historyCmd->add_option("--name-template", historyTemplate,
                           "With --export-folder: the copies were named by this template");
    historyCmd->add_flag("--all", historyAll,
                         "With --export-folder: the export also copied the songs without ID3 "
                         "titles");

    std::vector<char*> argv;
    // CLI11 takes the first element as the program's name, so args must begin with it as argv did.
    for (std::string& a : args) argv.push_back(a.data());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        // Help and version are printed by app.exit, which returns their status rather than kUsage.
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Any other parse error gives its message, a blank line and the full help on standard
        // error.
        std::cerr << e.what() << "\n\n" << app.help();
        return tavrin::cli::kUsage;
    }

    // duration_cast truncates toward zero: 2.5 seconds become 2500 ms.
    const auto answerWithinTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(answerWithin));
    // info reads only the named files, so it returns before a drive source is made.
    if (info->parsed()) return tavrin::cli::RunInfo(infoPaths, infoJson, std::cout, std::cerr);
    auto drives = tavrin::MakeSystemDriveSource();
    if (list->parsed())
        return tavrin::cli::ListCommand(*drives, root, listJson, std::cout, std::cerr, all, verbose,
                                        answerWithinTime, filter, fromDatabase);
    if (exportCmd->parsed()) {
        std::optional<std::string> playlists;
        // The playlists folder is set only with --playlists; without --playlists-folder it falls
        // back to DEST, while a nullopt means no playlists are written.
        if (withPlaylists) playlists = playlistsFolder.value_or(dest);
        // The parser's check lets only the three words through, so the last branch is keep-both.
        exportFlags.existing = existing == "skip"      ? tavrin::ExistingPolicy::Skip
                               : existing == "replace" ? tavrin::ExistingPolicy::Replace
                                                       : tavrin::ExistingPolicy::KeepBoth;
        exportFlags.answerWithin = answerWithinTime;
        // The two fill flags exclude each other, so at most one of these overrides holds.
        if (fillAll) exportFlags.fillTags = tavrin::SongExportSettings::FillTags::All;
        if (fillNone) exportFlags.fillTags = tavrin::SongExportSettings::FillTags::Off;
        // The shared filter is copied in after parsing, since the option was bound to the plain
        // string, not to the struct.
        exportFlags.filter = filter;
        return tavrin::cli::ExportCommand(*drives, root, dest, organize, std::cout, std::cerr, all,
                                          playlists, exportFlags);
    }
    if (historyCmd->parsed())
        return tavrin::cli::HistoryCommand(
            *drives, root, historyFormat, historyOutput, historyFolder, historyOrganize, historyAll,
            "Orlune Tavrin " TAVRIN_VERSION, std::cout, std::cerr, historyTemplate);
    if (playlistsCmd->parsed())
        return tavrin::cli::PlaylistsCommand(*drives, root, playlistsJson, std::cout, std::cerr);
    // Reached only if none of the subcommands above reports itself parsed.
    return tavrin::cli::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // Done before anything is written or any argument is read.
    tavrin::cli::PrepareStandardStreams();
    std::vector<std::string> args = tavrin::cli::Utf8Arguments(argc, argv);
    // Whatever goes wrong unforeseen is said as such, never taken for an exit
    // status with a meaning of its own (3 would say there is no iPod).
    try {
        const int status = Run(args);
        // A read that never answered leaves a thread behind; returning would run static
        // destructors and process shutdown with that thread still blocked.
        if (tavrin::ThreadsLeftBehind()) {
            // Everything is said and written; what is left is a read of a
            // device that never answered, which nothing here can end.
            std::cout.flush();
            std::cerr.flush();
            // _Exit skips destructors and does not flush C++ streams, hence the two flushes just
            // above; status is kept, so the result is not lost.
            std::_Exit(status);
        }
        return status;
    } catch (const std::exception& e) {
        // What was already written to standard output goes out before the error message on
        // standard error.
        std::cout.flush();
        std::cerr << "tavrin-cli: unexpected error: " << e.what() << '\n';
    } catch (...) {
        std::cout.flush();
        std::cerr << "tavrin-cli: unexpected error\n";
    }
    // Reached only through the two catch blocks, which distinguishes an unforeseen failure from
    // statuses such as kNoIpod.
    return tavrin::cli::kUnexpected;
}
