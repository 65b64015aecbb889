#pragma once

#include <vector>

#include "export/export_plan.h"

namespace tavrin {

// Marks each song to be copied whose bytes are those of an earlier one as a
// Duplicate of that one, so that identical songs are copied once. Only songs
// that share a size are read, and those are told apart by a 128-bit xxHash.
// Songs that cannot be read are left to the copy, which reports them. Sizes
// measured before (ExportItem::size) are taken as they are.
void MarkDuplicates(std::vector<ExportItem>& plan);

// Gives each Duplicate its original's destination (after ResolveExisting moved
// it), which is where its copy is.
void PointDuplicatesAtOriginals(std::vector<ExportItem>& plan);

}  // namespace tavrin
