// The game's catalogue of ten campaigns of ten missions, the fixed texts of the
// campaign menu, and the campaign and mission menus that the completion and default
// editors choose through. Each caller marks the lines between filling and showing.
#pragma once

#include <array>
#include <cstdint>

#include "pilotfile/pilot_file.h"

struct mouse;

constexpr int CATALOGUE_SIZE = CAMPAIGN_COUNT * MISSIONS_PER_CAMPAIGN;
constexpr int catalogue_index(int c, int m) { return c * MISSIONS_PER_CAMPAIGN + m; }

// The columns a caller may put its mark in; both hold a blank in the filled lines.
constexpr int CAMPAIGN_MARK_COL = 3;
constexpr int MISSION_MARK_COL = 0;

inline constexpr std::array<const char*, CAMPAIGN_COUNT> campaign_names = {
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

// In catalogue order: mission m of campaign c at c * 10 + m.
inline constexpr std::array<const char*, CATALOGUE_SIZE> mission_names = {
    // 0: Comanche Training
    "Oil Tank Holiday", "DUI Enforcement", "Flying Werewolves", "Wing Leader",
    "Deadman's Grotto", "Mayan Malay", "Night Strike", "Afghan Unrest",
    "Werewolf Jamboree", "The Kilauea Encounter",
    // 1: Operation Maximum Overkill
    "Werewolves on Patrol", "The Last Sacrifice", "Tactical Run", "Rivers Run Deep",
    "Night of Death", "Thirsty Werewolves", "Spiritual Reclamation",
    "Volcanic Nightmare", "Valley of Instant Death", "Wolfpack",
    // 2: Operation Overload
    "Snow Flight", "Night Scout", "Armored Turkeys", "Jokers' Wild", "Renegade",
    "Troop Training", "Kilauea II", "Eco-War", "Armed Response", "Invisible Stalkers",
    // 3: Operation Restore Peace
    "D.E.A. Sweep", "Roadblock", "SCUD Hunt", "Penguin Peril", "Thieve's Penalty",
    "Turkeys in the Snow", "Nemesis", "Wild Cats", "Strip Mining Massacre",
    "Let's Get Dangerous",
    // 4: Operation Clean Sweep
    "Aztec Knight", "The Dagger", "The Sword", "The Shield", "Thunder Storm", "Newbies",
    "Overdrive", "Fire Road", "Repoman", "Snowbound",
    // 5: Operation Silver Dove
    "Veiled Plunder", "Siberian Chill", "Peace Dividend", "Into The Fire", "Gauntlet",
    "Mr. Sandman", "Playtime", "Kilauea III", "Cold Fusion", "Kliegspeil - Wargames",
    // 6: Operation Whirlwind
    "Frost Bite", "Spy Catcher", "Rockets And Solitaire", "Scattershot", "Bushwacked",
    "Night Sweep", "Maximum Afterburn", "Deep Waters", "Preventative Medicine",
    "Dark Knights",
    // 7: Operation Over The Edge
    "Icebreaker", "Power Surge", "Hell From Above", "Snow Burn", "White Night",
    "Fire Zone", "Vendetta", "Rubicon", "Intruder Alert", "Tactical Nightmare",
    // 8: Operation Terminal Velocity
    "Hit And Run", "Deliverance", "Relative Obscurity", "Protect And Serve",
    "Retreat And Skulduggery", "Hostile Parties", "Sacrificial Lamb", "Surgical Strike",
    "Terror In The Trenches", "Deadly Coup",
    // 9: Operation Zephyr
    "Bug Hunt", "Rust Bucket Brigade", "Leap Of Faith", "Birds Of Prey", "Vertigo",
    "Aggravated Assault", "Turnabout", "Target Acquisition", "Cold Shoulder", "Cyclone",
};

inline constexpr std::array<const char*, CAMPAIGN_COUNT> campaign_menu_texts = {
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

// Copies the ten campaign_menu_texts into campaign_lines.
void fill_campaign_lines();
// Lists the missions of campaign c (0..9) in mission_lines: two blanks, then the
// name blank-filled to 27 characters.
void fill_mission_lines(int c);

// Shows the campaign menu over campaign_lines: the campaign index 0..9, or
// MENU_NO_CHOICE when the user backs out.
std::int16_t choose_campaign(mouse* m);
// Shows the mission menu over mission_lines: the mission index 0..9 within the
// campaign the lines were filled for, or MENU_NO_CHOICE.
std::int16_t choose_mission(mouse* m);
