// The folder listing the handheld sends in answer to RFF, in the DOS style
// (sim/README.md gives its columns), and the names the handheld holds.
#ifndef ZSIM_LISTING_H_
#define ZSIM_LISTING_H_

#include <cstdint>
#include <string>
#include <vector>

#include "storage.h"

namespace zsim {

// Upper-cases ASCII letters as the handheld does; the second byte of a
// Shift-JIS double-byte character is no letter, whatever its value.
std::string Upper(std::string s);

// DOS-style match of one file name against a pattern such as "*.*",
// "*.TXT", "MEMO.*" or "A?C.TXT", without regard to ASCII case.
// "*.*" also matches a name without an extension.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// A plain name inside the folder: not empty, at most 255 bytes, not
// beginning with a dot, without "/" or control bytes; nothing that could
// leave the folder, hide in it, or work a terminal. Requests name only such
// files.
bool IsPlainName(const std::string& name);

// The names the handheld holds, and the only entries its listing shows: plain
// names without a blank, and without any of " * / : < > ? \ | outside a
// double-byte character. With or without an extension, as long as 255 bytes.
bool IsStoredName(const std::string& name);

// The listing of the entries that match the pattern, in name order; "."
// and ".." carry the folder's own time. A name in the DOS form stands in its
// name and extension columns, one without an extension with a blank extension
// column, any other whole.
std::string Listing(std::vector<Entry> entries, int64_t folder_time, const std::string& pattern);

}  // namespace zsim

#endif  // ZSIM_LISTING_H_
