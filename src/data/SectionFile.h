// The section file (".sec"): a picture paired with the world rectangle it
// covers, so that it can be laid under the model section as a background.
//
// Line 1 names the picture, line 2 holds x min, z min, x max and z max (depth
// positive downward) in default real output. The pictures themselves are
// written and loaded by the views; this file only handles the text.
#pragma once

#include <optional>
#include <string>

namespace xbr {

struct SectionExtent {
  double xMin = 0.0;
  double zMin = 0.0;
  double xMax = 0.0;
  double zMax = 0.0;
};

// Where the save command writes: the chosen path with the extension ".sec",
// and beside it the picture with the same name and the extension ".bmp" (the
// model section is shown) or ".emf" (the model contour pane is shown).
struct SectionSavePaths {
  std::string sectionPath;
  std::string picturePath;
};
SectionSavePaths SectionFilePaths(const std::string& chosenPath, bool modelSectionShown);

// The two lines: the picture's file name without folder, then the extent.
std::string SectionFileText(const std::string& pictureFileName, const SectionExtent& extent);

// Writes the section file naming paths.picturePath (its file name only).
// Returns false with the system's reason when the file cannot be written.
bool WriteSectionFile(const SectionSavePaths& paths, const SectionExtent& extent,
                      std::string* reason = nullptr);

// A section file as read back: the picture that was found and the two
// anchor points (x1, z1) and (x2, z2) the picture is stretched between.
struct SectionFileRecord {
  std::string picturePath;
  double x1 = 0.0;
  double z1 = 0.0;
  double x2 = 0.0;
  double z2 = 0.0;
};

// Reads a section file. The picture is the path on line 1 when a file exists
// there (a relative path is taken from the section file's folder, never from
// the program's working folder); otherwise the file of the same name in the
// section file's folder ("\" and "/" both separate folders on line 1, so a
// path written on another system still finds the picture beside the section
// file). Nothing is returned when the section file cannot be read, when no
// picture is found, or when line 2 does not hold exactly four numbers;
// *reason then says why.
std::optional<SectionFileRecord> ReadSectionFile(const std::string& path,
                                                 std::string* reason = nullptr);

}  // namespace xbr
