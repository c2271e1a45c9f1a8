// The list of what the edits change, in the player's words: each field the editors
// change named once, with its old and new value, and nothing for what is the same.
#include "pilotfile/pilot_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pilot_builder.h"

namespace {

// A file as a player has it: two pilots with names and figures, one empty slot,
// the default mission of pilot 1 at campaign 2, mission 5, pilot 2's last mission
// completed and a medal 7 for campaign 5.
pilot_image base_file() {
  pilot_builder b;
  b.pattern()
      .name(0, "R. HALVORSEN")
      .name(1, "T. OKONKWO")
      .empty_slot(2)
      .score(1, 5000)
      .kills(1, 31)
      .missions_won(1, 12)
      .default_campaign(0, 1)
      .default_mission(0, 1, 4)
      .mission_done(0, 2, 3, 0)
      .mission_done(1, 9, 9, 1);
  for (int p = 0; p < PILOT_COUNT; ++p) b.no_medals(p);
  return b.medal(1, 4, 7).image();
}

struct change_case {
  const char* what;
  std::function<void(pilot_builder&)> edit;
  std::vector<std::string> want;
};

TEST(PilotChanges, EachEditInThePlayersWords) {
  const change_case cases[] = {
      {"nothing", [](pilot_builder&) {}, {}},
      {"kills", [](pilot_builder& b) { b.kills(1, 120); }, {"Pilot 2, kills: 31 \u2192 120"}},
      {"score to 0", [](pilot_builder& b) { b.score(1, 0); }, {"Pilot 2, score: 5000 \u2192 0"}},
      {"the largest score", [](pilot_builder& b) { b.score(7, 4294967295U); },
       {"Pilot 8, score: 0 \u2192 4294967295"}},
      // The roster's digits change with the count and are not a change of their own.
      {"victorious missions", [](pilot_builder& b) { b.missions_won(1, 13); },
       {"Pilot 2, victorious missions: 12 \u2192 13"}},
      {"a mission completed", [](pilot_builder& b) { b.mission_done(0, 2, 3, 1); },
       {"Pilot 1, campaign 3, mission 4: completed"}},
      {"a mission no longer completed", [](pilot_builder& b) { b.mission_done(1, 9, 9, 0); },
       {"Pilot 2, campaign 10, mission 10: not completed"}},
      {"the default mission in another campaign",
       [](pilot_builder& b) { b.default_campaign(0, 4).default_mission(0, 4, 0); },
       {"Pilot 1, default mission: campaign 5, mission 1"}},
      {"the default mission in the same campaign", [](pilot_builder& b) { b.default_mission(0, 1, 6); },
       {"Pilot 1, default mission: campaign 2, mission 7"}},
      {"a campaign's own mission, the default staying", [](pilot_builder& b) { b.default_mission(0, 3, 2); },
       {"Pilot 1, campaign 4, default mission: 1 \u2192 3"}},
      {"a medal given", [](pilot_builder& b) { b.medal(0, 2, 1); }, {"Pilot 1, medal 3: 0 \u2192 1"}},
      {"a medal taken", [](pilot_builder& b) { b.medal(1, 4, NO_MEDAL); }, {"Pilot 2, medal 5: 7 \u2192 0"}},
      {"a name", [](pilot_builder& b) { b.name(1, "T. OKONKWO JR"); },
       {"Pilot 2, name: \"T. OKONKWO\" \u2192 \"T. OKONKWO JR\""}},
      {"a pilot in an empty slot", [](pilot_builder& b) { b.name(2, "NEW"); },
       {"Pilot 3, name: empty \u2192 \"NEW\""}},
      {"a pilot taken away", [](pilot_builder& b) { b.empty_slot(1); }, {"Pilot 2: empty"}},
      {"bytes the program never reads", [](pilot_builder& b) { b.byte(344, 0).byte(1449, 0); },
       {"Other bytes of the file: 2 changed"}},
      {"the file's last byte alone", [](pilot_builder& b) { b.byte(1449, 0); }, {"Other bytes of the file: 1 changed"}},
      {"the roster's digits alone", [](pilot_builder& b) { b.missions_text(1, '9', '9', '9'); },
       {"Other bytes of the file: 3 changed"}},
      // Several edits: by pilot, then in the order of the pilot editing menu.
      {"several",
       [](pilot_builder& b) {
         b.medal(1, 0, 10).kills(1, 32).score(0, 1).mission_done(1, 0, 0, 1).default_campaign(1, 2).kills(0, 9);
       },
       {"Pilot 1, score: 0 \u2192 1", "Pilot 1, kills: 0 \u2192 9", "Pilot 2, kills: 31 \u2192 32",
        "Pilot 2, campaign 1, mission 1: completed", "Pilot 2, default mission: campaign 3, mission 1",
        "Pilot 2, medal 1: 0 \u2192 10"}},
  };
  const pilot_image before = base_file();
  for (const change_case& c : cases) {
    pilot_builder b(before);
    c.edit(b);
    EXPECT_EQ(pilot_changes(before, b.image()), c.want) << c.what;
  }
}

// Back to where it was is no change: the list compares values, not a history.
TEST(PilotChanges, AnEditUndoneLeavesNothing) {
  const pilot_image before = base_file();
  pilot_builder b(before);
  b.kills(1, 120).medal(0, 0, 3);
  ASSERT_FALSE(pilot_changes(before, b.image()).empty());
  b.kills(1, 31).medal(0, 0, NO_MEDAL);
  EXPECT_EQ(pilot_changes(before, b.image()), std::vector<std::string>{});
}

}  // namespace
