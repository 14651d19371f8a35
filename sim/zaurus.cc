/*
 * Plays the handheld's side of a block protocol as a state machine fed one byte at a time. SOH
 * opens a block that TakeBlock checks and answers, EOT closes the message, and ENQ makes TakeEnq
 * build the reply and send its first block; the PC's ACKs then bring the further blocks and at
 * last our EOT. A request is served only if pending_open_ holds the matching opening command,
 * accepted in an earlier message. Faults are found by a point and a running count from seen_, so a
 * step must be counted once and looked up under that same number.
 */
#include "zaurus.h"

#include <algorithm>
#include <cstdio>

#include "listing.h"

namespace zsim {
namespace {

constexpr size_t kMaxNotes = 200;  // a PC that repeats a bad block forever must not eat memory

// Plain char may be signed; without this cast a byte such as 0xFE would widen to a negative number
// and spoil sums, lengths and comparisons.
uint8_t U8(char c) { return static_cast<uint8_t>(c); }

// The block checksum: all data bytes added up, modulo 65536. The block header is not part of it.
uint16_t Sum(const std::string& data) {
  unsigned sum = 0;
  for (char c : data) sum += U8(c);
  return static_cast<uint16_t>(sum);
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
      (void)std::snprintf(buf, sizeof buf, "\\x%02X", U8(c));
      out += buf;
    }
  }
  return out;
}

// Index 0 in a fault matches every occurrence of its point; any other index matches that one
// occurrence, counted from 1.
bool Hits(const Fault& f, FaultPoint point, int index) {
  return f.point == point && (f.index == 0 || f.index == index);
}

bool IsCommand(const std::string& data) {
  return data == "CFD" || data == "CFU" || data == "CFC" || data == "CFF" || data == "CLE";
}

// A whole block 1 carrying a command: how every PC program begins.
constexpr size_t kCommandBlockSize = 10;
// The ten bytes are SOH, number 1, its complement, the length 3 in two bytes, the code and the
// sum. The compare needs its explicit count of 5 because the header ends in a NUL, where a plain C
// string would stop.
bool IsCommandBlock(const std::string& bytes) {
  if (bytes.size() != kCommandBlockSize || bytes.compare(0, 5, "\x01\x01\xFE\x03\x00", 5) != 0) return false;
  std::string command = bytes.substr(5, 3);
  unsigned sum = U8(bytes[8]) | (U8(bytes[9]) << 8);
  return IsCommand(command) && sum == Sum(command);
}

uint8_t AnswerByte(FaultKind kind) {
  return kind == FaultKind::kSendNak ? kNak : kind == FaultKind::kSendCan ? kCan : kStray;
}

}  // namespace

Zaurus::Zaurus(const Config& config, Storage& storage) : config_(config), storage_(storage) {
  // A block size of 0 would make BlocksFor divide by zero, and one above kMaxBlockSize would
  // overflow the 16-bit length field, since three code bytes go in front of the payload: 3 + 65532
  // = 65535.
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
      // The SOH is not kept, so a block of length 3 is whole at 4 + 3 + 2 = 9 bytes. The state
      // turns idle before TakeBlock, which may move it on to kSilent or kHungUp; setting it
      // afterwards would undo that.
      if (block_.size() == 4 + len + 2) {
        state_ = State::kIdle;
        TakeBlock();
      }
      return;
    }
    case State::kIdle:
      if (byte == kSoh)
        StartBlock();
      else if (byte == kEot)
        TakeEot();
      else if (byte == kEnq)
        Note("ENQ before the EOT of a message; ignored");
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
      // Only ACK moves the reply on. A NAK is passed over like noise, so the PC cannot ask for a
      // reply block again.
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
        ClearReply();
        state_ = reply_ends_link_ ? State::kEnded : State::kIdle;
      } else if (byte == kSoh) {
        Resync("a block came instead of the ACK of our EOT");
        StartBlock();
      }
      return;
    case State::kStale: TakeStale(byte); return;
    // No byte from the PC leads out of these four states. LineDropped can still end kTrickle, but
    // it leaves the other three as they are.
    case State::kSilent:
    case State::kTrickle:
    case State::kHungUp:
    case State::kEnded: return;
  }
}

