// The line gang shows per board, from the events of its run.
#include "cli/gang_view.h"

#include <gtest/gtest.h>

namespace vexlor::cli {
namespace {



// Events for port 3 are applied in order and the line is checked after each; a fresh status with
// only its port set reads "starting".
TEST(GangView, FollowsTheEventsOfItsOwnPortOnly) {
  PortStatus s;
  s.port = 3;
  EXPECT_EQ(PortLine(s, 0), "COM3  starting");

  ApplyEvent(s, {{"event", "phase"}, {"port", 3}, {"command", "full"}, {"phase", "Full Operation"}});
  ApplyEvent(s, {{"event", "phase"}, {"port", 3}, {"command", "full"},
                 {"phase", "Full Operation - Programming"}});
  ApplyEvent(s, {{"event", "progress"}, {"port", 3}, {"phase", "Full Operation - Programming"},
                 {"done", 512}, {"total", 2048}, {"bytes_per_second", nullptr},
                 {"seconds_left", nullptr}});
  // 512 of 2048 is 25%, and with twelve cells 12 × 512 / 2048 gives 3 filled; a null rate and time
  // left add nothing after the percentage.
  EXPECT_EQ(PortLine(s, 0), "COM3  Full Operation - Programming  [###.........] 25%");

  ApplyEvent(s, {{"event", "progress"}, {"port", 3}, {"phase", "Full Operation - Programming"},
                 {"done", 1024}, {"total", 2048}, {"bytes_per_second", 42803.2},
                 {"seconds_left", 46}});
  // Another board's events and events with fields of the wrong kind change nothing.
  ApplyEvent(s, {{"event", "progress"}, {"port", 4}, {"done", 0}, {"total", 1}});
  // A JSON array in place of an event object must be ignored rather than throw.
  ApplyEvent(s, Json::array({1, 2}));
  ApplyEvent(s, {{"event", "progress"}, {"port", 3}, {"done", "many"}, {"total", 2048},
                 {"bytes_per_second", 42803.2}, {"seconds_left", 46}});
  // This event carries no phase, so the phase shown must still come from the earlier phase events.
  ApplyEvent(s, {{"event", "progress"}, {"port", 3}, {"done", 1024}, {"total", 2048},
                 {"bytes_per_second", 42803.2}, {"seconds_left", 46}});
  const std::string running = PortLine(s, 0);
  // rfind with position 0 tests for a prefix; the rate and time left follow it and are checked in
  // part below.
  EXPECT_EQ(running.rfind("COM3  Full Operation - Programming  [######......] 50%  ", 0), 0u)
      << running;
  EXPECT_NE(running.find("0:46 left"), std::string::npos) << running;
  // A nonzero width cuts the line to that many characters; 0 leaves it whole.
  EXPECT_EQ(PortLine(s, 20), running.substr(0, 20));

  ApplyEvent(s, {{"event", "result"}, {"port", 3}, {"result", "NG"}, {"exit_status", 1},
                 {"elapsed_seconds", 12.34}, {"text", "No.013 Program error"}});
  // The result replaces phase and bar, and 12.34 seconds is shown rounded to one decimal.
  EXPECT_EQ(PortLine(s, 0), "COM3  NG  No.013 Program error  (12.3 s)");
  EXPECT_TRUE(s.ended);
  EXPECT_FALSE(s.ok);
}

TEST(GangView, SectorBySectorTheLineNamesTheSectorTheBarShows) {
  PortStatus s;
  s.port = 1;
  ApplyEvent(s, {{"event", "phase"},
                 {"port", 1},
                 {"command", "program"},
                 {"phase", "Programming"},
                 {"sector", 12}});
  ApplyEvent(s, {{"event", "progress"},
                 {"port", 1},
                 {"phase", "Programming"},
                 {"sector", 12},
                 {"done", 2},
                 {"total", 8}});
  // The sector from the phase and progress events is named beside the phase, and 2 of 8 fills the
  // same 3 of 12 cells as 25%.
  EXPECT_EQ(PortLine(s, 0), "COM1  Programming (Sector Select=12)  [###.........] 25%");
  // A phase of no sector ends it.
  ApplyEvent(s, {{"event", "phase"}, {"port", 1}, {"command", "read"}, {"phase", "Reading"}});
  EXPECT_EQ(PortLine(s, 0), "COM1  Reading");
}

}  // namespace
}  // namespace vexlor::cli
