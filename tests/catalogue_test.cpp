// The campaign and mission catalogue: the names to the letter, the fixed-width menu
// lines made from them, and the two menus that choose from them, read back from
// the screen of a scripted console.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editors/catalogue.h"
#include "editors_session.h"
#include "menu/menu.h"
#include "menu/menus.h"

namespace {

// Compares the program's campaign and mission names, and the menu lines made from them, with
// separate copies written out here, then runs both selection menus on a scripted console. The name
// tests read the program's tables directly, while the line tests call a fill function and read the
// shared buffers campaign_lines or mission_lines. The menu tests need a fixed order: queue the
// keys, start the window session, fill the lines, then open the menu, which takes its keys from
// the queue. The mission buffer holds one campaign at a time, so it is filled for the wanted
// campaign first.
constexpr const char* CAMPAIGN_NAMES[10] = {
    "Comanche Training",
    "Operation Maximum Overkill",
    "Operation Overload",
    "Operation Restore Peace",
    "Operation Clean Sweep",
    "Operation Silver Dove",
    "Operation Whirlwind",
    "Operation Over The Edge",
    "Operation Terminal Velocity",
    "Operation Zephyr",
};

// The row is the campaign index and the column the mission index, both from 0. Each row needs ten
// names: an eleventh would not compile, but a missing one would leave a null pointer at the end of
// the row and fail the comparison.
constexpr const char* MISSION_NAMES[10][10] = {
    {
        "Oil Tank Holiday", "DUI Enforcement", "Flying Werewolves", "Wing Leader",
        "Deadman's Grotto", "Mayan Malay", "Night Strike", "Afghan Unrest",
        "Werewolf Jamboree", "The Kilauea Encounter",
    },
    {
        "Werewolves on Patrol", "The Last Sacrifice", "Tactical Run", "Rivers Run Deep",
        "Night of Death", "Thirsty Werewolves", "Spiritual Reclamation",
        "Volcanic Nightmare", "Valley of Instant Death", "Wolfpack",
    },
    {
        "Snow Flight", "Night Scout", "Armored Turkeys", "Jokers' Wild", "Renegade",
        "Troop Training", "Kilauea II", "Eco-War", "Armed Response",
        "Invisible Stalkers",
    },
    {
        "D.E.A. Sweep", "Roadblock", "SCUD Hunt", "Penguin Peril", "Thieve's Penalty",
        "Turkeys in the Snow", "Nemesis", "Wild Cats", "Strip Mining Massacre",
        "Let's Get Dangerous",
    },
    {
        "Aztec Knight", "The Dagger", "The Sword", "The Shield", "Thunder Storm",
        "Newbies", "Overdrive", "Fire Road", "Repoman", "Snowbound",
    },
    {
        "Veiled Plunder", "Siberian Chill", "Peace Dividend", "Into The Fire",
        "Gauntlet", "Mr. Sandman", "Playtime", "Kilauea III", "Cold Fusion",
        "Kliegspeil - Wargames",
    },
    {
        "Frost Bite", "Spy Catcher", "Rockets And Solitaire", "Scattershot",
        "Bushwacked", "Night Sweep", "Maximum Afterburn", "Deep Waters",
        "Preventative Medicine", "Dark Knights",
    },
    {
        "Icebreaker", "Power Surge", "Hell From Above", "Snow Burn", "White Night",
        "Fire Zone", "Vendetta", "Rubicon", "Intruder Alert", "Tactical Nightmare",
    },
    {
        "Hit And Run", "Deliverance", "Relative Obscurity", "Protect And Serve",
        "Retreat And Skulduggery", "Hostile Parties", "Sacrificial Lamb",
        "Surgical Strike", "Terror In The Trenches", "Deadly Coup",
    },
    {
        "Bug Hunt", "Rust Bucket Brigade", "Leap Of Faith", "Birds Of Prey", "Vertigo",
        "Aggravated Assault", "Turnabout", "Target Acquisition", "Cold Shoulder",
        "Cyclone",
    },
};

// The trailing blanks count. Every name starts in column 5, so "10)" is followed by one blank less
// than "9)", and the 27 letters of "Operation Terminal Velocity" fill the 32 columns exactly.
constexpr const char* CAMPAIGN_TEXTS[10] = {
    "1)   Comanche Training          ",
    "2)   Operation Maximum Overkill ",
    "3)   Operation Overload         ",
    "4)   Operation Restore Peace    ",
    "5)   Operation Clean Sweep      ",
    "6)   Operation Silver Dove      ",
    "7)   Operation Whirlwind        ",
    "8)   Operation Over The Edge    ",
    "9)   Operation Terminal Velocity",
    "10)  Operation Zephyr           ",
};

// The double-line corner of code page 437; the tests look for its bottom right partner, 0xBC, at
// the opposite corner, which pins down the window's size as well as its place.
constexpr std::uint8_t BORDER_TOP_LEFT = 0xC9;

// resize would also cut a text longer than width, so width must be at least the length of the
// name; the longest mission name has 23 characters against the 27 asked for.
std::string padded(const char* text, std::size_t width) {
  std::string s = text;
  s.resize(width, ' ');
  return s;
}

TEST(Catalogue, CampaignNamesAsTheGameNamesThem) {
  for (int c = 0; c < 10; ++c) {
    SCOPED_TRACE(c);
    EXPECT_STREQ(campaign_names[c], CAMPAIGN_NAMES[c]);
  }
}

TEST(Catalogue, MissionNamesInCatalogueOrder) {
  for (int c = 0; c < 10; ++c) {
    for (int m = 0; m < 10; ++m) {
      SCOPED_TRACE(CAMPAIGN_NAMES[c]);
      SCOPED_TRACE(m);
      // The program keeps its mission names in one flat table, ten to a campaign: campaign 8,
      // mission 4 is entry 84, "Retreat And Skulduggery".
      EXPECT_STREQ(mission_names[c * 10 + m], MISSION_NAMES[c][m]);
    }
  }
}

TEST(Catalogue, CampaignMenuTextsAreTheNumberAndTheNameIn32Columns) {
  for (int c = 0; c < 10; ++c) {
    SCOPED_TRACE(c);
    EXPECT_STREQ(campaign_menu_texts[c], CAMPAIGN_TEXTS[c]);
    EXPECT_EQ(std::strlen(campaign_menu_texts[c]), 32u);
    // The default selector puts its mark in column 3.
    EXPECT_EQ(campaign_menu_texts[c][3], ' ');
  }
}

TEST(Catalogue, CampaignLinesAreCopiesOfTheTexts) {
  // Overwriting the whole buffer removes the terminators too, so the comparison below holds only
  // if the fill writes all 32 characters and the ending null.
  for (auto& line : campaign_lines) std::memset(line, 'x', sizeof line);
  fill_campaign_lines();
  for (int c = 0; c < 10; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(std::string(campaign_lines[c]), CAMPAIGN_TEXTS[c]);
  }
}

TEST(Catalogue, MissionLinesAreTwoBlanksAndTheNameIn27Columns) {
  for (int c = 0; c < 10; ++c) {
    SCOPED_TRACE(CAMPAIGN_NAMES[c]);
    // Done again for each campaign, so that a line left over from the previous one cannot pass for
    // a new one.
    for (auto& line : mission_lines) std::memset(line, 'x', sizeof line);
    fill_mission_lines(c);
    for (int m = 0; m < 10; ++m) {
      SCOPED_TRACE(m);
      const std::string line = mission_lines[m];
      EXPECT_EQ(line.size(), 29u);
      EXPECT_EQ(line, "  " + padded(MISSION_NAMES[c][m], 27));
    }
  }
}

TEST(Catalogue, LongestMissionNamesKeepFourBlanks) {
  struct row {
    const char* name;
    int c, m;
    const char* want;
  };
  // The expected lines are spelled out instead of built with padded, as a check on that helper's
  // arithmetic: 2 blanks, 23 letters and 4 blanks make 29 columns.
  const row rows[] = {
      {"Valley of Instant Death", 1, 8, "  Valley of Instant Death    "},
      {"Retreat And Skulduggery", 8, 4, "  Retreat And Skulduggery    "},
      {"a short one", 4, 5, "  Newbies                    "},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fill_mission_lines(r.c);
    EXPECT_EQ(std::string(mission_lines[r.m]), r.want);
  }
}

// ---- the two menus on the screen ----

constexpr int CAMPAIGN_TOP = 4, CAMPAIGN_LEFT = 22;
// One column further right than the campaign menu, whose window is three columns wider.
constexpr int MISSION_TOP = 4, MISSION_LEFT = 23;

// The test framework builds a new fixture for each test, so no keys are left over from another
// one. The console is a member and the session a local of the test body, so the session ends
// before the console it uses.
class CatalogueMenus : public ::testing::Test {
 protected:
  scripted_console con{test_console()};
};

TEST_F(CatalogueMenus, CampaignMenuStandsAtItsCellsInItsColours) {
  bool looked = false;
  // The look is queued ahead of Esc, so the cells are read while choose_campaign is still waiting
  // with its window open. The flag proves that it ran; without it, a skipped callback would check
  // nothing and still pass.
  con.at(1000).then([&](scripted_console& c) {
    looked = true;
    EXPECT_EQ(c.at_cell(CAMPAIGN_TOP, CAMPAIGN_LEFT).ch, BORDER_TOP_LEFT);
    EXPECT_EQ(c.at_cell(CAMPAIGN_TOP, CAMPAIGN_LEFT).attr, 0x57);
    // Border around a 34 x 15 interior.
    EXPECT_EQ(c.at_cell(CAMPAIGN_TOP + 16, CAMPAIGN_LEFT + 35).ch, 0xBC);
    EXPECT_EQ(c.text(CAMPAIGN_TOP + 1, CAMPAIGN_LEFT + 1 + 5, 23), "CAMPAIGN SELECTION MENU");
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      // The 1 steps over the border and the 2 over the title row and the row below it, so the
      // first line stands at row 4 + 1 + 2 = 7. Its text starts at column 22 + 1 + 1 = 24, one
      // blank inside the border.
      const int row = CAMPAIGN_TOP + 1 + 2 + k, col = CAMPAIGN_LEFT + 1 + 1;
      EXPECT_EQ(c.text(row, col, 32), CAMPAIGN_TEXTS[k]);
      // The first line is selected when the menu opens. Its attribute 0x75 is 0x57 with foreground
      // and background exchanged.
      const int attr = k == 0 ? 0x75 : 0x57;
      for (int i = 0; i < 32; ++i) EXPECT_EQ(c.at_cell(row, col + i).attr, attr);
    }
    EXPECT_EQ(c.text(CAMPAIGN_TOP + 1 + 13, CAMPAIGN_LEFT + 1 + 9, 15), " <Esc>  BACKUP ");
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  fill_campaign_lines();
  EXPECT_EQ(choose_campaign(nullptr), MENU_NO_CHOICE);
  EXPECT_TRUE(looked);
}

TEST_F(CatalogueMenus, MissionMenuStandsAtItsCellsInItsColours) {
  bool looked = false;
  con.at(1000).then([&](scripted_console& c) {
    looked = true;
    EXPECT_EQ(c.at_cell(MISSION_TOP, MISSION_LEFT).ch, BORDER_TOP_LEFT);
    EXPECT_EQ(c.at_cell(MISSION_TOP, MISSION_LEFT).attr, 0x57);
    // Border around a 31 x 15 interior.
    EXPECT_EQ(c.at_cell(MISSION_TOP + 16, MISSION_LEFT + 32).ch, 0xBC);
    EXPECT_EQ(c.text(MISSION_TOP + 1, MISSION_LEFT + 1 + 5, 22), "MISSION SELECTION MENU");
    for (int k = 0; k < 10; ++k) {
      SCOPED_TRACE(k);
      const int row = MISSION_TOP + 1 + 2 + k, col = MISSION_LEFT + 1 + 1;
      EXPECT_EQ(c.text(row, col, 29), "  " + padded(MISSION_NAMES[8][k], 27));
      const int attr = k == 0 ? 0x75 : 0x57;
      for (int i = 0; i < 29; ++i) EXPECT_EQ(c.at_cell(row, col + i).attr, attr);
    }
    EXPECT_EQ(c.text(MISSION_TOP + 1 + 13, MISSION_LEFT + 1 + 8, 15), " <Esc>  BACKUP ");
  });
  con.key(KB_ESC);
  window_session session(con);
  ASSERT_TRUE(session.started);
  // choose_mission is not told the campaign, so this call decides which names appear. Campaign 8
  // includes one of the longest, "Retreat And Skulduggery".
  fill_mission_lines(8);
  EXPECT_EQ(choose_mission(nullptr), MENU_NO_CHOICE);
  EXPECT_TRUE(looked);
}

TEST(Catalogue, MenuChoicesAnswerTheirIndex) {
  struct row {
    const char* name;
    bool missions;  // the mission menu, else the campaign menu
    std::vector<std::uint16_t> keys;
    std::int16_t want;
  };
  const std::uint16_t D = KB_DOWN, U = KB_UP, ENTER = KB_ENTER;
  // Up from the first line wraps to BACKUP, which answers MENU_NO_CHOICE just as Esc does, so a
  // second Up reaches index 9. A digit selects the line with that number, making key 9 answer 8.
  const row rows[] = {
      {"first campaign", false, {ENTER}, 0},
      {"last campaign", false, {D, D, D, D, D, D, D, D, D, ENTER}, 9},
      {"key 1 goes to the first campaign, not the tenth", false, {D, D, D, '1', ENTER}, 0},
      {"key 9", false, {'9', ENTER}, 8},
      {"campaign BACKUP line", false, {U, ENTER}, MENU_NO_CHOICE},
      {"campaign Esc", false, {KB_ESC}, MENU_NO_CHOICE},
      {"first mission", true, {ENTER}, 0},
      {"last mission", true, {U, U, ENTER}, 9},
      {"mission BACKUP line", true, {U, ENTER}, MENU_NO_CHOICE},
      {"mission Esc", true, {KB_ESC}, MENU_NO_CHOICE},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets its own console and session, so a key that one menu left unread cannot reach
    // the next.
    scripted_console script(test_console());
    for (std::uint16_t k : r.keys) {
      // Codes below 0x100 are plain characters, such as the '1' in the table, and are typed as
      // text; larger ones are passed on as whole key codes.
      if (k < 0x100) {
        script.keys(std::string(1, static_cast<char>(k)));
      } else {
        script.key(k);
      }
    }
    window_session session(script);
    ASSERT_TRUE(session.started);
    if (r.missions) {
      fill_mission_lines(9);
      EXPECT_EQ(choose_mission(nullptr), r.want);
    } else {
      fill_campaign_lines();
      EXPECT_EQ(choose_campaign(nullptr), r.want);
    }
  }
}

}  // namespace