// The old program's last bytes may come after it let go of the line, and any
// of them can look like the start of a block whose length then swallows the
// next program's first block. So nothing counts until the bytes of a whole
// command block have come; that block is then taken as usual.
void Zaurus::TakeStale(uint8_t byte) {
  stale_.push_back(static_cast<char>(byte));
  // Keeps a sliding window of the last ten bytes. If 7 leftover bytes come before a command block,
  // the window has shed exactly those 7 when it matches.
  if (stale_.size() > kCommandBlockSize) {
    stale_.erase(0, 1);
    ++stale_dropped_;
  }
  if (!IsCommandBlock(stale_)) return;
  if (stale_dropped_ > 0) {
    Note(std::to_string(stale_dropped_) + " bytes dropped that came after the PC let go of the line");
  }
  std::string block;
  // The window is emptied and kStale left before Feed runs; otherwise the replayed bytes would
  // land in here again.
  block.swap(stale_);
  stale_dropped_ = 0;
  state_ = State::kIdle;
  Feed(block);
}

void Zaurus::Tick() {
  if (state_ != State::kTrickle || trickle_.empty()) return;
  Out(U8(trickle_[trickle_next_++ % trickle_.size()]));
}

bool Zaurus::StartTrickle(FaultPoint point, int index) {
  const Fault* f = Find(FaultKind::kTrickle, point, index);
  if (f == nullptr) return false;
  trickle_ = f->bytes;
  trickle_next_ = 0;
  state_ = State::kTrickle;
  return true;
}

// Unlike Find, which stops at the first match, this sends the bytes of every matching fault, in
// configured order. Callers run it after Out(kAck), so the extra bytes follow the ACK.
void Zaurus::SendAfter(FaultPoint point, int index) {
  for (const Fault& f : config_.faults) {
    if (f.kind == FaultKind::kAfter && Hits(f, point, index)) output_ += f.bytes;
  }
}

void Zaurus::LineQuiet() {
  if (state_ != State::kBlock) return;
  // One is added for the SOH, which block_ lacks. Blocks already taken stay, so the PC can send
  // the broken one again and carry on with its message.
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
  if (notes_.size() < kMaxNotes)
    notes_.push_back(text);
  else
    ++notes_dropped_;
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

// Sets no state: that is left to the caller, which must do it before more bytes are fed. seen_ is
// kept, so fault counts run on across exchanges. The block buffer is kept too, because TakeBlock
// calls this while handling a block.
void Zaurus::Resync(const char* why) {
  Note(std::string("exchange dropped for a new message: ") + why);
  DropMessage();
  refusals_ = 0;
  refused_.clear();
  pending_open_.clear();
  ClearReply();
  output_.clear();
  resynced_ = true;
}

void Zaurus::LineDropped() {
  bool idle = state_ == State::kIdle && blocks_ == 0 && pending_open_.empty();
  bool finished = state_ == State::kSilent || state_ == State::kHungUp || state_ == State::kEnded;
  if (finished || state_ == State::kStale) return;
  if (!idle) Resync("the PC let go of the line");
  // Even an idle line goes to kStale, as late bytes can come there too. A second call in kStale
  // has returned above, so the window collected so far is kept.
  stale_.clear();
  stale_dropped_ = 0;
  state_ = State::kStale;
}

void Zaurus::DropMessage() {
  first_.clear();
  blocks_ = 0;
  last_.clear();
  upload_.reset();
  upload_malformed_ = upload_ended_ = upload_failed_ = false;
}

// The order of the tests matters: damage first, then a repeat of the last block, then a new
// command, and only then faults. A repeat thus gets a plain ACK without being counted or refused
// again.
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
    Note(what + ": checksum " + std::to_string(sum) + " is wrong, sum is " + std::to_string(Sum(data)) +
         "; NAK");
    Out(kNak);
    return;
  }
  // The same block again after our ACK went astray: answer it, take it once.
  if (blocks_ > 0 && number == last_number_ && data == last_) {
    Out(kAck);
    return;
  }
  // A handheld waiting in PC-link mode takes a command in block 1 as the
  // start of a new exchange: the PC program of the old one broke off.
  if (blocks_ > 0 && number == 1 && IsCommand(data)) {
    Resync(("block 1 \"" + data + "\" came in the middle of a message").c_str());
  }
  FaultPoint point = blocks_ > 0 ? FaultPoint::kData : len == 3 ? FaultPoint::kCommand : FaultPoint::kRequest;
  // The index this block will have once taken. It is counted only further down, so a block refused
  // several times keeps its index and meets the same faults.
  int index = Seen(point) + 1;
  if (Find(FaultKind::kSilent, point, index)) {
    state_ = State::kSilent;
    return;
  }
  if (Find(FaultKind::kHangup, point, index)) {
    state_ = State::kHungUp;
    return;
  }
  // One byte for each refusal due at this index, rebuilt on every try; refusals_ tells how many
  // are already sent. A fault with repeat 2 gives two bytes: tries one and two get them, and on
  // the third 2 < 2 fails, so the block is taken.
  std::string answers;
  for (const Fault& f : config_.faults) {
    bool answer = f.kind == FaultKind::kSendNak || f.kind == FaultKind::kSendCan ||
                  f.kind == FaultKind::kSendStray;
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
  // The cast makes the number after 255 a 0. A wrong number is only noted; the block is still
  // taken, and the next number is expected to follow from it.
  uint8_t expected = blocks_ == 0 ? 1 : static_cast<uint8_t>(last_number_ + 1);
  if (number != expected) Note(what + ": expected block number " + std::to_string(expected));
  Count(point);
  // blocks_ is raised after this, because TakeData reads 1 as the first block behind the request.
  if (blocks_ == 0) {
    first_ = data;
  } else {
    TakeData(data);
  }
  ++blocks_;
  last_ = data;
  last_number_ = number;
  Out(kAck);
  SendAfter(point, Seen(point));
}

