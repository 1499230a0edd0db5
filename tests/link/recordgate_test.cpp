// Which blocks of the instrument a measurement takes (recordgate): only
// answers to requests sent after its start, with times above 0 that grow,
// and the block still owed at Stop.
#include "recordgate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "datat.h"

namespace {

// Which blocks a measurement takes: only answers to requests after its
// start, with times above 0 that grow; a time that goes back is a restart.
TEST(RecordGateTest, JudgesEachBlock) {
  using V = recordgate::Verdict;
  DATA_T last;
  last.MTIME = 10;
  const struct {
    int requestsBeforeStart;  // requests sent and answered before "START 1"
    int requestsAfterStart;
    double time;
    bool hasLast;
    V verdict;
  } cases[] = {
      {1, 0, 1793, false, V::Stale},  // in flight at Start: the old run's time
      {1, 1, 0.9, false, V::Store},      {0, 1, 0, false, V::NotPositive},
      {0, 1, -1, false, V::NotPositive}, {0, 1, 11, true, V::Store},
      {0, 1, 10, true, V::Repeat},       {0, 1, 3, true, V::Backwards},
      {0, 1, 0, true, V::Backwards},  // a restarted instrument counts from 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    for (int i = 0; i < c.requestsBeforeStart; ++i) recordgate::Requested();
    recordgate::Started();
    for (int i = 0; i < c.requestsAfterStart; ++i) recordgate::Requested();
    recordgate::BlockRead();
    DATA_T block;
    block.MTIME = c.time;
    EXPECT_EQ(recordgate::Judge(block, c.hasLast ? &last : nullptr), c.verdict);
  }
  DATA_T nan;
  nan.MTIME = std::nan("");
  recordgate::Started();
  recordgate::Requested();
  recordgate::BlockRead();
  EXPECT_EQ(recordgate::Judge(nan, nullptr), V::NotPositive);
}

// Around Stop: the block for a request sent before "START 0" is still the
// measurement's, whenever it is read; a block for a later request, or one
// read after the list was replaced, is not.
TEST(RecordGateTest, TheBlockOwedAtStopIsTheMeasurements) {
  const struct {
    const char* events;  // S start, P stop, R request, B block read, E ended
    bool answersRun;
    bool owed;
  } cases[] = {
      {"SRB", true, false},       // running, read, stored on the next request
      {"SRBP", true, false},      // read before Stop, not stored yet
      {"SRBRP", true, true},      // the request in flight at Stop
      {"SRBRPB", true, false},    // ... and its block, read after Stop
      {"SRBRPRB", false, false},  // a request after Stop: the owed one is given up
      {"RSP", false, false},      // no request while it ran
      {"RSPB", false, false},     // the block in flight at Start, read after Stop
      {"SRPEB", false, false},    // the list was replaced before the block came
      {"SRBPSR", false, false},   // the next measurement has started
      {"SRBRPSB", false, false},  // ... with the old one's block in flight
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.events);
    recordgate::Ended();
    for (const char* e = c.events; *e != 0; ++e) {
      switch (*e) {
        case 'S':
          recordgate::Started();
          break;
        case 'P':
          recordgate::Stopped();
          break;
        case 'R':
          recordgate::Requested();
          break;
        case 'B':
          recordgate::BlockRead();
          break;
        case 'E':
          recordgate::Ended();
          break;
      }
    }
    EXPECT_EQ(recordgate::AnswersRun(), c.answersRun);
    EXPECT_EQ(recordgate::LastBlockOwed(), c.owed);
    DATA_T block;
    block.MTIME = 5;
    EXPECT_EQ(recordgate::Judge(block, nullptr) == recordgate::Verdict::Store, c.answersRun);
  }
}

}  // namespace
