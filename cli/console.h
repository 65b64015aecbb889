#pragma once

#include <string>
#include <vector>

namespace tavrin::cli {

// The program's arguments as UTF-8. Windows hands main() its arguments in the
// ANSI code page, where "Björk" is not UTF-8 and a name outside the code page
// is lost; the wide command line has them whole.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Standard output and error carry the same bytes on every system: no "\r\n"
// for "\n", and UTF-8 shown as such by a Windows console.
void PrepareStandardStreams();

// Whether standard error is a terminal (on Windows a console), where a progress
// line that redraws itself belongs.
bool ErrorIsTerminal();

}  // namespace tavrin::cli
