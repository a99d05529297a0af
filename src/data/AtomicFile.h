// Whole-file replacement that never leaves a half-written file behind.
//
// The text goes to a fresh temporary file in the target's folder, is flushed to
// the disk and then renamed over the target in one step. Any failure removes
// the temporary file and leaves the previous target exactly as it was. Every
// writer of the program's text files goes through here.
#pragma once

#include <string>
#include <string_view>

namespace xbr {

// Writes `text` as the whole content of `path`. Returns false with the
// system's reason (for example "Permission denied") in *reason when the file
// could not be written; the previous file, if any, is then untouched and no
// temporary file is left. An existing target keeps its permission bits. A
// target that is a symbolic link is followed: the file it names is replaced and
// the link stays.
bool WriteFileAtomically(const std::string& path, std::string_view text,
                         std::string* reason = nullptr);

}  // namespace xbr
