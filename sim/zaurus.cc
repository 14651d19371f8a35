#include "zaurus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zsim {
namespace {

constexpr size_t kMaxNotes = 200;  // a PC that repeats a bad block forever must not eat memory

uint8_t U8(char c) { return static_cast<uint8_t>(c); }

uint16_t Sum(const std::string& data) {
  unsigned sum = 0;
  for (char c : data) sum += U8(c);
  return static_cast<uint16_t>(sum);
}

bool IsLeadByte(char c) { return (U8(c) >= 0x81 && U8(c) <= 0x9F) || (U8(c) >= 0xE0 && U8(c) <= 0xFC); }

// Upper-cases ASCII letters as the handheld does; the second byte of a Shift-JIS
// double-byte character is no letter, whatever its value.
std::string Upper(std::string s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (IsLeadByte(s[i])) {
      ++i;
    } else if (s[i] >= 'a' && s[i] <= 'z') {
      s[i] = static_cast<char>(s[i] - 'a' + 'A');
    }
  }
  return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

// Text for a note: printable ASCII as is, everything else as \xNN.
std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (U8(c) >= 0x20 && U8(c) < 0x7F) {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", U8(c));
      out += buf;
    }
  }
  return out;
}

bool Glob(const std::string& p, const std::string& s) {
  size_t pi = 0, si = 0, star = std::string::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && p[pi] == s[si]))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// A plain name inside the folder: nothing that could leave it or hide in it.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  for (char c : name) {
    if (c == '/' || U8(c) < 0x20 || U8(c) == 0x7F) return false;
  }
  return true;
}

std::string Pad(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string Date(int64_t mtime) {
  time_t t = static_cast<time_t>(mtime);
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return "00-00-00  00:00";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %02d:%02d", tm.tm_year % 100, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min);
  return buf;
}

// First 12 columns of a file line. The DOS look (name, blank, extension)
// only where the list reader gives the same name back; otherwise the whole
// name, which the reader takes as it is because it holds a dot.
std::string NameColumns(const std::string& upper) {
  size_t dot = upper.rfind('.');
  if (dot == std::string::npos) return Pad(upper, 8) + "    ";
  std::string base = upper.substr(0, dot);
  std::string ext = upper.substr(dot + 1);
  bool dos = !base.empty() && base.size() <= 8 && base.find('.') == std::string::npos &&
             !ext.empty() && ext.size() <= 3;
  return dos ? Pad(base, 8) + " " + Pad(ext, 3) : Pad(upper, 12);
}

std::string DirLine(const std::string& upper, int64_t mtime) {
  return Pad(upper, 12) + " " + Pad("<DIR>", 9) + " " + Date(mtime) + "\r\n";
}

std::string FileLine(const std::string& upper, uint64_t size, int64_t mtime) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %9llu ", static_cast<unsigned long long>(size));
  return NameColumns(upper) + buf + Date(mtime) + "\r\n";
}

bool ParseNumber(const std::string& s, int* out) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::atoi(s.c_str());
  return *out > 0;
}

