// The real kestrel binary in a pseudo-terminal, driven as the user drives it: a
// pilot is chosen, one of the six editing entries changes a field, the file is saved
// with y, and the bytes on disk show exactly that change and nothing else.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/e2e_screens.h"
#include "harness/vterm_harness.h"
#include "pilot_builder.h"

namespace {


// Screen cells, row first, from the windows' places on the 80 x 25 screen.
constexpr int EDITING_LINE_ROW = 9, EDITING_LINE_COL = 15;
constexpr int CAMPAIGN_TITLE_ROW = 5, CAMPAIGN_TITLE_COL = 28;
constexpr int CAMPAIGN_LINE_ROW = 7, CAMPAIGN_LINE_COL = 24;
constexpr int MISSION_TITLE_ROW = 5, MISSION_TITLE_COL = 29;
constexpr int MISSION_LINE_ROW = 7, MISSION_LINE_COL = 25;
constexpr int MEDALS_TITLE_ROW = 5, MEDALS_TITLE_COL = 30;
constexpr int MEDAL_LINE_ROW = 7, MEDAL_LINE_COL = 20;

const std::string CAMPAIGN_TITLE = "CAMPAIGN SELECTION MENU";
const std::string MISSION_TITLE = "MISSION SELECTION MENU";
const std::string MEDALS_TITLE = "MEDALS SELECTION MENU";

constexpr char32_t COMPLETED_GLYPH = U'\u2302';  // code page 437 byte 0x7F
constexpr char32_t DEFAULT_GLYPH = U'\u221A';    // code page 437 byte 0xFB

constexpr int CGA_BLUE = 1, CGA_LIGHT_GREY = 7;

std::string temp_path(const char* name) {
  return ::testing::TempDir() + "kestrel_editors_e2e_" + std::to_string(getpid()) + "_" + name;
}

// Eight named pilots with ordinary values over a patterned file.
pilot_image starting_image() {
  pilot_builder b;
  b.pattern();
  const char* names[] = {"ALPHA", "BRAVO", "CHARLIE", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL"};
  for (int p = 0; p < PILOT_COUNT; ++p) {
    b.name(p, names[p])
        .score(p, 1000 * (p + 1))
        .missions_won(p, 10 + p)
        .kills(p, 20 + p)
        .no_medals(p)
        .default_campaign(p, 0);
    for (int c = 0; c < CAMPAIGN_COUNT; ++c) b.default_mission(p, c, 0);
  }
  return b.image();
}

std::vector<std::uint8_t> with_bytes(const pilot_image& img,
                                     const std::vector<std::pair<int, std::uint8_t>>& bytes) {
  std::vector<std::uint8_t> out(img.begin(), img.end());
  for (auto [offset, value] : bytes) out[offset] = value;
  return out;
}

// One run of the program on a file of its own.
class editing_run {
 public:
  explicit editing_run(const char* name) : path_(temp_path(name)) {}
  ~editing_run() { ::unlink(path_.c_str()); }
  editing_run(const editing_run&) = delete;
  editing_run& operator=(const editing_run&) = delete;

  // Writes the file, starts the program and waits past the logo to the roster.
  void start(const pilot_image& img) {
    ASSERT_TRUE(write_image_file(path_, img));
    vterm_harness::options o;
    o.args = {path_};
    h_ = std::make_unique<vterm_harness>(o);
    ASSERT_TRUE(h_->start());
    // The logo's frame reaches the last cell; any key then ends the logo.
    ASSERT_TRUE(h_->wait_for([&] { return h_->cell_at(24, 79).ch == U'\u255D'; }, WAIT_MS));
    enter();
    ASSERT_TRUE(wait_text(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE));
  }

  vterm_harness& h() { return *h_; }

  bool wait_text(int row, int col, const std::string& text) {
    return h_->wait_for_text(row, col, text, WAIT_MS);
  }
  bool wait_glyph(int row, int col, char32_t ch) {
    return h_->wait_for([&] { return h_->cell_at(row, col).ch == ch; }, WAIT_MS);
  }
  bool shows(int row, int col, const std::string& text) {
    return h_->text_at(row, col, static_cast<int>(text.size())) == text;
  }
  void down(int times) {
    for (int i = 0; i < times; ++i) h_->key(VTERM_KEY_DOWN);
  }
  void enter() { h_->key(VTERM_KEY_ENTER); }
  void esc() { h_->key(VTERM_KEY_ESCAPE); }
  void type(const std::u32string& text) { h_->type(text); }

  // From the roster to pilot index p's editing menu.
  void open_pilot(int p) {
    down(p);
    enter();
    ASSERT_TRUE(wait_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE));
  }

  // Esc from the editing menu, the save entry, y, then Esc out of the program.
  void back_save_and_quit() {
    esc();
    ASSERT_TRUE(wait_text(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE));
    // Up from the first pilot wraps to the QUIT line; once more is SAVE.
    h_->key(VTERM_KEY_UP);
    h_->key(VTERM_KEY_UP);
    enter();
    ASSERT_TRUE(wait_text(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION));
    type(U"y");
    enter();
    ASSERT_TRUE(h_->wait_for(
        [&] {
          return !shows(SAVE_QUESTION_ROW, SAVE_QUESTION_COL, SAVE_QUESTION) &&
                 shows(ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE);
        },
        WAIT_MS));
    esc();
    vterm_harness::exit_result result;
    ASSERT_TRUE(h_->wait_exit(result, WAIT_MS));
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);
  }

