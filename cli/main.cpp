#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "info_command.h"

int main(int argc, char** argv) {
    CLI::App app{"tavrin-cli: read the music of an iPod from the command line"};
    app.require_subcommand(1);

    std::vector<std::string> infoPaths;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "Show the tag and stream facts of MP3 files");
    info->add_flag("--json", infoJson, "One JSON object per line");
    info->add_option("FILE", infoPaths, "Files to read")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << e.what() << "\n\n" << app.help();
        return 2;
    }

    if (info->parsed()) return tavrin::cli::RunInfo(infoPaths, infoJson, std::cout, std::cerr);
    return 2;
}
