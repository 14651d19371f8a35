/*
 * Converts UTF-8 text to CP932 through iconv and hands back a readable marker in place of the
 * bytes when a step fails.
 */
#include "support/cp932.h"

#include <iconv.h>

namespace testsupport {

std::string Cp932(const std::string& utf8) {
  const std::string failed = "<not CP932: " + utf8 + ">";
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return failed;
  // A 3-byte hiragana letter gets 14 bytes of room, of which 2 stay.
  std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
  char* inAt = in.data();
  char* outAt = out.data();
  size_t inLeft = in.size(), outLeft = out.size();
  size_t converted = iconv(cd, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(cd);
  if (converted == static_cast<size_t>(-1) || inLeft != 0) return failed;
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace testsupport
