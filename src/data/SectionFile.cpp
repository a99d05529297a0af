// Section file text and its reading back.
#include "data/SectionFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "data/AtomicFile.h"
#include "base/Supermath2d.h"

namespace xbr {

namespace {

namespace fs = std::filesystem;

// A section file has two short lines; anything longer than this is not one.
constexpr std::size_t kMaxSectionLine = 64 * 1024;

// Reads one line without its line end ("\n" or "\r\n"). False at the end of
// the file or when the line is longer than kMaxSectionLine.
bool ReadLine(std::istream& in, std::string& line) {
  // Reads straight from the stream buffer one character at a time, so the length cap is checked
  // before each character is stored.
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr) return false;
  using traits = std::char_traits<char>;
  traits::int_type c = buf->sbumpc();
  // False only when nothing at all is left; an empty line, or a last line without "\n", still
  // reads as true.
  if (traits::eq_int_type(c, traits::eof())) return false;
  while (!traits::eq_int_type(c, traits::eof()) && traits::to_char_type(c) != '\n') {
    // The check comes before the push, so a line of exactly kMaxSectionLine characters passes and
    // one character more refuses it.
    if (line.size() >= kMaxSectionLine) return false;
    line.push_back(traits::to_char_type(c));
    c = buf->sbumpc();
  }
  // Only one trailing "\r" is dropped: "a.bmp\r" becomes "a.bmp".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  // Anything that exists and is not a directory counts. The error-code overloads make a failing
  // check read as false instead of throwing.
  return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

// The part of a path after its last "/" or "\".
std::string FileNamePart(const std::string& path) {
  // Both separators are searched, so "d/e\\a.bmp" gives "a.bmp"; a path ending in a separator
  // gives an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

SectionSavePaths SectionFilePaths(const std::string& chosenPath, bool modelSectionShown) {
  fs::path section(chosenPath);
  // The picture path is built from the section path, so both share one stem: a chosen "out.txt" or
  // "out" gives "out.sec" with "out.bmp" (or "out.emf") beside it.
  section.replace_extension(".sec");
  fs::path picture = section;
  picture.replace_extension(modelSectionShown ? ".bmp" : ".emf");
  return {section.string(), picture.string()};
}

std::string SectionFileText(const std::string& pictureFileName, const SectionExtent& extent) {
  return pictureFileName + "\n" + FormatDefaultReal(extent.xMin) + ' ' +
         FormatDefaultReal(extent.zMin) + ' ' + FormatDefaultReal(extent.xMax) + ' ' +
         FormatDefaultReal(extent.zMax) + "\n";
}

bool WriteSectionFile(const SectionSavePaths& paths, const SectionExtent& extent,
                      std::string* reason) {
  // Only the picture's file name goes into the text, not its folder, so the two files can be moved
  // together; ReadSectionFile falls back to looking beside the section file.
  const std::string name = fs::path(paths.picturePath).filename().string();
  return WriteFileAtomically(paths.sectionPath, SectionFileText(name, extent), reason);
}

std::optional<SectionFileRecord> ReadSectionFile(const std::string& path, std::string* reason) {
  const auto fail = [&](const std::string& why) -> std::optional<SectionFileRecord> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  const fs::path sectionPath(path);
  // A missing path or a directory is reported with the system's ENOENT text, without trying to
  // open it.
  if (!IsFile(sectionPath)) return fail(std::strerror(ENOENT));
  // errno is reset so that a value left over from an earlier call is not reported when opening
  // fails without setting it.
  errno = 0;
  std::ifstream in(sectionPath, std::ios::in | std::ios::binary);
  if (!in.is_open()) return fail(errno != 0 ? std::strerror(errno) : "the file cannot be opened");

  std::string first;
  std::string second;
  if (!ReadLine(in, first)) return fail("the section file has no readable picture line");
  const bool haveSecond = ReadLine(in, second);

  const fs::path folder = sectionPath.parent_path();
  std::optional<fs::path> picture;
  if (!first.empty()) {
    fs::path named(first);
    if (named.is_relative()) named = folder / named;
    if (IsFile(named)) picture = named;
  }
  if (!picture) {
    const std::string name = FileNamePart(first);
    if (!name.empty() && IsFile(folder / name)) picture = folder / name;
  }
  if (!picture) return fail("the picture \"" + first + "\" was not found");

  const arofdoubleM numbers = haveSecond ? ParseReals(second) : arofdoubleM();
  // Exactly four numbers: three or five both refuse the file.
  if (numbers.size() != 4)
    return fail("line 2 holds " + std::to_string(numbers.size()) + " numbers (4 expected)");

  SectionFileRecord record;
  record.picturePath = picture->string();
  record.x1 = numbers[0];
  record.z1 = numbers[1];
  record.x2 = numbers[2];
  record.z2 = numbers[3];
  // On success *reason is cleared, so an earlier failure text does not linger.
  if (reason) reason->clear();
  return record;
}

}  // namespace xbr
