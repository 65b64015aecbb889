#pragma once

#include <chrono>
#include <stop_token>
#include <vector>

#include "base/background_job.h"
#include "export/export_plan.h"

namespace tavrin {

// Measures each song of the plan that has no size yet (ExportItem::size), on
// one watched call: a song left unmeasured when stop is requested or the songs
// give nothing for answerWithin keeps none, and its copy meets what the disk
// does. Songs that are not plain files keep none either.
void MeasureSongs(std::vector<ExportItem>& plan, std::stop_token stop = {},
                  std::chrono::milliseconds answerWithin = kAnswerWithin);

// Marks each song to be copied whose bytes are those of an earlier one as a
// Duplicate of that one, so that identical songs are copied once. Only songs
// that share a size are read, and those are told apart by a 128-bit xxHash.
// Songs that cannot be read are left to the copy, which reports them, and so
// are songs left unread when stop is requested or the songs give nothing for
// answerWithin (the reads are not waited for). Sizes measured before
// (ExportItem::size) are taken as they are.
void MarkDuplicates(std::vector<ExportItem>& plan, std::stop_token stop = {},
                    std::chrono::milliseconds answerWithin = kAnswerWithin);

// Gives each Duplicate its original's destination (after ResolveExisting moved
// it), which is where its copy is.
void PointDuplicatesAtOriginals(std::vector<ExportItem>& plan);

}  // namespace tavrin
