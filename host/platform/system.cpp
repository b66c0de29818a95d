#include "system.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tulvar::platform {

std::filesystem::path userRuntimeDir(const char* fromEnvironment, const std::filesystem::path& fallback) {
  if (fromEnvironment == nullptr || fromEnvironment[0] != '/') return fallback;
  struct stat info {};
  // The checks the folder's own standard asks of it: ours, and closed to everyone else.
  if (::stat(fromEnvironment, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return fallback;
  }
  return fromEnvironment;
}

}  // namespace tulvar::platform
