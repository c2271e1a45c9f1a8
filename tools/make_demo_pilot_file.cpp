// Writes the demo pilot file examples/DEMO.NAM: five pilots with different careers
// and three empty slots, every byte made here.
#include <cstdint>
#include <cstdio>

#include "pilot_builder.h"

namespace {

constexpr char DEFAULT_OUTPUT[] = "examples/DEMO.NAM";

struct career {
  int slot;
  const char* name;
  std::uint32_t missions_won;
  std::uint32_t score;
  std::uint32_t kills;
  int campaigns_done;     // campaigns with all ten missions complete
  int missions_in_next;   // missions complete in the campaign after them
  std::uint8_t medal;     // medal type for every finished campaign
};

constexpr career CAREERS[] = {
    {0, "R. HALVORSEN", 47, 1'284'550, 212, 4, 3, 2},
    {1, "T. OKONKWO", 0, 0, 0, 0, 0, 0},
    {3, "J. MARSH", 12, 96'300, 31, 1, 2, 1},
    {4, "A. VOSS", 999, 94'967'295, 9999, 10, 0, 10},
    {6, "LT. PELLEGRINO", 5, 20'125, 9, 0, 5, 0},
};
constexpr int EMPTY_SLOTS[] = {2, 5, 7};

void add_career(pilot_builder& b, const career& c) {
  b.name(c.slot, c.name).missions_won(c.slot, c.missions_won).score(c.slot, c.score);
  b.kills(c.slot, c.kills).no_medals(c.slot);
  for (int camp = 0; camp < c.campaigns_done; ++camp) {
    for (int m = 0; m < 10; ++m) b.mission_done(c.slot, camp, m);
    b.medal(c.slot, camp, c.medal);
  }
  const int next = c.campaigns_done;
  if (next < 10) {
    for (int m = 0; m < c.missions_in_next; ++m) b.mission_done(c.slot, next, m);
    b.default_campaign(c.slot, static_cast<std::uint8_t>(next));
    b.default_mission(c.slot, next, static_cast<std::uint8_t>(c.missions_in_next));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = argc > 1 ? argv[1] : DEFAULT_OUTPUT;
  pilot_builder b;
  for (const career& c : CAREERS) add_career(b, c);
  for (int p : EMPTY_SLOTS) b.empty_slot(p).no_medals(p);
  if (!write_image_file(out, b.image())) {
    std::fprintf(stderr, "make_demo_pilot_file: cannot write %s\n", out);
    return 1;
  }
  return 0;
}
