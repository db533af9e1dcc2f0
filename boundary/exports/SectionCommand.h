// The section command behind ZDX_Plenarix.
#pragma once

namespace plenarix {

// A new section from the current command's words, or null after a warning (bad words, or no
// storage for the section). The caller owns the section.
void* runSectionCommand();

}  // namespace plenarix