// A later block of a message. Those of an RFD request carry the file, which
// goes into a temporary file as it comes; the blocks of any other message
// are only counted.
void Zaurus::TakeData(const std::string& data) {
  // A three-byte first block is a command, even if it reads "RFD"; whatever follows it is not
  // stored.
  if (first_.size() == 3 || first_.compare(0, 3, "RFD") != 0) return;
  // The file is made even when the first data block is already the end mark, so that an empty
  // upload has something to commit.
  if (blocks_ == 1) upload_ = storage_.NewFile();
  bool end = data == "RFD";
  if (upload_ended_ || data.compare(0, 3, "RFD") != 0) upload_malformed_ = true;
  upload_ended_ = upload_ended_ || end;
  if (upload_malformed_ || end || upload_failed_) {
    if (upload_malformed_) upload_.reset();
    return;
  }
  // A failure is noted once, since later blocks return above. They still get their ACK; the PC
  // learns of it from the refusal in the reply.
  if (upload_ == nullptr || !upload_->Append(data.substr(3))) {
    Note("the data of \"" + Printable(first_) +
         "\" cannot be kept: no room in the folder, or it cannot be written");
    upload_.reset();
    upload_failed_ = true;
  }
}

void Zaurus::TakeEot() {
  if (blocks_ == 0) {
    Note("EOT without a block before it; ignored");
    return;
  }
  int n = Count(FaultPoint::kPcEot);
  if (Find(FaultKind::kSilent, FaultPoint::kPcEot, n)) {
    state_ = State::kSilent;
    return;
  }
  if (StartTrickle(FaultPoint::kPcEot, n)) return;
  // Stray bytes go out ahead of the ACK here, whereas at a block they are sent instead of it.
  for (const Fault& f : config_.faults) {
    if (f.kind == FaultKind::kSendStray && Hits(f, FaultPoint::kPcEot, n)) {
      output_.append(static_cast<size_t>(f.repeat), static_cast<char>(kStray));
    }
  }
  Out(kAck);
  SendAfter(FaultPoint::kPcEot, n);
  state_ = State::kAwaitEnq;
}

