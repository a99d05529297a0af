// Whole-file replacement through a temporary file and a rename.
#include "data/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace xbr {

namespace {

namespace fs = std::filesystem;

std::string SystemReason(int err) { return std::strerror(err); }

// Follows a chain of symbolic links to the file they finally name (relative
// links are taken from the link's own folder). Gives up after 40 links, as the
// system does, and then returns the last name reached.
fs::path FollowLinks(fs::path target) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(target, ec)) break;
    const fs::path next = fs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

// Creates a new, empty temporary file beside `target` and returns its
// descriptor (-1 with errno set on failure). The name starts with a dot and
// carries the process id and a counter, so concurrent writers never collide.
int CreateTemporary(const fs::path& target, fs::path& tempPath) {
  static std::atomic<unsigned> counter{0};
  // Keep the name well below the usual 255-byte limit of one name.
  std::string stem = target.filename().string();
  if (stem.size() > 100) stem.resize(100);
  const fs::path folder = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = "." + stem + ".tmp" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter.fetch_add(1));
    tempPath = folder.empty() ? fs::path(name) : folder / name;
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::string_view text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const std::size_t chunk = left < (std::size_t{1} << 30) ? left : (std::size_t{1} << 30);
    const ssize_t n = ::write(fd, p, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes the folder's entry list so that the rename itself survives a crash.
// Failing here does not undo the write, so it is not reported.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// True when an existing regular file is marked read-only for this process.
// The permission bits are checked directly because the superuser may write
// any file: for it a file without any write bit counts as read-only.
bool ReadOnlyFile(const fs::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (::geteuid() == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return ::access(target.c_str(), W_OK) != 0 && errno == EACCES;
}

// Removes temporary files that earlier writers of the same target left behind
// when they were killed: names made by CreateTemporary whose process no
// longer runs. Files of running writers are left alone.
void RemoveStaleTemporaries(const fs::path& target) {
  std::string stem = target.filename().string();
  if (stem.size() > 100) stem.resize(100);
  const std::string prefix = "." + stem + ".tmp";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());  // "<pid>_<counter>"
    const std::size_t underscore = rest.find('_');
    if (underscore == 0 || underscore == std::string::npos) continue;
    bool digits = true;
    for (char c : rest)
      if (c != '_' && (c < '0' || c > '9')) digits = false;
    if (!digits || underscore > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, underscore)));
    if (pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    if (entry.is_regular_file(removeError)) fs::remove(entry.path(), removeError);
  }
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* reason) {
  const auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  if (path.empty()) return fail(SystemReason(ENOENT));

  const fs::path target = FollowLinks(fs::path(path));
  if (ReadOnlyFile(target)) return fail(SystemReason(EACCES) + std::string(" (the file is read-only)"));
  RemoveStaleTemporaries(target);
  fs::path tempPath;
  const int fd = CreateTemporary(target, tempPath);
  if (fd < 0) return fail(SystemReason(errno));

  // Everything after this point must remove the temporary file on failure.
  const auto abandon = [&](int err, bool open) {
    if (open) ::close(fd);
    ::unlink(tempPath.c_str());
    return fail(SystemReason(err));
  };

  // An existing file keeps its permission bits.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (::fchmod(fd, existing.st_mode & 07777) != 0) return abandon(errno, true);
  }
  if (!WriteAll(fd, text)) return abandon(errno, true);
  if (::fsync(fd) != 0) return abandon(errno, true);
  if (::close(fd) != 0) return abandon(errno, false);
  if (::rename(tempPath.c_str(), target.c_str()) != 0) return abandon(errno, false);
  SyncFolder(target.parent_path());
  if (reason) reason->clear();
  return true;
}

bool IsReadOnlyFile(const std::string& path) { return ReadOnlyFile(FollowLinks(fs::path(path))); }

FileSetTransaction::~FileSetTransaction() {
  if (!done_) Restore();
}

bool FileSetTransaction::Begin(const std::vector<std::string>& paths, std::string* reason) {
  const auto fail = [&](const std::string& path, const std::string& why) {
    if (reason) *reason = path + ": " + why;
    Commit();  // nothing was replaced yet; only drop what was kept so far
    return false;
  };
  done_ = false;
  for (const std::string& path : paths) {
    if (path.empty()) return fail(path, SystemReason(ENOENT));
    Kept k;
    k.target = FollowLinks(fs::path(path)).string();
    if (ReadOnlyFile(k.target)) return fail(path, SystemReason(EACCES) + " (the file is read-only)");
    struct stat existing {};
    k.existed = ::stat(k.target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (k.existed) {
      // A hard link keeps the previous content without a copy; where the file
      // system has none, it is copied.
      fs::path backup;
      const int fd = CreateTemporary(fs::path(k.target), backup);
      if (fd < 0) return fail(path, SystemReason(errno));
      ::close(fd);
      ::unlink(backup.c_str());
      if (::link(k.target.c_str(), backup.c_str()) != 0) {
        std::error_code ec;
        fs::copy_file(k.target, backup, fs::copy_options::overwrite_existing, ec);
        if (ec) {
          ::unlink(backup.c_str());
          return fail(path, ec.message());
        }
      }
      k.backup = backup.string();
    }
    kept_.push_back(std::move(k));
  }
  return true;
}

void FileSetTransaction::Restore() {
  for (Kept& k : kept_) {
    if (k.existed) {
      if (!k.backup.empty() && ::rename(k.backup.c_str(), k.target.c_str()) != 0)
        ::unlink(k.backup.c_str());
    } else {
      ::unlink(k.target.c_str());
    }
  }
  kept_.clear();
  done_ = true;
}

void FileSetTransaction::Commit() {
  for (const Kept& k : kept_)
    if (!k.backup.empty()) ::unlink(k.backup.c_str());
  kept_.clear();
  done_ = true;
}

bool WriteFilePairAtomically(const std::string& first, const FileContentWriter& writeFirst,
                             const std::string& second, const FileContentWriter& writeSecond,
                             std::string* reason) {
  FileSetTransaction transaction;
  if (!transaction.Begin({first, second}, reason)) return false;
  std::string why;
  if (!writeFirst(first, &why)) {
    if (reason) *reason = first + ": " + why;
    return false;  // the transaction puts everything back
  }
  if (!writeSecond(second, &why)) {
    if (reason) *reason = second + ": " + why;
    return false;
  }
  transaction.Commit();
  if (reason) reason->clear();
  return true;
}

}  // namespace xbr
