#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/result.h"
#include "export/export_plan.h"

namespace tavrin {

// Copies source to destination through a temporary file in the destination's
// folder that is renamed into place only when complete, so a failed or
// interrupted copy never leaves a partial file or harms the file it replaces.
// The source is only ever opened for reading. Gives the bytes copied.
Result<std::uint64_t> CopyFileAtomically(const std::string& source, const std::string& destination);

struct ExportProgress {
    std::size_t filesDone = 0;
    std::size_t filesTotal = 0;
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

struct ExportFailure {
    std::string source;
    std::string destination;
    Error error;
};

struct ExportResult {
    std::size_t copied = 0;
    std::size_t renamed = 0;  // copied under a numbered name
    std::vector<ExportFailure> failed;
    bool cancelled = false;
    std::uint64_t bytes = 0;
};

// Copies every item of the plan in order, creating folders as needed. A copy
// that fails is recorded and the export goes on. A stop request is honoured
// between files; a copy under way always finishes. progress runs after each file.
ExportResult RunExport(const std::vector<ExportItem>& plan,
                       const std::function<void(const ExportProgress&)>& progress = {},
                       std::stop_token stop = {});

}  // namespace tavrin