bool ParseHex(const std::string& s, std::string* out) {
  if (s.empty() || s.size() % 2 != 0 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    out->push_back(static_cast<char>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
  }
  return true;
}

struct KindName {
  const char* name;
  FaultKind kind;
};
constexpr KindName kKinds[] = {
    {"nak", FaultKind::kSendNak},           {"can", FaultKind::kSendCan},
    {"stray", FaultKind::kSendStray},       {"silent", FaultKind::kSilent},
    {"cut", FaultKind::kCut},           {"hangup", FaultKind::kHangup},
    {"refuse", FaultKind::kRefuse},     {"badsum", FaultKind::kBadSum},
    {"badcomp", FaultKind::kBadComp},   {"shortlen", FaultKind::kShortLen},
    {"longlen", FaultKind::kLongLen},   {"payload", FaultKind::kPayload},
};

struct PointName {
  const char* name;
  FaultPoint point;
};
constexpr PointName kPoints[] = {
    {"cmd", FaultPoint::kCommand}, {"req", FaultPoint::kRequest},
    {"data", FaultPoint::kData},   {"eot", FaultPoint::kPcEot},
    {"enq", FaultPoint::kPcEnq},     {"reply", FaultPoint::kReply},
    {"open", FaultPoint::kOpen},   {"get-block", FaultPoint::kGetBlock},
    {"cfu", FaultPoint::kCfu},
};

bool Allowed(FaultKind kind, FaultPoint point) {
  bool block = point == FaultPoint::kCommand || point == FaultPoint::kRequest ||
               point == FaultPoint::kData;
  switch (kind) {
    case FaultKind::kSendNak:
      return block;
    case FaultKind::kSendCan:
      return block || point == FaultPoint::kReply;
    case FaultKind::kSendStray:
      return block || point == FaultPoint::kPcEot;
    case FaultKind::kSilent:
      return block || point == FaultPoint::kPcEot || point == FaultPoint::kPcEnq ||
             point == FaultPoint::kReply;
    case FaultKind::kHangup:
      return point == FaultPoint::kData || point == FaultPoint::kGetBlock;
    case FaultKind::kRefuse:
      return point == FaultPoint::kOpen;
    case FaultKind::kPayload:
      return point == FaultPoint::kCfu;
    case FaultKind::kCut:
    case FaultKind::kBadSum:
    case FaultKind::kBadComp:
    case FaultKind::kShortLen:
    case FaultKind::kLongLen:
      return point == FaultPoint::kReply;
  }
  return false;
}

bool Hits(const Fault& f, FaultPoint point, int index) {
  return f.point == point && (f.index == 0 || f.index == index);
}

uint8_t AnswerByte(FaultKind kind) {
  return kind == FaultKind::kSendNak ? kNak : kind == FaultKind::kSendCan ? kCan : kStray;
}

}  // namespace

bool ParseFault(const std::string& text, Fault* fault, std::string* error) {
  size_t at = text.find('@');
  if (at == std::string::npos || text.find('@', at + 1) != std::string::npos) {
    *error = "expected KIND[:ARG]@POINT[:N]";
    return false;
  }
  std::string left = text.substr(0, at), right = text.substr(at + 1);
  size_t colon = left.find(':');
  std::string kind_name = left.substr(0, colon);
  std::string arg = colon == std::string::npos ? "" : left.substr(colon + 1);
  colon = right.find(':');
  std::string point_name = right.substr(0, colon);
  std::string index = colon == std::string::npos ? "" : right.substr(colon + 1);

  Fault f;
  bool found = false;
  for (const KindName& k : kKinds) {
    if (kind_name == k.name) {
      f.kind = k.kind;
      found = true;
    }
  }
  if (!found) {
    *error = "unknown fault kind '" + kind_name + "'";
    return false;
  }
  found = false;
  for (const PointName& p : kPoints) {
    if (point_name == p.name) {
      f.point = p.point;
      found = true;
    }
  }
  if (!found) {
    *error = "unknown fault point '" + point_name + "'";
    return false;
  }
  if (!Allowed(f.kind, f.point)) {
    *error = "'" + kind_name + "' cannot strike at '" + point_name + "'";
    return false;
  }
  if (colon != std::string::npos && !ParseNumber(index, &f.index)) {
    *error = "position must be a number from 1";
    return false;
  }
  bool counted = f.kind == FaultKind::kSendNak || f.kind == FaultKind::kSendCan || f.kind == FaultKind::kSendStray;
  if (f.kind == FaultKind::kPayload) {
    if (!ParseHex(arg, &f.bytes)) {
      *error = "payload needs hex bytes, e.g. payload:414243@cfu:1";
      return false;
    }
  } else if (counted) {
    if (!arg.empty() && !ParseNumber(arg, &f.repeat)) {
      *error = "repeat count must be a number from 1";
      return false;
    }
  } else if (left.find(':') != std::string::npos) {
    *error = "'" + kind_name + "' takes no argument";
    return false;
  }
  *fault = f;
  return true;
}

