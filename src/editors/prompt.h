// What every editor shares: the one prompt window a question is asked in, the
// program's one line-input buffer, the decimal reading of an answer, and fitting a
// line that carries a number into a menu's line buffer or a question's window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "menu/menu.h"  // window_box

struct window;

// The program's one line-input buffer: at most 99 characters and the terminator.
// Every question of the program reads into it, the roster's save question too.
constexpr int INPUT_BUFFER_SIZE = 100;
using input_line = char[INPUT_BUFFER_SIZE];
input_line& input_buffer();

// How wn_gets filters the keys of an answer.
constexpr int ANSWER_SIGNED_DIGITS = 2;  // digits, "+" and "-"
constexpr int ANSWER_FROM_SET = 6;       // only the characters of the valid set

// Opens the prompt window (PTR_PROMPT_WIN) in the prompt colours and answers it for
// the question's text. A window that cannot be made ends the program at once.
window* open_prompt(const window_box& box);
// Reads one line into input_buffer(), closes the prompt window and answers the
// line: empty when the user pressed Esc or Enter alone.
const char* read_answer(int mode, const char* valid = nullptr);

// The decimal reading of an answer: leading blanks skipped, one optional sign, then
// digits up to the first other character; no digits read as 0. The signed 32-bit
// result is taken as unsigned, so a negative answer reads as a very large number.
// Empty when the digits overflow a signed 32-bit number: such an answer fits no
// field and must change nothing.
std::optional<std::uint32_t> answer_number(const char* text);

// Formats a menu line into line (size bytes, terminator included). The line is
// meant to be size - 1 characters long; a number wider than its field first takes
// the place of the trailing blanks, then of the blanks after the entry's ")", so
// that no digit is hidden and the buffer never overflows.
void format_menu_line(char* line, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Fits each line of a question's text into width columns so that its number shows
// whole: first the runs of blanks inside the line shrink to one blank, left to
// right, then the blanks at its start go, then the words before the number, from
// the first on. Only a line that still does not fit is cut at the end. Lines that
// fit stay as they are.
std::string fit_question_text(const std::string& text, std::size_t width);
