// Reading a whole text file with a size bound: the readers of small side files
// (imports, overlays, selections) take a file in at once, but never one larger
// than they can be meant for.
#pragma once

#include <cstddef>
#include <string>

namespace xbr {

// Reads the file into `text`. False with the system's reason when it is a
// folder or cannot be opened or read, or when it is larger than maxBytes
// (`*tooLarge` is then set); `text` is empty on failure.
bool ReadTextFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& reason,
                  bool* tooLarge = nullptr);

}  // namespace xbr