const char* FaultHelp() {
  return "Faults: KIND[:ARG]@POINT[:N]  (N counts from 1 across the run; without N every one)\n"
         "  nak[:K]@cmd|req|data:N     answer that PC block with NAK K times, then ACK\n"
         "  can[:K]@cmd|req|data:N     ... with CAN K times\n"
         "  stray[:K]@cmd|req|data:N   ... with 0x3F K times\n"
         "  stray[:K]@eot:N            K bytes 0x3F before the ACK of the Nth EOT\n"
         "  can[:K]@reply:N            K CANs before, between and after the blocks of reply N\n"
         "  badsum@reply:N             reply N's first block has a wrong checksum\n"
         "  badcomp@reply:N            ... a wrong complement\n"
         "  shortlen@reply:N           ... length 2, then 2 bytes and their checksum\n"
         "  longlen@reply:N            ... a length 16 above what follows; then silence\n"
         "  cut@reply:N                only the first 4 bytes of reply N's first block; then silence\n"
         "  silent@reply:N             reply N's first block, then silence\n"
         "  silent@cmd|req|data|eot|enq:N   no answer to it, then silence\n"
         "  hangup@data:N              hang up when data block N arrives, without ACK\n"
         "  hangup@get-block:N         hang up once the PC acknowledged RFU reply block N\n"
         "  refuse@open:N              refuse opening command N (CFD, CFU, CFC, CFF)\n"
         "  payload:HEX@cfu:N          the reply to CFU command N carries HEX behind DOK\n"
         "Points: cmd = first block of length 3, req = other first block, data = later\n"
         "blocks of a message; reply = any reply of ours; silence lasts for ever.\n";
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  size_t pdot = pattern.rfind('.');
  std::string pbase = pattern.substr(0, pdot);
  std::string pext = pdot == std::string::npos ? "*" : pattern.substr(pdot + 1);
  size_t ndot = name.rfind('.');
  std::string nbase = name.substr(0, ndot);
  std::string next = ndot == std::string::npos ? "" : name.substr(ndot + 1);
  return Glob(Upper(pbase), Upper(nbase)) && Glob(Upper(pext), Upper(next));
}

Zaurus::Zaurus(const Config& config, Storage& storage) : config_(config), storage_(storage) {
  config_.block_size = std::clamp(config_.block_size, 1, kMaxBlockSize);
}

void Zaurus::Feed(const std::string& bytes) {
  for (char c : bytes) Feed(U8(c));
}

void Zaurus::Feed(uint8_t byte) {
  switch (state_) {
    case State::kBlock: {
      block_.push_back(static_cast<char>(byte));
      if (block_.size() < 4) return;
      size_t len = U8(block_[2]) | (U8(block_[3]) << 8);
      if (block_.size() == 4 + len + 2) {
        state_ = State::kIdle;
        TakeBlock();
      }
      return;
    }
    case State::kIdle:
      if (byte == kSoh) StartBlock();
      else if (byte == kEot) TakeEot();
      else if (byte == kEnq) Note("ENQ before the EOT of a message; ignored");
      return;  // any other byte is line noise
    case State::kAwaitEnq:
      if (byte == kEnq) {
        TakeEnq();
      } else if (byte == kEot) {
        TakeEot();
      } else if (byte == kSoh) {
        Resync("a block came instead of ENQ");
        StartBlock();
      }
      return;
    case State::kAwaitBlockAck:
      if (byte == kAck) {
        ReplyBlockAcked();
      } else if (byte == kSoh) {
        Resync("a block came instead of the ACK of a reply block");
        StartBlock();
      }
      return;
    case State::kAwaitEotAck:
      if (byte == kAck) {
        Out(kClosingByte);
        reply_.clear();
        state_ = reply_ends_link_ ? State::kEnded : State::kIdle;
      } else if (byte == kSoh) {
        Resync("a block came instead of the ACK of our EOT");
        StartBlock();
      }
      return;
    case State::kSilent:
    case State::kHungUp:
    case State::kEnded:
      return;
  }
}

void Zaurus::LineQuiet() {
  if (state_ != State::kBlock) return;
  Note("partial block of " + std::to_string(block_.size() + 1) + " bytes dropped: the line went quiet");
  block_.clear();
  state_ = State::kIdle;
}

std::string Zaurus::TakeOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

std::vector<std::string> Zaurus::TakeNotes() {
  std::vector<std::string> notes;
  notes.swap(notes_);
  if (notes_dropped_ > 0) notes.push_back(std::to_string(notes_dropped_) + " more notes dropped");
  notes_dropped_ = 0;
  return notes;
}

bool Zaurus::TakeResync() {
  bool r = resynced_;
  resynced_ = false;
  return r;
}

void Zaurus::Note(const std::string& text) {
  if (notes_.size() < kMaxNotes) notes_.push_back(text);
  else ++notes_dropped_;
}

