// What the user's terminal can do, as its terminfo entry says: the strings that move
// the cursor, set colours and attributes, erase and repeat, and set it up and give it
// back. The one place that asks terminfo; everything else asks this.
#pragma once

#include <string>
#include <vector>

#include "textwin/keys.h"

// A key's string as the terminal's entry gives it (kf1, kdch1, ...).
struct entry_key {
  std::string bytes;
  pc_key key;
};

enum class colour_depth : unsigned char { ansi8, ansi16, cube256, direct };

struct terminal_caps {
  // Capability strings as terminfo holds them, parameters unexpanded and padding
  // left out; empty when the terminal lacks one.
  std::string cup, hpa, vpa;       // cursor to a cell, a column, a row
  std::string cuf, cub, cuu, cud;  // cursor right, left, up, down by n
  std::string cuf1, cub1, cuu1;    // by one
  std::string cr;                  // to column 0
  std::string clear;               // home and blank the screen
  std::string el, ed;              // blank to the end of the line, of the screen
  std::string ech, rep;            // blank n cells; repeat a character n times
  std::string setaf, setab;        // ANSI-ordered colours
  std::string setf, setb;          // colours in the PC's order, where setaf is missing
  std::string sgr0, bold, blink, rev, smso, rmso;
  std::string smam, rmam;  // automatic margins on, off
  std::string ich, ich1;   // insert n blank cells, one
  std::string smir, rmir;  // insert mode on, off
  std::string smcup, rmcup, civis, cnorm, smkx, rmkx;
  std::string csr;    // the scrolling region
  std::string bel;    // the bell
  std::string kmous;  // the start of a mouse report, where the terminal has one
  std::string xm;     // XM, xterm's mouse modes as the entry asks for them
  std::string kbs;    // what the Backspace key sends

  int entry_rows = 0;  // lines and cols: the size for when the terminal cannot say
  int entry_cols = 0;

  int colours = 0;  // colors
  int pairs = 0;    // pairs
  bool auto_margins = false;         // am: writing the last column moves to the next line
  bool late_wrap = false;            // xenl: that move waits for the next character
  bool erases_in_colour = false;     // bce: erasing takes the current background

  std::vector<entry_key> keys;  // the PC's keys the entry names a string for
  std::string entry;            // the entry read: the terminal's own, or its nearest relative

  // How the CGA colours are sent; false when the terminal cannot show the screen
  // (no cursor addressing, fewer than eight colours).
  bool usable() const;
  colour_depth depth() const;
};

// Reads the terminfo entry of term (null: $TERM) without starting curses, or where
// terminfo has none, that of its nearest relative that it has (terminal_relatives);
// false when it has neither.
bool load_terminal_caps(const char* term, terminal_caps& out);

// The entries that stand in for a terminal type terminfo lacks, nearest first: a
// direct-colour type's 256-colour one (xterm-direct: xterm-256color), and tmux's
// types as screen's and then xterm's, which older databases (macOS's) lack.
std::vector<std::string> terminal_relatives(const std::string& term);

// A capability with its parameters filled in, padding left out.
std::string cap_expand(const std::string& cap, int p1 = 0, int p2 = 0);
