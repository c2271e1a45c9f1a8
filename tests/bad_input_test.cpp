// Hostile typing at every question of the program: every key a keyboard can send,
// control and function keys, characters outside ASCII, and pastes of 500
// characters. No question may keep more than its row holds, no stray byte may
// change, and each field keeps only the values its editor may write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editors/edit_pilot.h"
#include "editors/medals.h"
#include "editors/missions.h"
#include "editors/prompt.h"
#include "editors_session.h"
#include "pilotfile/pilot_file.h"
#include "textwin/keys.h"

namespace {

constexpr int P = 1;

// Every key code the layer can hand a question: each byte as typed, then the keys
// that carry no character.
std::vector<std::uint16_t> every_key() {
  std::vector<std::uint16_t> keys;
  for (int ch = 1; ch < 256; ++ch)
    if (ch != '\r' && ch != 0x1B) keys.push_back(kb_code_for_char(static_cast<std::uint8_t>(ch)));
  for (std::uint16_t k : {KB_UP, KB_DOWN, KB_LEFT, KB_RIGHT, KB_HOME, KB_END, KB_PGUP, KB_PGDN,
                          KB_INS, KB_DEL, KB_SHIFT_TAB, KB_F11, KB_F12})
    keys.push_back(k);
  for (int f = 0; f < 10; ++f) keys.push_back(static_cast<std::uint16_t>(KB_F1 + f * 0x100));
  keys.push_back(0xFFFF);
  keys.push_back(0x0000);
  return keys;
}

struct question {
  const char* name;
  std::function<void(scripted_console&)> open;  // keys that lead to the question
  std::function<void(int)> run;                 // the editor, for pilot P
  std::vector<int> field;                       // offsets the editor may write
  std::function<bool(const pilot_image&)> valid;  // the field holds a value it may write
};

std::vector<question> questions() {
  auto u32 = [](const pilot_image& img, int off) { return get_u32(img, off); };
  return {
      {"score", [](scripted_console&) {}, [](int p) { edit_score(pilot_file(), p); },
       {score_offset(P), score_offset(P) + 1, score_offset(P) + 2, score_offset(P) + 3},
       [=](const pilot_image& img) { return u32(img, score_offset(P)) <= MAX_SCORE; }},
      {"victorious missions", [](scripted_console&) {}, [](int p) { edit_missions_won(pilot_file(), p); },
       {missions_won_offset(P), missions_won_offset(P) + 1, missions_won_offset(P) + 2,
        missions_won_offset(P) + 3, missions_text_offset(P), missions_text_offset(P) + 1,
        missions_text_offset(P) + 2},
       [=](const pilot_image& img) { return u32(img, missions_won_offset(P)) <= MAX_MISSIONS_WON; }},
      {"kills", [](scripted_console&) {}, [](int p) { edit_kills(pilot_file(), p); },
       {kills_offset(P), kills_offset(P) + 1, kills_offset(P) + 2, kills_offset(P) + 3},
       [=](const pilot_image& img) { return u32(img, kills_offset(P)) <= MAX_KILLS; }},
      {"mission completion", [](scripted_console& con) { press_down(con, 9).key(KB_ENTER).key(KB_ENTER); },
       [](int p) { edit_mission_completion(pilot_file(), p, nullptr); },
       {mission_done_offset(P, 9, 0)},
       [](const pilot_image& img) { return img[mission_done_offset(P, 9, 0)] <= 1; }},
      {"medal", [](scripted_console& con) { press_down(con, 9).key(KB_ENTER); },
       [](int p) { edit_medals(pilot_file(), p, nullptr); },
       {medal_offset(P, 9)},
       [](const pilot_image& img) {
         const std::uint8_t m = img[medal_offset(P, 9)];
         return m == NO_MEDAL || (m >= 1 && m <= 10);
       }},
  };
}

// Runs one question with the given keys typed at it, then backs out of whatever
// menus the editor shows afterwards.
void ask(const question& q, const std::vector<std::uint16_t>& typed, const pilot_image& start) {
  scripted_console con(test_console());
  window_session session(con);
  ASSERT_TRUE(session.started);
  pilot_file() = start;
  q.open(con);
  std::size_t longest = 0;
  for (std::uint16_t k : typed) con.key(k);
  // Look at what the question holds before it is ended.
  con.after(1).then([&](scripted_console&) { longest = std::strlen(input_buffer()); });
  con.after(1).key(KB_ENTER).key(KB_ESC).key(KB_ESC).key(KB_ESC);
  q.run(P);
  EXPECT_LE(longest, static_cast<std::size_t>(WN_GETS_MAX));
  EXPECT_LE(std::strlen(input_buffer()), static_cast<std::size_t>(WN_GETS_MAX));
  EXPECT_TRUE(wn_borders_intact());
  const pilot_image& img = pilot_file();
  bool changed = false;
  for (int i = 0; i < PILOT_FILE_SIZE; ++i) {
    if (img[i] == start[i]) continue;
    changed = true;
    const bool allowed = std::find(q.field.begin(), q.field.end(), i) != q.field.end();
    EXPECT_TRUE(allowed) << "byte " << i << " changed";
  }
  // The start image holds values no editor writes; a field that changed must not.
  if (changed) {
    EXPECT_TRUE(q.valid(img));
  }
}

TEST(BadInput, EveryKeyAtEveryQuestionKeepsTheValueRules) {
  const pilot_image start = patterned_image();
  const std::vector<std::uint16_t> keys = every_key();
  for (const question& q : questions()) {
    SCOPED_TRACE(q.name);
    ask(q, keys, start);
    // And each key alone, so that no single key slips past the rules either.
    for (std::uint16_t k : keys) {
      SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << k);
      ask(q, {k}, start);
      if (HasFailure()) return;
    }
  }
}

TEST(BadInput, PastesOf500CharactersKeepOnlyWhatTheRowHolds) {
  struct paste {
    const char* name;
    int question;  // index into questions()
    std::string text;
    std::function<void(const pilot_image&)> expect;
  };
  const pilot_image start = patterned_image();
  const std::vector<paste> pastes = {
      {"digits at the score: the ten that fit are over the bound", 0, std::string(500, '9'),
       [&](const pilot_image& img) { EXPECT_EQ(get_u32(img, score_offset(P)), get_u32(start, score_offset(P))); }},
      {"zeros then more at kills: six zeros are 0", 2, std::string(499, '0') + "7",
       [](const pilot_image& img) { EXPECT_EQ(get_u32(img, kills_offset(P)), 0u); }},
      {"letters at missions: nothing taken, nothing stored", 1, std::string(500, 'x'),
       [&](const pilot_image& img) { EXPECT_EQ(img, start); }},
      {"a long run of ones at completion", 3, std::string(500, '1'),
       [&](const pilot_image& img) { EXPECT_EQ(img, start); }},  // 1111 is no flag value
      {"forty zeros fit at the medal question: no medal", 4, std::string(500, '0'),
       [](const pilot_image& img) { EXPECT_EQ(img[medal_offset(P, 9)], NO_MEDAL); }},
  };
  const std::vector<question> qs = questions();
  for (const paste& p : pastes) {
    SCOPED_TRACE(p.name);
    std::vector<std::uint16_t> keys;
    for (unsigned char ch : p.text) keys.push_back(kb_code_for_char(ch));
    ask(qs[p.question], keys, start);
    p.expect(pilot_file());
  }
}

}  // namespace