const Fault* Zaurus::Find(FaultKind kind, FaultPoint point, int index) const {
  for (const Fault& f : config_.faults) {
    if (f.kind == kind && Hits(f, point, index)) return &f;
  }
  return nullptr;
}

void Zaurus::StartBlock() {
  block_.clear();
  state_ = State::kBlock;
}

void Zaurus::Resync(const char* why) {
  Note(std::string("exchange dropped for a new message: ") + why);
  message_.clear();
  refusals_ = 0;
  refused_.clear();
  pending_open_.clear();
  reply_.clear();
  output_.clear();
  resynced_ = true;
}

void Zaurus::TakeBlock() {
  uint8_t number = U8(block_[0]);
  uint8_t complement = U8(block_[1]);
  size_t len = U8(block_[2]) | (U8(block_[3]) << 8);
  std::string data = block_.substr(4, len);
  unsigned sum = U8(block_[4 + len]) | (U8(block_[5 + len]) << 8);
  std::string what = "block " + std::to_string(number) + " \"" + Printable(data.substr(0, 3)) + "\"";
  if (complement != 255 - number) {
    Note(what + ": complement " + std::to_string(complement) + " is wrong; NAK");
    Out(kNak);
    return;
  }
  if (sum != Sum(data)) {
    Note(what + ": checksum " + std::to_string(sum) + " is wrong, sum is " + std::to_string(Sum(data)) + "; NAK");
    Out(kNak);
    return;
  }
  // The same block again after our ACK went astray: answer it, take it once.
  if (!message_.empty() && number == last_number_ && data == message_.back()) {
    Out(kAck);
    return;
  }
  FaultPoint point = !message_.empty() ? FaultPoint::kData
                     : len == 3        ? FaultPoint::kCommand
                                       : FaultPoint::kRequest;
  int index = Seen(point) + 1;
  if (Find(FaultKind::kSilent, point, index)) {
    state_ = State::kSilent;
    return;
  }
  if (Find(FaultKind::kHangup, point, index)) {
    state_ = State::kHungUp;
    return;
  }
  std::string answers;
  for (const Fault& f : config_.faults) {
    bool answer = f.kind == FaultKind::kSendNak || f.kind == FaultKind::kSendCan || f.kind == FaultKind::kSendStray;
    if (answer && Hits(f, point, index)) {
      answers.append(static_cast<size_t>(f.repeat), static_cast<char>(AnswerByte(f.kind)));
    }
  }
  if (refusals_ > 0 && data != refused_) Note(what + ": sent again with other data");
  if (refusals_ < static_cast<int>(answers.size())) {
    refused_ = data;
    Out(U8(answers[static_cast<size_t>(refusals_++)]));
    return;
  }
  refusals_ = 0;
  refused_.clear();
  uint8_t expected = message_.empty() ? 1 : static_cast<uint8_t>(last_number_ + 1);
  if (number != expected) Note(what + ": expected block number " + std::to_string(expected));
  Count(point);
  message_.push_back(data);
  last_number_ = number;
  Out(kAck);
}

void Zaurus::TakeEot() {
  if (message_.empty()) {
    Note("EOT without a block before it; ignored");
    return;
  }
  int n = Count(FaultPoint::kPcEot);
  if (Find(FaultKind::kSilent, FaultPoint::kPcEot, n)) {
    state_ = State::kSilent;
    return;
  }
  for (const Fault& f : config_.faults) {
    if (f.kind == FaultKind::kSendStray && Hits(f, FaultPoint::kPcEot, n)) {
      output_.append(static_cast<size_t>(f.repeat), static_cast<char>(kStray));
    }
  }
  Out(kAck);
  state_ = State::kAwaitEnq;
}

void Zaurus::TakeEnq() {
  int n = Count(FaultPoint::kPcEnq);
  if (Find(FaultKind::kSilent, FaultPoint::kPcEnq, n)) {
    state_ = State::kSilent;
    return;
  }
  BuildReply();
  message_.clear();
  int r = Count(FaultPoint::kReply);
  reply_faults_ = ReplyFaults();
  for (const Fault& f : config_.faults) {
    if (!Hits(f, FaultPoint::kReply, r)) continue;
    switch (f.kind) {
      case FaultKind::kSendCan: reply_faults_.can += f.repeat; break;
      case FaultKind::kBadSum: reply_faults_.bad_sum = true; break;
      case FaultKind::kBadComp: reply_faults_.bad_comp = true; break;
      case FaultKind::kShortLen: reply_faults_.short_len = true; break;
      case FaultKind::kLongLen: reply_faults_.long_len = true; break;
      case FaultKind::kCut: reply_faults_.cut = true; break;
      case FaultKind::kSilent: reply_faults_.silent_after_first = true; break;
      default: break;
    }
  }
  reply_next_ = 0;
  SendReplyBlock();
}