  std::vector<std::uint8_t> file_bytes() const { return read_file_bytes(path_); }

 private:
  std::string path_;
  std::unique_ptr<vterm_harness> h_;
};

// ---- the road of one edit ----

TEST(EditorsEndToEnd, KillsOfPilotTwoSavedAsTheOnlyChange) {
  const pilot_image img = starting_image();
  editing_run run("road");
  ASSERT_NO_FATAL_FAILURE(run.start(img));
  ASSERT_NO_FATAL_FAILURE(run.open_pilot(1));
  EXPECT_TRUE(run.wait_text(EDITING_LINE_ROW + 2, EDITING_LINE_COL,
                            "3)   Edit Total Number of KILLS - 21             "));
  const auto menu_cell = run.h().cell_at(EDITING_LINE_ROW + 2, EDITING_LINE_COL);
  EXPECT_EQ(menu_cell.bg, CGA_BLUE);
  EXPECT_EQ(menu_cell.fg, CGA_LIGHT_GREY);
  run.type(U"3");
  run.enter();
  ASSERT_TRUE(run.wait_text(12, 16, "  Your Pilot's number of KILLS is 21.  Enter"));
  run.type(U"120");
  run.enter();
  ASSERT_TRUE(run.wait_text(EDITING_LINE_ROW + 2, EDITING_LINE_COL,
                            "3)   Edit Total Number of KILLS - 120            "));
  ASSERT_NO_FATAL_FAILURE(run.back_save_and_quit());
  // kills of pilot index 1: bytes 542..545.
  EXPECT_EQ(byte_differences(with_bytes(img, {{542, 0x78}, {543, 0}, {544, 0}, {545, 0}}),
                             run.file_bytes()),
            "");
}

// ---- one path through each entry ----

TEST(EditorsEndToEnd, ScoreEntry) {
  const pilot_image img = starting_image();
  editing_run run("score");
  ASSERT_NO_FATAL_FAILURE(run.start(img));
  ASSERT_NO_FATAL_FAILURE(run.open_pilot(0));
  run.enter();
  ASSERT_TRUE(run.wait_text(12, 16, "  Your Pilot's SCORE is currently 1000"));
  run.type(U"94967295");
  run.enter();
  ASSERT_TRUE(run.wait_text(EDITING_LINE_ROW, EDITING_LINE_COL,
                            "1)   Edit Pilot Total SCORE - 94967295           "));
  ASSERT_NO_FATAL_FAILURE(run.back_save_and_quit());
  // score of pilot index 0: bytes 506..509.
  EXPECT_EQ(byte_differences(
                with_bytes(img, {{506, 0xFF}, {507, 0x15}, {508, 0xA9}, {509, 0x05}}),
                run.file_bytes()),
            "");
}

