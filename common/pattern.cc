// DOS wildcard matching over CP932 text.
#include "pattern.h"

#include <cstring>

#include "encoding.h"

namespace {

// One part (base or extension) of a name: bytes [begin, end).
struct Part {
  const unsigned char* begin;
  const unsigned char* end;
};

// The length of the character at p: 2 for a CP932 double-byte character that is
// whole inside the part, else 1.
size_t CharLength(const unsigned char* p, const unsigned char* end) {
  return IsCp932LeadByte(*p) && p + 1 < end ? 2 : 1;
}

bool SameCharacter(const unsigned char* a, size_t aLength, const unsigned char* b, size_t bLength) {
  if (aLength != bLength) return false;
  if (aLength == 2) return a[0] == b[0] && a[1] == b[1];
  unsigned char x = *a >= 'a' && *a <= 'z' ? static_cast<unsigned char>(*a - 0x20) : *a;
  unsigned char y = *b >= 'a' && *b <= 'z' ? static_cast<unsigned char>(*b - 0x20) : *b;
  return x == y;
}

// Greedy matching with one back-track point, the last "*" seen: a later "*" makes
// the earlier one's choice final, so the work stays linear in the common case.
bool MatchPart(Part pattern, Part name) {
  const unsigned char* p = pattern.begin;
  const unsigned char* n = name.begin;
  const unsigned char* starP = nullptr;
  const unsigned char* starN = nullptr;
  while (n < name.end) {
    size_t nLength = CharLength(n, name.end);
    if (p < pattern.end && *p == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < pattern.end) {
      size_t pLength = CharLength(p, pattern.end);
      if ((pLength == 1 && *p == '?') || SameCharacter(p, pLength, n, nLength)) {
        p += pLength;
        n += nLength;
        continue;
      }
    }
    if (starP == nullptr) return false;
    starN += CharLength(starN, name.end);  // the "*" takes one more character
    p = starP;
    n = starN;
  }
  while (p < pattern.end && *p == '*') ++p;
  return p == pattern.end;
}

// The last "." that is no second byte of a double-byte character, or nullptr.
const unsigned char* LastDot(const unsigned char* text, const unsigned char* end) {
  const unsigned char* dot = nullptr;
  for (const unsigned char* p = text; p < end; p += CharLength(p, end)) {
    if (*p == '.') dot = p;
  }
  return dot;
}

}  // namespace

bool HasWildcard(const char* name) { return strpbrk(name, "*?") != nullptr; }

bool MatchesDosPattern(const char* pattern, const char* name) {
  static const unsigned char kAnyExtension[] = "*";
  auto text = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
  const unsigned char* pEnd = text(pattern) + strlen(pattern);
  const unsigned char* nEnd = text(name) + strlen(name);
  const unsigned char* pDot = LastDot(text(pattern), pEnd);
  const unsigned char* nDot = LastDot(text(name), nEnd);
  Part pBase = {text(pattern), pDot != nullptr ? pDot : pEnd};
  Part pExtension = pDot != nullptr ? Part{pDot + 1, pEnd} : Part{kAnyExtension, kAnyExtension + 1};
  Part nBase = {text(name), nDot != nullptr ? nDot : nEnd};
  Part nExtension = nDot != nullptr ? Part{nDot + 1, nEnd} : Part{nEnd, nEnd};
  return MatchPart(pBase, nBase) && MatchPart(pExtension, nExtension);
}