void Zaurus::Answer(const char* code, const std::string& payload) {
  size_t size = static_cast<size_t>(config_.block_size);
  size_t pos = 0;
  do {
    reply_.push_back(code + payload.substr(pos, size));
    pos += size;
  } while (pos < payload.size());
}

void Zaurus::BuildReply() {
  reply_.clear();
  reply_is_get_ = false;
  reply_ends_link_ = false;
  if (message_.empty()) {
    Note("ENQ without a message");
    Answer(kRefusal);
    return;
  }
  if (message_[0].size() != 3) {
    AnswerRequest();
    return;
  }
  pending_open_.clear();
  if (message_.size() > 1) {
    Note("command \"" + Printable(message_[0]) + "\" followed by more blocks");
    Answer(kRefusal);
    return;
  }
  AnswerCommand(message_[0]);
}

void Zaurus::AnswerCommand(const std::string& command) {
  if (command == "CLE") {
    Answer(kAccept);
    reply_ends_link_ = true;
    return;
  }
  if (command != "CFD" && command != "CFU" && command != "CFC" && command != "CFF") {
    Note("unknown command \"" + Printable(command) + "\"");
    Answer(kRefusal);
    return;
  }
  int n = Count(FaultPoint::kOpen);
  std::string payload;
  if (command == "CFU") {
    if (const Fault* f = Find(FaultKind::kPayload, FaultPoint::kCfu, Count(FaultPoint::kCfu))) payload = f->bytes;
  }
  if (Find(FaultKind::kRefuse, FaultPoint::kOpen, n)) {
    Answer(kRefusal);
    return;
  }
  pending_open_ = command;
  Answer(kAccept, payload);
}

void Zaurus::AnswerRequest() {
  const std::string& first = message_[0];
  std::string opening;
  opening.swap(pending_open_);
  std::string code = first.substr(0, 3);
  if (first.size() < 3) {
    Note("message starts with a block of " + std::to_string(first.size()) + " bytes");
    Answer(kRefusal);
    return;
  }
  if (code != "RFD" && code != "RFU" && code != "RFC" && code != "RFF") {
    Note("unknown request \"" + Printable(code) + "\"");
    Answer(kRefusal);
    return;
  }
  std::string open = "C" + code.substr(1);
  if (opening != open) {
    Note(code + " without an accepted " + open + " before it");
    Answer(kRefusal);
    return;
  }
  if (first.back() != '\0' || first.find('\0') != first.size() - 1) {
    Note(code + " request not ended by its NUL: \"" + Printable(first) + "\"");
    Answer(kRefusal);
    return;
  }
  if (code != "RFD" && message_.size() > 1) {
    Note(code + " request followed by more blocks");
    Answer(kRefusal);
    return;
  }
  std::string name = first.substr(3, first.size() - 4);
  if (name.size() < 3 || Upper(name.substr(0, 3)) != "S1:") {
    Answer(kRefusal);  // only drive S1: exists
    return;
  }
  std::string local = name.substr(3);

  if (code == "RFF") {
    if (local.find('/') != std::string::npos) {
      Answer(kRefusal);
      return;
    }
    Answer(kAccept, Listing(local.empty() ? "*.*" : local));
    return;
  }
  if (!ValidName(local)) {
    Answer(kRefusal);
    return;
  }
  bool folder = false;
  std::string stored = FindName(local, &folder);

  if (code == "RFD") {
    std::string content;
    size_t last = message_.size() - 1;
    bool ok = last >= 1 && message_[last] == "RFD";
    for (size_t i = 1; ok && i < last; ++i) {
      ok = message_[i].size() > 3 && message_[i].compare(0, 3, "RFD") == 0;
      content += message_[i].substr(3);
    }
    if (!ok) {
      Note("RFD data blocks malformed: each must be \"RFD\" and bytes, the last \"RFD\" alone");
      Answer(kRefusal);
      return;
    }
    bool stored_ok = !folder && storage_.Write(stored.empty() ? local : stored, content);
    Answer(stored_ok ? kAccept : kRefusal);
    return;
  }
  if (stored.empty() || folder) {
    Answer(kRefusal);
    return;
  }
  if (code == "RFU") {
    std::string content;
    if (!storage_.Read(stored, &content)) {
      Answer(kRefusal);
      return;
    }
    reply_is_get_ = true;
    Answer(kAccept, content);
    return;
  }
  Answer(storage_.Remove(stored) ? kAccept : kRefusal);  // RFC
}

