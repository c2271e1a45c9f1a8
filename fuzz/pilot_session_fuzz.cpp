// Fuzzes a whole editing session: the first 1450 bytes of the input are the pilot
// file, the rest a stream of keys, pointer moves, clicks and pauses. After every
// screen update the image may differ from the loaded one only in fields an editor
// writes, holding values an editor may write, and every window's border is intact.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pilotfile/pilot_file.h"
#include "roster/roster.h"
#include "shell/shell.h"
#include "fuzz_script.h"
#include "fuzz_session.h"
#include "textwin/keys.h"
#include "consoles/scripted_console.h"
#include "textwin/textwin.h"

namespace {

[[noreturn]] void violation(const char* what, int offset) {
  std::fprintf(stderr, "image violation: %s at offset %d\n", what, offset);
  std::abort();
}

bool spells(const pilot_image& img, int p) {
  const std::uint32_t won = get_u32(img, missions_won_offset(p));
  if (won > 999) return false;
  pilot_image expected = img;
  write_missions_text(expected, p, won);
  for (int i = 0; i < MISSIONS_TEXT_LEN; ++i)
    if (expected[missions_text_offset(p) + i] != img[missions_text_offset(p) + i]) return false;
  return true;
}

// Every byte that changed must lie in a field an editor writes, with a value it may
// write; a changed 32-bit number is checked whole.
void check_image(const pilot_image& start) {
  const pilot_image& img = pilot_file();
  for (int i = 0; i < PILOT_FILE_SIZE; ++i) {
    if (img[i] == start[i]) continue;
    if (i < SLOT_SIZE * PILOT_COUNT) {
      const int p = i / SLOT_SIZE, k = i % SLOT_SIZE;
      if (k >= SLOT_MISSIONS_TEXT && k < SLOT_MISSIONS_TEXT + MISSIONS_TEXT_LEN) {
        if (!spells(img, p)) violation("victorious missions text", i);
      } else if (k >= SLOT_MEDAL && k < SLOT_MEDAL + CAMPAIGN_COUNT) {
        if (img[i] != NO_MEDAL && (img[i] < 1 || img[i] > 10)) violation("medal", i);
      } else {
        violation("name or an uninterpreted slot byte", i);
      }
    } else if (i >= DEFAULT_CAMPAIGN_OFFSET && i < MISSIONS_WON_OFFSET - 2) {
      if (img[i] > 9) violation("default campaign or mission", i);
    } else if (i >= MISSIONS_WON_OFFSET && i < MISSION_DONE_OFFSET) {
      const int field = (i - MISSIONS_WON_OFFSET) / 32, p = (i - MISSIONS_WON_OFFSET) % 32 / 4;
      const std::uint32_t v = get_u32(img, MISSIONS_WON_OFFSET + 32 * field + 4 * p);
      const std::uint32_t bound = field == 0 ? 999 : field == 1 ? 94967295 : 9999;
      if (v > bound) violation("number above its bound", i);
      if (field == 0 && !spells(img, p)) violation("victorious missions without their text", i);
    } else if (i >= MISSION_DONE_OFFSET && i < MISSION_DONE_OFFSET + 800) {
      if (img[i] > 1) violation("completion flag", i);
    } else {
      violation("uninterpreted byte", i);
    }
  }
}

std::string scratch_path() {
  static const std::string path = fuzz_scratch_path("kestrel-fuzz");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < PILOT_FILE_SIZE) return 0;
  const std::string path = scratch_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, PILOT_FILE_SIZE, f);
  std::fclose(f);
  pilot_image start{};
  std::copy(data, data + PILOT_FILE_SIZE, start.begin());

  scripted_console probe;
  const std::uint64_t last = fuzz_script(probe, data + PILOT_FILE_SIZE, size - PILOT_FILE_SIZE);
  scripted_console con(scripted_console::settings{.time_limit_ms = last + 2000});
  fuzz_script(con, data + PILOT_FILE_SIZE, size - PILOT_FILE_SIZE);
  bool loaded = false;
  pilot_image checked = start;  // the image as last checked: most updates change nothing
  con.on_show([&](const scripted_console&) {
    if (!wn_borders_intact()) violation("a window border was overwritten", -1);
    // Until the roster has read the file, the image is the one the last run left.
    if (!loaded) loaded = pilot_file() == start;
    if (loaded && pilot_file() != checked) {
      check_image(start);
      checked = pilot_file();
    }
  });

  fuzz_run_session(con, path);
  return 0;
}
