#include "pilotfile/pilot_changes.h"

#include <array>
#include <cstdio>

namespace {

constexpr char ARROW[] = " \u2192 ";  // the arrow from the old value to the new
constexpr std::uint8_t MISSION_DONE = 1;

std::string pilot_text(int p) { return "Pilot " + std::to_string(p + 1); }

// A name as the roster shows it: its bytes up to the end mark, unprintable ones as '?'.
std::string quoted_name(const pilot_image& img, int p) {
  std::string name;
  for (const char ch : pilot_name(img, p)) {
    const auto b = static_cast<unsigned char>(ch);
    name += b >= 0x20 && b < 0x7F ? ch : '?';
  }
  return "\"" + name + "\"";
}

int medal_number(std::uint8_t medal) { return medal == NO_MEDAL ? 0 : medal; }

// Marks the bytes a line of the list explains.
struct explained_bytes {
  std::array<bool, PILOT_FILE_SIZE> bytes{};
  void mark(int offset, int length) {
    for (int i = 0; i < length; ++i) bytes[static_cast<std::size_t>(offset + i)] = true;
  }
};

}  // namespace

std::vector<std::string> pilot_changes(const pilot_image& before, const pilot_image& after) {
  std::vector<std::string> list;
  explained_bytes explained;
  const auto differs = [&](int offset, int length) {
    for (int i = 0; i < length; ++i)
      if (before[static_cast<std::size_t>(offset + i)] != after[static_cast<std::size_t>(offset + i)]) return true;
    return false;
  };
  const auto number = [&](int p, const char* what, int offset) {
    explained.mark(offset, 4);
    if (!differs(offset, 4)) return false;
    list.push_back(pilot_text(p) + ", " + what + ": " + std::to_string(get_u32(before, offset)) + ARROW +
                   std::to_string(get_u32(after, offset)));
    return true;
  };
  for (int p = 0; p < PILOT_COUNT; ++p) {
    explained.mark(name_offset(p), NAME_LEN);
    if (differs(name_offset(p), NAME_LEN)) {
      if (slot_is_empty(after, p))
        list.push_back(pilot_text(p) + ": empty");
      else
        list.push_back(pilot_text(p) + ", name: " + (slot_is_empty(before, p) ? "empty" : quoted_name(before, p)) +
                       ARROW + quoted_name(after, p));
    }
    number(p, "score", score_offset(p));
    // The roster's digits follow the count; they say nothing of their own.
    if (number(p, "victorious missions", missions_won_offset(p)))
      explained.mark(missions_text_offset(p), MISSIONS_TEXT_LEN);
    number(p, "kills", kills_offset(p));
    for (int c = 0; c < CAMPAIGN_COUNT; ++c)
      for (int m = 0; m < MISSIONS_PER_CAMPAIGN; ++m) {
        const int at = mission_done_offset(p, c, m);
        explained.mark(at, 1);
        if (!differs(at, 1)) continue;
        list.push_back(pilot_text(p) + ", campaign " + std::to_string(c + 1) + ", mission " + std::to_string(m + 1) +
                       (after[static_cast<std::size_t>(at)] == MISSION_DONE ? ": completed" : ": not completed"));
      }
    // The default mission is the default campaign and that campaign's mission;
    // each other campaign keeps a mission of its own for when it is chosen.
    const int campaign_at = default_campaign_offset(p);
    const int campaign = after[static_cast<std::size_t>(campaign_at)];
    const int mission_at = campaign < CAMPAIGN_COUNT ? default_mission_offset(p, campaign) : -1;
    explained.mark(campaign_at, 1);
    if (differs(campaign_at, 1) || (mission_at >= 0 && differs(mission_at, 1))) {
      std::string line = pilot_text(p) + ", default mission: campaign " + std::to_string(campaign + 1);
      if (mission_at >= 0) line += ", mission " + std::to_string(after[static_cast<std::size_t>(mission_at)] + 1);
      list.push_back(line);
    }
    for (int c = 0; c < CAMPAIGN_COUNT; ++c) {
      const int at = default_mission_offset(p, c);
      explained.mark(at, 1);
      if (at == mission_at || !differs(at, 1)) continue;
      list.push_back(pilot_text(p) + ", campaign " + std::to_string(c + 1) + ", default mission: " +
                     std::to_string(before[static_cast<std::size_t>(at)] + 1) + ARROW +
                     std::to_string(after[static_cast<std::size_t>(at)] + 1));
    }
    for (int c = 0; c < CAMPAIGN_COUNT; ++c) {
      const int at = medal_offset(p, c);
      explained.mark(at, 1);
      if (!differs(at, 1)) continue;
      list.push_back(pilot_text(p) + ", medal " + std::to_string(c + 1) + ": " +
                     std::to_string(medal_number(before[static_cast<std::size_t>(at)])) + ARROW +
                     std::to_string(medal_number(after[static_cast<std::size_t>(at)])));
    }
  }
  int other = 0;
  for (int at = 0; at < PILOT_FILE_SIZE; ++at)
    if (!explained.bytes[static_cast<std::size_t>(at)] && differs(at, 1)) ++other;
  if (other != 0) list.push_back("Other bytes of the file: " + std::to_string(other) + " changed");
  return list;
}
