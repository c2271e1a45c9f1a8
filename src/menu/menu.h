// The popup menu engine: one bordered window of lines with a highlight bar moved by
// arrows, Space, Del, hot keys and the mouse. Every menu of the program is a static
// menu_def run by popup_menu, which answers the chosen line's value.
#pragma once

#include <cstdint>

struct window;
struct mouse;

// A window's top-left border corner and its interior size.
struct window_box {
  int row;
  int col;
  int width;
  int height;
};

constexpr int MENU_MAX_ITEMS = 100;
constexpr std::int16_t MENU_END_ROW = 99;   // row of the item that ends the list
constexpr std::int16_t MENU_NO_CHOICE = 99; // Esc, the Esc line, or no window

struct menu_item {
  std::int16_t row;      // interior row of the text; MENU_END_ROW ends the list
  std::int16_t col;      // interior column of the text's first character
  const char* text;      // a literal, or a line buffer the menu's user fills
  std::int16_t value;    // what popup_menu answers when this line is chosen
};

struct menu_def {
  window* win;               // valid only while is_open is 1
  std::int16_t is_open;      // 1 while the window is on the screen
  std::int16_t last_choice;  // item last chosen with Enter; -1 when the window opens
  std::int16_t first_sel;    // first selectable item
  std::int16_t last_sel;     // last selectable item
  menu_item items[MENU_MAX_ITEMS];
};

// Runs menu in a window at row, col (top-left border corner) with a width x height
// interior. close_after 1 closes the window when a line is chosen; 0 leaves it up
// for the next call. Answers the chosen item's value, or MENU_NO_CHOICE for Esc
// and when the window cannot be created. mouse may be null: then no mouse call.
std::int16_t popup_menu(int page, int row, int col, int width, int height, int win_attr,
                        int border_attr, menu_def& menu, int close_after, mouse* mouse);