std::string Zaurus::FindName(const std::string& name, bool* folder) {
  std::string found;
  for (const Entry& e : storage_.List()) {
    if (e.name == name || (found.empty() && EqualNoCase(e.name, name))) {
      found = e.name;
      *folder = e.folder;
      if (e.name == name) break;
    }
  }
  return found;
}

std::string Zaurus::Listing(const std::string& pattern) {
  std::vector<Entry> entries = storage_.List();
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return Upper(a.name) < Upper(b.name); });
  int64_t newest = 0;
  for (const Entry& e : entries) newest = std::max(newest, e.mtime);

  // Heading and summary lines begin with a blank, and there is no empty
  // line: the list reader skips the former but would reuse old fields for
  // the latter.
  std::string out = " Volume in drive S1 has no label\r\n Directory of S1:\\\r\n \r\n";
  out += DirLine(".", newest);
  out += DirLine("..", newest);
  int files = 0;
  uint64_t bytes = 0;
  for (const Entry& e : entries) {
    if (e.name[0] == '.' || !MatchesPattern(e.name, pattern)) continue;
    std::string upper = Upper(e.name);
    if (e.folder) {
      // Longer names would run into the "<DIR>" field and read back as a file.
      if (upper.size() <= 15) out += DirLine(upper, e.mtime);
      continue;
    }
    out += FileLine(upper, e.size, e.mtime);
    ++files;
    bytes += e.size;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "%9d file(s) %10llu bytes\r\n", files, static_cast<unsigned long long>(bytes));
  return out + buf;
}

void Zaurus::SendReplyBlock() {
  const ReplyFaults& f = reply_faults_;
  output_.append(static_cast<size_t>(f.can), static_cast<char>(kCan));
  const std::string& data = reply_[reply_next_];
  bool first = reply_next_ == 0;
  uint8_t number = static_cast<uint8_t>(reply_next_ + 1);
  std::string block;
  auto put = [&block](unsigned b) { block.push_back(static_cast<char>(b & 0xFF)); };
  if (first && f.short_len) {
    std::string two = data.substr(0, 2);
    put(kSoh), put(number), put(255 - number), put(2), put(0);
    block += two;
    put(Sum(two)), put(Sum(two) >> 8);
  } else {
    size_t claimed = (first && f.long_len) ? std::min<size_t>(data.size() + 16, 0xFFFF) : data.size();
    uint16_t sum = static_cast<uint16_t>(Sum(data) + ((first && f.bad_sum) ? 1 : 0));
    put(kSoh), put(number), put((first && f.bad_comp) ? number : 255 - number);
    put(static_cast<unsigned>(claimed)), put(static_cast<unsigned>(claimed >> 8));
    block += data;
    put(sum), put(sum >> 8);
  }
  if (first && f.cut) {
    output_ += block.substr(0, 4);
    state_ = State::kSilent;
    return;
  }
  output_ += block;
  state_ = (first && f.long_len) ? State::kSilent : State::kAwaitBlockAck;
}

void Zaurus::ReplyBlockAcked() {
  if (reply_is_get_ && Find(FaultKind::kHangup, FaultPoint::kGetBlock, Count(FaultPoint::kGetBlock))) {
    state_ = State::kHungUp;
    return;
  }
  if (reply_next_ == 0 && reply_faults_.silent_after_first) {
    state_ = State::kSilent;
    return;
  }
  if (++reply_next_ < reply_.size()) {
    SendReplyBlock();
    return;
  }
  output_.append(static_cast<size_t>(reply_faults_.can), static_cast<char>(kCan));
  Out(kEot);
  state_ = State::kAwaitEotAck;
}

}  // namespace zsim
