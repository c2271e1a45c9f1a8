#include "pilotfile/pilot_changes.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr char ARROW[] = "\u2192";  // from the old value to the new
constexpr std::uint8_t MISSION_DONE = 1;

int medal_number(std::uint8_t medal) { return medal == NO_MEDAL ? 0 : medal; }

// A name as the roster shows it: its bytes up to the end mark, unprintable ones as '?'.
std::string quoted_name(const pilot_image& img, int p) {
  std::string name = "\"";
  for (const char ch : pilot_name(img, p)) {
    const auto b = static_cast<unsigned char>(ch);
    name += b >= 0x20 && b < 0x7F ? ch : '?';
  }
  return name + "\"";
}

class change_list {
 public:
  change_list(const pilot_image& before, const pilot_image& after) : before_(before), after_(after) {}

  // Whether the bytes differ; either way they count as explained by a line.
  bool differs(int offset, int length) {
    bool differ = false;
    for (int i = offset; i < offset + length; ++i) {
      explained_[static_cast<std::size_t>(i)] = true;
      differ = differ || before_[static_cast<std::size_t>(i)] != after_[static_cast<std::size_t>(i)];
    }
    return differ;
  }
  int before(int offset) const { return before_[static_cast<std::size_t>(offset)]; }
  int after(int offset) const { return after_[static_cast<std::size_t>(offset)]; }

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    lines_.emplace_back(line);
  }

  // Pilot p's 32-bit count at offset; true when it changed.
  bool count(int p, const char* what, int offset) {
    if (!differs(offset, 4)) return false;
    add("Pilot %d, %s: %lu %s %lu", p + 1, what, static_cast<unsigned long>(get_u32(before_, offset)), ARROW,
        static_cast<unsigned long>(get_u32(after_, offset)));
    return true;
  }

  std::vector<std::string> finish() {
    int other = 0;
    for (int at = 0; at < PILOT_FILE_SIZE; ++at)
      if (!explained_[static_cast<std::size_t>(at)] && before(at) != after(at)) ++other;
    if (other != 0) add("Other bytes of the file: %d changed", other);
    return std::move(lines_);
  }

 private:
  const pilot_image& before_;
  const pilot_image& after_;
  std::array<bool, PILOT_FILE_SIZE> explained_{};
  std::vector<std::string> lines_;
};

void pilot_lines(change_list& list, const pilot_image& before, const pilot_image& after, int p) {
  const int n = p + 1;
  if (list.differs(name_offset(p), NAME_LEN)) {
    if (slot_is_empty(after, p))
      list.add("Pilot %d: empty", n);
    else
      list.add("Pilot %d, name: %s %s %s", n, slot_is_empty(before, p) ? "empty" : quoted_name(before, p).c_str(),
               ARROW, quoted_name(after, p).c_str());
  }
  list.count(p, "score", score_offset(p));
  // The roster's digits follow the count; they say nothing of their own.
  if (list.count(p, "victorious missions", missions_won_offset(p)))
    list.differs(missions_text_offset(p), MISSIONS_TEXT_LEN);
  list.count(p, "kills", kills_offset(p));
  for (int c = 0; c < CAMPAIGN_COUNT; ++c)
    for (int m = 0; m < MISSIONS_PER_CAMPAIGN; ++m)
      if (list.differs(mission_done_offset(p, c, m), 1))
        list.add("Pilot %d, campaign %d, mission %d: %s", n, c + 1, m + 1,
                 list.after(mission_done_offset(p, c, m)) == MISSION_DONE ? "completed" : "not completed");
  // The default mission is the default campaign and that campaign's mission; each
  // other campaign keeps a mission of its own for when it is chosen.
  const int campaign = list.after(default_campaign_offset(p));
  const int mission_at = campaign < CAMPAIGN_COUNT ? default_mission_offset(p, campaign) : -1;
  const bool campaign_changed = list.differs(default_campaign_offset(p), 1);
  if (campaign_changed || (mission_at >= 0 && list.differs(mission_at, 1))) {
    if (mission_at >= 0)
      list.add("Pilot %d, default mission: campaign %d, mission %d", n, campaign + 1, list.after(mission_at) + 1);
    else
      list.add("Pilot %d, default mission: campaign %d", n, campaign + 1);
  }
  for (int c = 0; c < CAMPAIGN_COUNT; ++c) {
    const int at = default_mission_offset(p, c);
    if (at != mission_at && list.differs(at, 1))
      list.add("Pilot %d, campaign %d, default mission: %d %s %d", n, c + 1, list.before(at) + 1, ARROW,
               list.after(at) + 1);
  }
  for (int c = 0; c < CAMPAIGN_COUNT; ++c) {
    const int at = medal_offset(p, c);
    if (list.differs(at, 1))
      list.add("Pilot %d, medal %d: %d %s %d", n, c + 1, medal_number(static_cast<std::uint8_t>(list.before(at))),
               ARROW, medal_number(static_cast<std::uint8_t>(list.after(at))));
  }
}

}  // namespace

std::vector<std::string> pilot_changes(const pilot_image& before, const pilot_image& after) {
  // Asked for at every screen, most often of a file as it was read.
  if (std::memcmp(before.data(), after.data(), before.size()) == 0) return {};
  change_list list(before, after);
  for (int p = 0; p < PILOT_COUNT; ++p) pilot_lines(list, before, after, p);
  return list.finish();
}
