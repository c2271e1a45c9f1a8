// A console for tests: input queued at times on a virtual clock, the screen kept
// for reading back, beeps counted. Waiting advances the clock instead of sleeping,
// so a 10-second wait costs nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>

#include "textwin/console.h"

// Thrown when the program waits past the script's time limit: the script ran out
// before the program ended.
struct script_exhausted : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class scripted_console : public console {
 public:
  struct settings {
    bool can_open = true;
    bool has_mouse = true;
    std::uint64_t time_limit_ms = 3'600'000;  // one virtual hour
  };

  scripted_console() : scripted_console(settings{}) {}
  explicit scripted_console(settings s) : settings_(s) {}

  // ---- building the script: each call queues at the script's current time ----
  scripted_console& at(std::uint64_t ms);     // the next events come at ms
  scripted_console& after(std::uint64_t ms);  // ... ms later than the last ones
  scripted_console& key(std::uint16_t code);
  scripted_console& keys(const std::string& text);  // one key per character
  scripted_console& move(int row, int col);
  // A press or release where the pointer is now.
  scripted_console& press(mouse_button b = mouse_button::left);
  scripted_console& release(mouse_button b = mouse_button::left);
  scripted_console& click(int row, int col, mouse_button b = mouse_button::left);
  scripted_console& signal(int sig);
  // Runs fn when the clock reaches the script's current time (for looking at the
  // screen in the middle of a run).
  scripted_console& then(std::function<void(scripted_console&)> fn);

  // Called after every show(), with the screen just shown.
  void on_show(std::function<void(const scripted_console&)> fn) { on_show_ = std::move(fn); }

  // ---- reading back ----
  const screen_cells& screen() const { return shown_; }
  cell at_cell(int row, int col) const { return shown_[row * SCREEN_COLS + col]; }
  std::string row_text(int row) const;           // the bytes of one row
  std::string text(int row, int col, int len) const;
  const cursor_state& cursor() const { return cursor_; }
  int beeps() const { return beeps_; }
  int shows() const { return shows_; }
  // Waits that ran to their deadline with nothing arriving: the wake-ups of a
  // program that polls.
  int timeouts() const { return timeouts_; }
  bool is_open() const { return open_; }
  bool mouse_enabled() const { return mouse_enabled_; }
  std::size_t pending() const { return queue_.size(); }

  // ---- console ----
  bool open() override;
  void close() override;
  bool enable_mouse() override;
  void show(const screen_cells& cells, const cursor_state& cursor) override;
  bool next_event(input_event& ev, std::uint64_t deadline_ms) override;
  std::uint64_t now_ms() override { return now_; }
  void beep() override { ++beeps_; }
  bool logs_mouse_calls() const override { return true; }

 private:
  struct timed_event {
    std::uint64_t time;
    input_event ev;
    std::function<void(scripted_console&)> action;
  };
  scripted_console& push(input_event ev);

  settings settings_;
  std::deque<timed_event> queue_;
  std::uint64_t script_time_ = 0;
  std::uint64_t now_ = 0;
  screen_cells shown_{};
  cursor_state cursor_{};
  int beeps_ = 0;
  int shows_ = 0;
  int timeouts_ = 0;
  bool open_ = false;
  bool mouse_enabled_ = false;
  std::function<void(const scripted_console&)> on_show_;
};
