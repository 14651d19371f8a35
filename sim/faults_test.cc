/*
 * Checks ParseFault from both sides: a few texts field by field, then a list that must be accepted
 * and a list that must be refused. One Fault and one error string serve all the calls.
 */
#include "faults.h"

#include <gtest/gtest.h>

#include <string>

namespace zsim {
namespace {

TEST(FaultsTest, ParseFaultTexts) {
  Fault f;
  std::string error;
  ASSERT_TRUE(ParseFault("nak:3@data:2", &f, &error)) << error;
  EXPECT_EQ(f.kind, FaultKind::kSendNak);
  EXPECT_EQ(f.point, FaultPoint::kData);
  EXPECT_EQ(f.index, 2);
  EXPECT_EQ(f.repeat, 3);
  // f still holds index 2 and repeat 3 from the text before, so the 0 and 1 expected below also
  // show that nothing is carried over.
  ASSERT_TRUE(ParseFault("can@reply", &f, &error)) << error;
  EXPECT_EQ(f.point, FaultPoint::kReply);
  EXPECT_EQ(f.index, 0);
  EXPECT_EQ(f.repeat, 1);
  ASSERT_TRUE(ParseFault("payload:414243@cfu:1", &f, &error)) << error;
  EXPECT_EQ(f.bytes, "ABC");
  for (const char* good :
       {"silent@enq:1", "hangup@get-block:3", "refuse@open:2", "badsum@reply:2", "stray@eot:1", "cut@reply:1",
        "longlen@reply:3", "shortlen@reply:1", "refuse@req:1", "after:06@data:3", "after:3f@eot:1",
        "noise:4@reply:2", "repeat@get-block:3", "endless@reply:2", "trickle:18@reply:2",
        "trickle:3f@eot:1"}) {
    EXPECT_TRUE(ParseFault(good, &f, &error)) << good << ": " << error;
  }
  // Each text breaks one rule: a missing or doubled "@", an unknown name, a pair that is not
  // allowed, a bad position, or an argument that is missing, malformed or not wanted. Only the
  // refusal is checked, not its reason.
  for (const char* bad : {"nak",
                          "nak@open:1",
                          "bogus@cmd:1",
                          "nak@nowhere:1",
                          "nak@cmd:0",
                          "nak@cmd:",
                          "nak:x@cmd:1",
                          "nak:0@cmd:1",
                          "silent:2@enq:1",
                          "payload@cfu:1",
                          "payload:4@cfu:1",
                          "nak@cmd:1@cmd:2",
                          "hangup@reply:1",
                          "refuse@cmd:1",
                          "after@data:1",
                          "after:06@reply:1",
                          "repeat@reply:1",
                          "trickle@reply:1",
                          "endless:2@reply:1",
                          "noise@cmd:1"}) {
    EXPECT_FALSE(ParseFault(bad, &f, &error)) << bad;
  }
}

}  // namespace
}  // namespace zsim
