/*
 * Reads a whole file into a string in 64 KiB chunks. The size bound is checked before each chunk
 * is appended, so the text never grows past maxBytes. Every failure clears the text and sets a
 * reason.
 */
#include "data/TextFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace xbr {

bool ReadTextFile(const std::string& path, std::size_t maxBytes, std::string& text, std::string& reason,
                  bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  text.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    reason = std::strerror(EISDIR);
    return false;
  }
  errno = 0;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    const int err = errno;
    reason = err != 0 ? std::strerror(err) : "the file cannot be opened";
    return false;
  }
  try {
    std::vector<char> chunk(std::size_t{1} << 16);
    // A short last chunk sets eof and fail, but its gcount bytes are still appended before the
    // loop ends; bad() afterwards tells a read error apart from the normal end.
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const std::size_t got = static_cast<std::size_t>(in.gcount());
      if (text.size() + got > maxBytes) {
        if (tooLarge) *tooLarge = true;
        text.clear();
        reason = "the file is larger than " + std::to_string(maxBytes >> 20) + " MiB";
        return false;
      }
      text.append(chunk.data(), got);
    }
    if (in.bad()) {
      text.clear();
      reason = "read error";
      return false;
    }
  } catch (...) {
    text.clear();
    reason = "read error";
    return false;
  }
  return true;
}

}  // namespace xbr