TEST(EditorsEndToEnd, VictoriousMissionsEntry) {
  const pilot_image img = starting_image();
  editing_run run("missions");
  ASSERT_NO_FATAL_FAILURE(run.start(img));
  ASSERT_NO_FATAL_FAILURE(run.open_pilot(3));
  run.down(1);
  run.enter();
  ASSERT_TRUE(run.wait_text(12, 13, "  Your Pilot's number of VICTORIOUS MISSIONS is 13"));
  run.type(U"305");
  run.enter();
  ASSERT_TRUE(run.wait_text(EDITING_LINE_ROW + 1, EDITING_LINE_COL,
                            "2)   Edit Number of Victorious MISSIONS - 305    "));
  ASSERT_NO_FATAL_FAILURE(run.back_save_and_quit());
  // Pilot index 3: missions_won at 486..489, missions_text at 132..134.
  EXPECT_EQ(byte_differences(with_bytes(img, {{486, 0x31}, {487, 0x01}, {488, 0}, {489, 0},
                                              {132, '3'}, {133, '0'}, {134, '5'}}),
                             run.file_bytes()),
            "");
}

TEST(EditorsEndToEnd, MissionCompletionEntry) {
  const pilot_image img = starting_image();
  editing_run run("completion");
  ASSERT_NO_FATAL_FAILURE(run.start(img));
  ASSERT_NO_FATAL_FAILURE(run.open_pilot(2));
  run.type(U"4");
  run.enter();
  ASSERT_TRUE(run.wait_text(CAMPAIGN_TITLE_ROW, CAMPAIGN_TITLE_COL, CAMPAIGN_TITLE));
  run.down(2);
  run.enter();
  ASSERT_TRUE(run.wait_text(MISSION_LINE_ROW + 1, MISSION_LINE_COL, "  Night Scout"));
  run.down(1);
  run.enter();
  ASSERT_TRUE(run.wait_text(12, 6, "  Mission: Night Scout is currently INCOMPLETE."));
  run.type(U"1");
  run.enter();
  // The same campaign's list comes back with the mission marked.
  ASSERT_TRUE(run.wait_glyph(MISSION_LINE_ROW + 1, MISSION_LINE_COL, COMPLETED_GLYPH));
  EXPECT_TRUE(run.shows(MISSION_LINE_ROW + 1, MISSION_LINE_COL + 1, " Night Scout"));
  run.esc();
  ASSERT_TRUE(run.wait_text(CAMPAIGN_TITLE_ROW, CAMPAIGN_TITLE_COL, CAMPAIGN_TITLE));
  run.esc();
  ASSERT_TRUE(run.wait_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE));
  ASSERT_NO_FATAL_FAILURE(run.back_save_and_quit());
  // Pilot index 2, campaign 2, mission 1: 570 + 200 + 21.
  EXPECT_EQ(byte_differences(with_bytes(img, {{791, 1}}), run.file_bytes()), "");
}