void Zaurus::TakeEnq() {
  int n = Count(FaultPoint::kPcEnq);
  if (Find(FaultKind::kSilent, FaultPoint::kPcEnq, n)) {
    state_ = State::kSilent;
    return;
  }
  // The reply is built from the held message, so it comes before DropMessage. This also does the
  // work asked for, such as storing or erasing, even if a trickle then takes the reply's place.
  BuildReply();
  DropMessage();
  int r = Count(FaultPoint::kReply);
  reply_faults_ = ReplyFaults();
  for (const Fault& f : config_.faults) {
    if (!Hits(f, FaultPoint::kReply, r)) continue;
    switch (f.kind) {
      case FaultKind::kSendCan: reply_faults_.can += f.repeat; break;
      case FaultKind::kNoise: reply_faults_.noise += f.repeat; break;
      case FaultKind::kEndless: reply_faults_.endless = true; break;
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
  reply_number_ = 1;
  repeating_ = false;
  if (StartTrickle(FaultPoint::kReply, r)) return;
  SendReplyBlock();
}

// Blocks a payload of `size` bytes takes; one without payload takes one.
size_t Zaurus::BlocksFor(uint64_t size) const {
  uint64_t per_block = static_cast<uint64_t>(config_.block_size);
  return size == 0 ? 1 : static_cast<size_t>((size + per_block - 1) / per_block);
}

// Only the pointer to the code is kept, so it must point to a string that outlives the reply, as
// kAccept and kRefusal do.
void Zaurus::Answer(const char* code, const std::string& payload) {
  ClearReply();
  reply_code_ = code;
  reply_payload_ = payload;
  reply_blocks_ = BlocksFor(payload.size());
}

void Zaurus::AnswerFile(std::unique_ptr<FileReader> file) {
  ClearReply();
  reply_code_ = kAccept;
  reply_blocks_ = BlocksFor(file->Size());
  reply_file_ = std::move(file);
}

void Zaurus::ClearReply() {
  reply_code_ = kRefusal;
  // Swapping with a fresh string gives back the memory of a long listing, which clear() need not
  // do.
  std::string().swap(reply_payload_);
  reply_file_.reset();
  reply_blocks_ = 0;
  reply_next_ = 0;
}

// Code and payload of the reply block `reply_next_`. A file that gives fewer
// bytes than its size promised ends the reply there, with the refusal code.
std::string Zaurus::NextReplyData() {
  size_t size = static_cast<size_t>(config_.block_size);
  if (reply_file_ == nullptr) {
    return reply_code_ + reply_payload_.substr(std::min(reply_payload_.size(), reply_next_ * size), size);
  }
  uint64_t left = reply_file_->Size() - static_cast<uint64_t>(reply_next_) * size;
  std::string piece;
  if (!reply_file_->ReadPiece(static_cast<size_t>(std::min<uint64_t>(left, size)), &piece)) {
    Note("the file gave fewer bytes than its size; the reply ends there, with the refusal code");
    reply_blocks_ = reply_next_ + 1;
    return kRefusal;
  }
  return reply_code_ + piece;
}

void Zaurus::BuildReply() {
  ClearReply();
  reply_is_get_ = false;
  reply_ends_link_ = false;
  if (blocks_ == 0) {
    Note("ENQ without a message");
    Answer(kRefusal);
    return;
  }
  if (first_.size() != 3) {
    AnswerRequest();
    return;
  }
  pending_open_.clear();
  if (blocks_ > 1) {
    Note("command \"" + Printable(first_) + "\" followed by more blocks");
    Answer(kRefusal);
    return;
  }
  AnswerCommand(first_);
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
    if (const Fault* f = Find(FaultKind::kPayload, FaultPoint::kCfu, Count(FaultPoint::kCfu)))
      payload = f->bytes;
  }
  if (Find(FaultKind::kRefuse, FaultPoint::kOpen, n)) {
    Answer(kRefusal);
    return;
  }
  pending_open_ = command;
  Answer(kAccept, payload);
}

void Zaurus::AnswerRequest() {
  const std::string& first = first_;
  std::string opening;
  // Taken out at once, so an opening serves one request, even one that is refused below.
  opening.swap(pending_open_);
  // Seen and not Count: TakeBlock has counted this request already.
  if (Find(FaultKind::kRefuse, FaultPoint::kRequest, Seen(FaultPoint::kRequest))) {
    Answer(kRefusal);
    return;
  }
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
  if (code != "RFD" && blocks_ > 1) {
    Note(code + " request followed by more blocks");
    Answer(kRefusal);
    return;
  }
  // Three code bytes and the NUL come off: "RFU" "S1:HI.TXT" NUL is 13 bytes and leaves 9. The
  // length is at least 4 here, as BuildReply sends three-byte blocks to AnswerCommand.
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
    Answer(kAccept, Listing(storage_.List(), storage_.FolderTime(), local.empty() ? "*.*" : local));
    return;
  }
  if (!IsPlainName(local)) {
    Answer(kRefusal);
    return;
  }
  bool folder = false;
  std::string stored = FindName(local, &folder);

  if (code == "RFD") {
    AnswerUpload(local, stored, folder);
    return;
  }
  if (stored.empty() || folder) {
    Answer(kRefusal);
    return;
  }
  if (code == "RFU") {
    std::unique_ptr<FileReader> file = storage_.OpenFile(stored);
    if (file == nullptr) {
      Answer(kRefusal);
      return;
    }
    reply_is_get_ = true;
    AnswerFile(std::move(file));
    return;
  }
  Answer(storage_.Remove(stored) ? kAccept : kRefusal);  // RFC
}

