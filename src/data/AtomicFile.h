// Whole-file replacement that never leaves a half-written file behind.
//
// The text goes to a fresh temporary file in the target's folder, is flushed to
// the disk and then renamed over the target in one step. Any failure removes
// the temporary file and leaves the previous target exactly as it was. Every
// writer of the program's text files goes through here.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xbr {

// Writes `text` as the whole content of `path`. Returns false with the
// system's reason (for example "Permission denied") in *reason when the file
// could not be written; the previous file, if any, is then untouched and no
// temporary file is left. An existing target keeps its permission bits; one
// that is read-only (no write permission for this process, or no write bit at
// all for the superuser) is refused, not replaced. Temporary files that
// killed writers of the same target left behind are removed first. A
// target that is a symbolic link is followed: the file it names is replaced and
// the link stays.
bool WriteFileAtomically(const std::string& path, std::string_view text,
                         std::string* reason = nullptr);

// Writes a whole file to the path it is given; false with the reason on failure.
using FileContentWriter = std::function<bool(const std::string& path, std::string* reason)>;

// True when `path` names an existing regular file (symbolic links followed)
// that is read-only for this process: no write permission, or, for the
// superuser, who may write any file, no write bit at all. Writers refuse it.
bool IsReadOnlyFile(const std::string& path);

// Keeps the previous state of a set of files while they are replaced, so that
// a failure part-way puts every one of them back: files that existed get their
// previous content back, files that did not are removed. Begin refuses a set
// with a read-only file before anything is written. Destroyed without Commit,
// it restores.
class FileSetTransaction {
 public:
  FileSetTransaction() = default;
  FileSetTransaction(const FileSetTransaction&) = delete;
  FileSetTransaction& operator=(const FileSetTransaction&) = delete;
  ~FileSetTransaction();

  // False with "path: reason" when a file is read-only or its previous
  // content cannot be kept; nothing is kept then.
  bool Begin(const std::vector<std::string>& paths, std::string* reason = nullptr);
  // Every file back as it was at Begin.
  void Restore();
  // Keeps the new files and drops the previous contents.
  void Commit();

 private:
  struct Kept {
    std::string target;  // the file (symbolic links followed)
    std::string backup;  // previous content, when the file existed
    bool existed = false;
  };
  std::vector<Kept> kept_;
  bool done_ = true;
};

// Writes two files that belong together (a project and its configuration) as a
// pair, each with its own writer (which replaces its file as a whole, like
// WriteFileAtomically): both are replaced, or neither. A read-only target
// refuses the pair before anything is written; when the second writer fails,
// the first file is put back as it was (removed when it is new). On failure
// *reason names the file and says why ("path: reason").
bool WriteFilePairAtomically(const std::string& first, const FileContentWriter& writeFirst,
                             const std::string& second, const FileContentWriter& writeSecond,
                             std::string* reason = nullptr);

}  // namespace xbr