TEST(EditorsEndToEnd, DefaultCampaignAndMissionEntry) {
  const pilot_image img = starting_image();
  editing_run run("default");
  ASSERT_NO_FATAL_FAILURE(run.start(img));
  ASSERT_NO_FATAL_FAILURE(run.open_pilot(4));
  run.type(U"5");
  run.enter();
  ASSERT_TRUE(run.wait_text(CAMPAIGN_TITLE_ROW, CAMPAIGN_TITLE_COL, CAMPAIGN_TITLE));
  EXPECT_TRUE(run.wait_glyph(CAMPAIGN_LINE_ROW, CAMPAIGN_LINE_COL + 3, DEFAULT_GLYPH));
  run.down(5);
  run.enter();
  ASSERT_TRUE(run.wait_text(MISSION_TITLE_ROW, MISSION_TITLE_COL, MISSION_TITLE));
  ASSERT_TRUE(run.wait_glyph(MISSION_LINE_ROW, MISSION_LINE_COL, DEFAULT_GLYPH));
  run.down(3);
  run.enter();
  // Back at the campaign menu, the mark has moved to the sixth campaign.
  ASSERT_TRUE(run.wait_glyph(CAMPAIGN_LINE_ROW + 5, CAMPAIGN_LINE_COL + 3, DEFAULT_GLYPH));
  EXPECT_EQ(run.h().cell_at(CAMPAIGN_LINE_ROW, CAMPAIGN_LINE_COL + 3).ch, U' ');
  run.esc();
  ASSERT_TRUE(run.wait_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE));
  ASSERT_NO_FATAL_FAILURE(run.back_save_and_quit());
  // Pilot index 4: default_mission of campaign 5 at 392 + 45, default_campaign at 388.
  EXPECT_EQ(byte_differences(with_bytes(img, {{437, 3}, {388, 5}}), run.file_bytes()), "");
}

TEST(EditorsEndToEnd, MedalsEntry) {
  const pilot_image img = starting_image();
  editing_run run("medals");
  ASSERT_NO_FATAL_FAILURE(run.start(img));
  ASSERT_NO_FATAL_FAILURE(run.open_pilot(5));
  run.type(U"6");
  run.enter();
  ASSERT_TRUE(run.wait_text(MEDALS_TITLE_ROW, MEDALS_TITLE_COL, MEDALS_TITLE));
  run.down(1);
  run.enter();
  ASSERT_TRUE(run.wait_text(9, 5, "  You currently DO NOT HAVE a MEDAL for this campaign."));
  run.type(U"7");
  run.enter();
  ASSERT_TRUE(run.wait_text(MEDAL_LINE_ROW + 1, MEDAL_LINE_COL,
                            "2 )   Campaign  2  Completion Medal - 7  "));
  run.esc();
  ASSERT_TRUE(run.wait_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE));
  ASSERT_NO_FATAL_FAILURE(run.back_save_and_quit());
  // Pilot index 5, campaign index 1: slot byte 33, at 43 * 5 + 33.
  EXPECT_EQ(byte_differences(with_bytes(img, {{248, 7}}), run.file_bytes()), "");
}

TEST(EditorsEndToEnd, MouseClicksACampaignAndAMission) {
  const pilot_image img = starting_image();
  editing_run run("mouse");
  ASSERT_NO_FATAL_FAILURE(run.start(img));
  ASSERT_NO_FATAL_FAILURE(run.open_pilot(6));
  run.type(U"5");
  run.enter();
  ASSERT_TRUE(run.wait_text(CAMPAIGN_TITLE_ROW, CAMPAIGN_TITLE_COL, CAMPAIGN_TITLE));
  // "8)   Operation Over The Edge", clicked on its name.
  run.h().click(CAMPAIGN_LINE_ROW + 7, CAMPAIGN_LINE_COL + 10);
  ASSERT_TRUE(run.wait_text(MISSION_LINE_ROW + 2, MISSION_LINE_COL, "  Hell From Above"));
  // "Rubicon", the eighth mission.
  run.h().click(MISSION_LINE_ROW + 7, MISSION_LINE_COL + 4);
  ASSERT_TRUE(run.wait_glyph(CAMPAIGN_LINE_ROW + 7, CAMPAIGN_LINE_COL + 3, DEFAULT_GLYPH));
  run.esc();
  ASSERT_TRUE(run.wait_text(EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE));
  ASSERT_NO_FATAL_FAILURE(run.back_save_and_quit());
  // Pilot index 6: default_mission of campaign 7 at 392 + 67, default_campaign at 390.
  EXPECT_EQ(byte_differences(with_bytes(img, {{459, 7}, {390, 7}}), run.file_bytes()), "");
}

}  // namespace
