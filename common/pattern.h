// Wildcard names the DOS way: "*.*", "*.TXT", "MEMO.?", "A*B?.D*". Pure text work on
// the handheld's CP932 names.
// Owns: nothing.
// Calls: encoding (the lead-byte test).
#ifndef PATTERN_H
#define PATTERN_H

// True when the name (behind its drive) holds "*" or "?". Neither byte can be the
// second byte of a CP932 character, so a Japanese name never looks like a pattern.
bool HasWildcard(const char* name);

// Whether a file name matches a pattern, both without a drive. Each is taken as a
// base and an extension, split at its last "."; a name without "." has an empty
// extension, a pattern without "." the extension "*" (so "*" matches every name, and
// "*." only names without an extension). In each part "*" stands for any run of
// characters, also none, and "?" for exactly one character; a CP932 double-byte
// character counts as one. ASCII letters match without regard to case (never the
// second byte of a double-byte character).
bool MatchesDosPattern(const char* pattern, const char* name);

#endif