// The end of an RFD message: its data, in a temporary file by now, takes the
// name, or the file already there under that name in another case.
void Zaurus::AnswerUpload(const std::string& local, const std::string& stored, bool folder) {
  if (upload_malformed_ || !upload_ended_) {
    Note("RFD data blocks malformed: each must be \"RFD\" and bytes, the last \"RFD\" alone");
    Answer(kRefusal);
    return;
  }
  if (!IsStoredName(local)) {
    Note("\"" + Printable(local) + "\" is refused: no name a handheld holds");
    Answer(kRefusal);
    return;
  }
  bool stored_ok = !folder && !upload_failed_ && upload_ != nullptr &&
                   upload_->Commit(stored.empty() ? local : stored);
  Answer(stored_ok ? kAccept : kRefusal);
}

// An exact match wins over one that differs in case, wherever it stands in the list; without one,
// the first other-case match counts. *folder is written only on a match, so the caller must set it
// first.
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

void Zaurus::SendBetweenBlocks() {
  output_.append(static_cast<size_t>(reply_faults_.can), static_cast<char>(kCan));
  output_.append(static_cast<size_t>(reply_faults_.noise), static_cast<char>(kStray));
}

void Zaurus::SendReplyBlock() {
  const ReplyFaults& f = reply_faults_;
  SendBetweenBlocks();
  // A repeat sends the block just sent once more; a reply without end goes on
  // with its last block's data, numbered on. Any other block is the reply's next.
  if (!repeating_ && reply_next_ < reply_blocks_) sent_data_ = NextReplyData();
  const std::string& data = sent_data_;
  // Faults in the block's form apply while reply_next_ is 0, which includes a repeated copy of the
  // first block.
  bool first = reply_next_ == 0;
  uint8_t number = reply_number_;
  std::string block;
  auto put = [&block](unsigned b) { block.push_back(static_cast<char>(b & 0xFF)); };
  if (first && f.short_len) {
    // Well formed but too short for a code: "DO" with its own right sum, 0x44 + 0x4F = 0x93.
    std::string two = data.substr(0, 2);
    put(kSoh), put(number), put(255 - number), put(2), put(0);
    block += two;
    put(Sum(two)), put(Sum(two) >> 8);
  } else {
    // Claims 16 bytes more than follow, so "DOK" goes out with length 19. The engine falls silent
    // afterwards, leaving the PC to wait for the rest.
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
  // Counts acknowledged blocks of a file reply only, and not the copy sent by a repeat fault,
  // which would otherwise use up an index.
  int get_block = reply_is_get_ && !repeating_ ? Count(FaultPoint::kGetBlock) : 0;
  repeating_ = false;
  if (get_block > 0 && Find(FaultKind::kHangup, FaultPoint::kGetBlock, get_block)) {
    state_ = State::kHungUp;
    return;
  }
  if (get_block > 0 && Find(FaultKind::kRepeat, FaultPoint::kGetBlock, get_block)) {
    repeating_ = true;  // the same block, number and all, as if our ACK went astray
    SendReplyBlock();
    return;
  }
  if (reply_next_ == 0 && reply_faults_.silent_after_first) {
    state_ = State::kSilent;
    return;
  }
  ++reply_number_;
  // With endless, reply_next_ passes reply_blocks_, and SendReplyBlock then sends the old data
  // under new numbers.
  if (++reply_next_ < reply_blocks_ || reply_faults_.endless) {
    SendReplyBlock();
    return;
  }
  SendBetweenBlocks();
  Out(kEot);
  state_ = State::kAwaitEotAck;
}

}  // namespace zsim
