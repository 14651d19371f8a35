// Home folders from $HOME and the user database (getpwnam, getpwuid).
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform_home.h"

// A named user skips $HOME, even when it is the caller's own name; on false, *home is left
// untouched.
bool PlatformHomeFolder(const std::string& user, std::string* home) {
  if (user.empty()) {
    const char* fromEnvironment = getenv("HOME");
    if (fromEnvironment != nullptr) {
      *home = fromEnvironment;
      return true;
    }
  }
  // The entry is the library's own storage, which a later lookup may overwrite, so the folder is
  // copied out.
  const passwd* entry = user.empty() ? getpwuid(getuid()) : getpwnam(user.c_str());
  if (entry == nullptr || entry->pw_dir == nullptr) return false;
  *home = entry->pw_dir;
  return true;
}
