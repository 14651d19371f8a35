// Owns: the one conversion of a test's expected Japanese text, written in the test
// as a UTF-8 literal, into the CP932 (Shift-JIS) bytes the programs put out.
// Calls: the C library's iconv, never the programs' own encoding or texts table, so
// an expected text stays independent of the code under test.
#ifndef TESTS_SUPPORT_CP932_H
#define TESTS_SUPPORT_CP932_H

#include <string>

namespace testsupport {

// The CP932 bytes of utf8: "受信中..." gives 8E F3 90 4D 92 86 2E 2E 2E, and the
// half-width forms (ｱ, ｢ ｣) their one-byte codes. A text CP932 cannot hold gives a
// marker that names it, which no program output equals.
std::string Cp932(const std::string& utf8);

}  // namespace testsupport

#endif  // TESTS_SUPPORT_CP932_H
