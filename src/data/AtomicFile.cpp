// Whole-file replacement through a temporary file and a rename.
#include "data/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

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

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* reason) {
  const auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return false;
  };
  if (path.empty()) return fail(SystemReason(ENOENT));

  const fs::path target = FollowLinks(fs::path(path));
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

}  // namespace xbr
