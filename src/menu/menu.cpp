#include "menu/menu.h"

#include <cstdint>
#include <cstring>

#include "textwin/keys.h"
#include "textwin/textwin.h"

namespace {

constexpr int POLL_MS = 200;         // one cycle: redraw, wait, read pointer and keys
constexpr int LEFT_BUTTON = 0;
constexpr int POINTER_CHAR = 0x0F;   // the sun glyph, drawn in the menu's colours
constexpr std::uint16_t KEY_BACK = 0x0008;  // Up and Left end up here and move as Del
constexpr int NO_ITEM = -1;

const char* text_of(const menu_item& item) { return item.text != nullptr ? item.text : ""; }

// The items before the terminator. A list without one ends with its last slot, so
// that nothing past the record is ever read.
int item_count(const menu_def& menu) {
  int n = 0;
  while (n < MENU_MAX_ITEMS && menu.items[n].row != MENU_END_ROW) ++n;
  return n;
}

// A selectable range that is empty or reaches past the items offers nothing to
// highlight: such a menu is shown and can only be left with Esc.
bool has_selectable(const menu_def& menu) {
  return menu.first_sel >= 0 && menu.first_sel <= menu.last_sel &&
         menu.last_sel < item_count(menu);
}

void draw_item(const menu_def& menu, int i, int attr) {
  const menu_item& item = menu.items[i];
  wn_putsa(menu.win, item.row, item.col, text_of(item), attr);
}

// Creates the window and writes every line into it; false when it cannot be created.
bool open_menu(int page, int row, int col, int width, int height, int win_attr,
               int border_attr, menu_def& menu) {
  menu.last_choice = -1;
  window* w = wn_create(page, row, col, width, height, win_attr, border_attr);
  if (w == nullptr) return false;
  wn_sync(w, 0);
  menu.win = w;
  menu.is_open = 1;
  const int count = item_count(menu);
  for (int i = 0; i < count; ++i) draw_item(menu, i, win_attr);
  return true;
}

void close_menu(menu_def& menu) {
  wn_close(menu.win);
  menu.is_open = 0;
}

void show_pointer(mouse* m, int row, int col, int width, int height, int win_attr) {
  mo_reigon(m, row + 1, col + 1, width, height);
  mo_setptr(m, POINTER_CHAR, win_attr);
  mo_cmove(m, row + 1, col + 1);
  mo_show(m);
}

// The selectable item whose text lies under the screen cell, trailing blanks
// included, or NO_ITEM.
int item_at(const menu_def& menu, int row, int col, int cell_row, int cell_col) {
  for (int i = menu.first_sel; i <= menu.last_sel; ++i) {
    const menu_item& item = menu.items[i];
    const int text_row = row + 1 + item.row;
    const int text_col = col + 1 + item.col;
    const int len = static_cast<int>(std::strlen(text_of(item)));
    if (cell_row == text_row && cell_col >= text_col && cell_col <= text_col + len - 1) return i;
  }
  return NO_ITEM;
}

// Only the letters change: the hot keys compare single bytes, whatever the locale.
unsigned char upper_case(unsigned char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
}

// The first selectable item whose text begins with the key's character, or NO_ITEM.
int hot_key_item(const menu_def& menu, unsigned char ch) {
  const unsigned char wanted = upper_case(ch);
  for (int i = menu.first_sel; i <= menu.last_sel; ++i) {
    if (static_cast<unsigned char>(text_of(menu.items[i])[0]) == wanted) return i;
  }
  return NO_ITEM;
}

// One step of Space, Del or Up/Left through the selectable items, wrapping at both ends.
int step(const menu_def& menu, int current, int delta) {
  const int next = current + delta;
  if (next < menu.first_sel) return menu.last_sel;
  if (next > menu.last_sel) return menu.first_sel;
  return next;
}

}  // namespace

std::int16_t popup_menu(int page, int row, int col, int width, int height, int win_attr,
                        int border_attr, menu_def& menu, int close_after, mouse* mouse) {
  if (menu.is_open == 0 &&
      !open_menu(page, row, col, width, height, win_attr, border_attr, menu)) {
    return MENU_NO_CHOICE;
  }
  const bool selectable = has_selectable(menu);
  int current = menu.last_choice;
  if (current < menu.first_sel || current > menu.last_sel) current = menu.first_sel;

  if (mouse != nullptr) show_pointer(mouse, row, col, width, height, win_attr);

  const int bar_attr = attr_reverse(win_attr);
  // The line under the pointer when the last cycle read it; only input moves it.
  // When it rests off the lines or on the bar, a cycle in which nothing arrives
  // would change nothing, and the wait may sleep until something does. Not so after
  // a key moved the bar away from it: the next cycle takes the bar back.
  int resting_item = NO_ITEM;
  bool first_cycle = true;
  for (;;) {
    if (selectable) draw_item(menu, current, bar_attr);
    if (!first_cycle && (resting_item == NO_ITEM || resting_item == current))
      kb_idle_delay(POLL_MS);
    else
      kb_delay(POLL_MS);
    first_cycle = false;

    std::uint16_t key = 0;
    if (mouse != nullptr) {
      int buttons = 0, cell_row = 0, cell_col = 0;
      mo_rcpos(mouse, &buttons, &cell_row, &cell_col);
      if (selectable) resting_item = item_at(menu, row, col, cell_row, cell_col);
      int releases = 0, release_row = 0, release_col = 0;
      mo_release(mouse, LEFT_BUTTON, &buttons, &releases, &release_row, &release_col);
      // A click counts where the button came up, wherever the pointer is now.
      if (releases != 0) {
        cell_row = release_row;
        cell_col = release_col;
      }
      const int hit = selectable ? item_at(menu, row, col, cell_row, cell_col) : NO_ITEM;
      if (hit != NO_ITEM) {
        draw_item(menu, current, win_attr);
        current = hit;
        if (releases != 0) {
          key = KB_ENTER;
          mo_release_used(mouse);
        }
      }
    }
    if (key == 0) {
      if (!kb_hit()) continue;
      key = kb_getkey();
    }
    const unsigned char ch = kb_char(key);

    if (key == KB_ESC) {
      close_menu(menu);
      if (mouse != nullptr) mo_hide(mouse);
      return MENU_NO_CHOICE;
    }
    if (!selectable) continue;
    if (key == KB_ENTER) {
      if (close_after != 0) close_menu(menu);
      menu.last_choice = static_cast<std::int16_t>(current);
      if (mouse != nullptr) mo_hide(mouse);
      return menu.items[current].value;
    }

    if (key == KB_DOWN || key == KB_RIGHT) key = KB_SPACE;
    if (key == KB_UP || key == KB_LEFT) key = KEY_BACK;
    if (key == KB_SPACE || key == KB_DEL || key == KEY_BACK) {
      draw_item(menu, current, win_attr);
      current = step(menu, current, key == KB_SPACE ? 1 : -1);
    }

    const int hot = hot_key_item(menu, ch);
    if (hot != NO_ITEM) {
      draw_item(menu, current, win_attr);
      current = hot;
    }
  }
}
