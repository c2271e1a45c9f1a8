// Takes the pictures in docs/screenshots: the real kestrel binary runs in a
// pseudo-terminal on a scratch copy of the demo pilot file, is driven from the logo
// to the medals prompt, and each screen is written as SVG once it is fully drawn.
//
//   take_screenshots DEMO_FILE OUTPUT_DIR
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/e2e_screens.h"
#include "harness/screen_image.h"
#include "harness/vterm_harness.h"

namespace {

// A text at a screen cell, row first; a screen is complete when all of its marks show.
struct mark {
  int row, col;
  std::string text;
};

// The demo's first pilot has four campaigns done, each with medal 2, and three
// missions of the fifth.
constexpr int DEMO_PILOT = 0;
constexpr int PARTLY_DONE_CAMPAIGN = 4;
constexpr int MEDAL_CAMPAIGN = 0;

const std::string FRAME_CORNER = "\u255D";
const std::string COMPLETED_MARK = "\u2302";

// The last line each screen draws, and the frame corner it closes with.
const std::vector<mark> LOGO_DRAWN = {
    {18, 15, "O V E R   T H E    E D G E ,    A N D   C D R O M ."}, {24, 79, FRAME_CORNER}};
const std::vector<mark> ROSTER_DRAWN = {{ROSTER_TITLE_ROW, ROSTER_TITLE_COL, ROSTER_TITLE},
                                        {HELP_LINE_ROW, HELP_LINE_COL, HELP_LINE},
                                        {20, 59, FRAME_CORNER}};
const std::vector<mark> EDITING_DRAWN = {{EDITING_TITLE_ROW, EDITING_TITLE_COL, EDITING_TITLE},
                                         {17, 23, "<Arrows(or Number)+Enter>-SELECT"},
                                         {18, 65, FRAME_CORNER}};
// The fifth campaign's list: its first three missions marked, the fourth not.
const std::vector<mark> MISSIONS_DRAWN = {
    {5, 29, "MISSION SELECTION MENU"}, {7, 25, COMPLETED_MARK + " Aztec Knight"},
    {9, 25, COMPLETED_MARK + " The Sword"}, {10, 25, "  The Shield"},
    {19, 29, HELP_LINE}, {20, 55, FRAME_CORNER}};
const std::vector<mark> MEDAL_PROMPT_DRAWN = {
    {9, 5, "  You currently HAVE a MEDAL #2 for this campaign."},
    {14, 5, "  to ABORT with no changes:"}, {18, 75, FRAME_CORNER}};

bool shows(vterm_harness& h, const mark& m) {
  return h.text_at(m.row, m.col, h.cols() - m.col).compare(0, m.text.size(), m.text) == 0;
}

void print_screen(vterm_harness& h) {
  for (int r = 0; r < h.rows(); ++r) std::fprintf(stderr, "%2d|%s|\n", r, h.row_text(r).c_str());
}

// Waits for every mark and lets the update that drew them finish; on a timeout it
// shows what the screen held instead.
bool wait_drawn(vterm_harness& h, const std::vector<mark>& drawn, const std::string& what) {
  const bool complete = h.wait_for(
      [&] {
        for (const mark& m : drawn)
          if (!shows(h, m)) return false;
        return true;
      },
      WAIT_MS);
  if (!complete) {
    std::fprintf(stderr, "take_screenshots: %s never got complete; the screen held:\n", what.c_str());
    print_screen(h);
    return false;
  }
  h.pump(200);
  return true;
}

bool take(vterm_harness& h, const std::vector<mark>& drawn, const std::string& path) {
  if (!wait_drawn(h, drawn, path)) return false;
  if (!write_screen_svg(h, path)) {
    std::fprintf(stderr, "take_screenshots: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

void down(vterm_harness& h, int times) {
  for (int i = 0; i < times; ++i) h.key(VTERM_KEY_DOWN);
}

bool take_all(vterm_harness& h, const std::string& out) {
  if (!take(h, LOGO_DRAWN, out + "/logo.svg")) return false;
  h.key(VTERM_KEY_ENTER);
  if (!take(h, ROSTER_DRAWN, out + "/roster.svg")) return false;
  down(h, DEMO_PILOT);
  h.key(VTERM_KEY_ENTER);
  if (!take(h, EDITING_DRAWN, out + "/editing.svg")) return false;
  h.type(U"4");
  h.key(VTERM_KEY_ENTER);
  down(h, PARTLY_DONE_CAMPAIGN);
  h.key(VTERM_KEY_ENTER);
  if (!take(h, MISSIONS_DRAWN, out + "/missions.svg")) return false;
  h.key(VTERM_KEY_ESCAPE);
  h.pump(100);  // two Escs within the Esc delay are Alt and Esc
  h.key(VTERM_KEY_ESCAPE);
  if (!wait_drawn(h, EDITING_DRAWN, "the editing menu, again")) return false;
  h.type(U"6");
  h.key(VTERM_KEY_ENTER);
  down(h, MEDAL_CAMPAIGN);
  h.key(VTERM_KEY_ENTER);
  return take(h, MEDAL_PROMPT_DRAWN, out + "/medals.svg");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: take_screenshots DEMO_FILE OUTPUT_DIR\n");
    return 2;
  }
  const std::string out = argv[2];
  std::error_code err;
  std::filesystem::create_directories(out, err);
  char scratch[] = "/tmp/kestrel-shots-XXXXXX";
  if (err || mkdtemp(scratch) == nullptr) {
    std::fprintf(stderr, "take_screenshots: cannot make %s or a scratch directory\n", out.c_str());
    return 1;
  }
  // The program may write its file; the committed demo must stay as it is.
  const std::string copy = std::string(scratch) + "/COMANCHE.NAM";
  std::filesystem::copy_file(argv[1], copy, err);
  bool ok = !err;
  if (!ok) std::fprintf(stderr, "take_screenshots: cannot copy %s\n", argv[1]);
  if (ok) {
    vterm_harness::options o;
    o.args = {copy};
    vterm_harness h(o);
    ok = h.start() && take_all(h, out);
  }
  std::filesystem::remove_all(scratch, err);
  return ok ? 0 : 1;
}
