/*
 * Handles a question from window to number, and fits text that holds numbers of unforeseen width.
 * open_prompt keeps the window for the read_answer call that must follow, which closes it;
 * answer_number then interprets the line. The fitters give up blanks and leading words before
 * digits.
 */
#include "editors/prompt.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "menu/colour_scheme.h"
#include "textwin/textwin.h"

namespace {

constexpr int VIDEO_PAGE = 0;
// The longest line any menu is asked to hold, before it is fitted.
constexpr std::size_t MAX_FORMATTED_LINE = 256;

input_line the_input_buffer;
window* PTR_PROMPT_WIN = nullptr;

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Takes out the blank at pos; false when pos holds no blank.
bool drop_blank_at(std::string& text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != ' ') return false;
  text.erase(pos, 1);
  return true;
}

// At width 53, the 58-character line "  Your Pilot's number of VICTORIOUS MISSIONS is 4294967295"
// loses its two leading blanks, then "Your ", and fits at 51.
std::string fit_question_line(std::string line, std::size_t width) {
  const std::size_t margin_end = line.find_first_not_of(' ');
  if (margin_end == std::string::npos) return line.substr(0, width);
  for (std::size_t run = line.find("  ", margin_end); line.size() > width && run != std::string::npos;
       run = line.find("  ", run))
    line.erase(run, 1);
  while (line.size() > width && line.front() == ' ') line.erase(0, 1);
  while (line.size() > width) {
    const std::size_t number = line.find_first_of("0123456789");
    const std::size_t word_end = line.find(' ');
    // Stops once the number leads the line, or when no number or blank is left; dropping more
    // would remove the digits this loop protects.
    if (number == std::string::npos || word_end == std::string::npos || word_end > number) break;
    line.erase(0, word_end + 1);
  }
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace

input_line& input_buffer() { return the_input_buffer; }

window* open_prompt(const window_box& box) {
  PTR_PROMPT_WIN = wn_create_or_end(VIDEO_PAGE, box.row, box.col, box.width, box.height,
                                    CLR_PROMPT.win_attr, CLR_PROMPT.border_attr, "PTR_PROMPT_WIN");
  return PTR_PROMPT_WIN;
}

// The result points into the shared buffer, so the next question overwrites it; use or copy it
// before then.
const char* read_answer(int mode, const char* valid) {
  wn_gets(PTR_PROMPT_WIN, the_input_buffer, mode, valid);
  wn_close(PTR_PROMPT_WIN);
  PTR_PROMPT_WIN = nullptr;
  return the_input_buffer;
}

std::optional<std::uint32_t> answer_number(const char* text) {
  // One more than the largest positive number: the magnitude of the most negative.
  constexpr std::int64_t LIMIT = std::int64_t{1} << 31;
  while (is_blank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::int64_t magnitude = 0;
  for (; is_digit(*text); ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    // Checked at each digit, so the 64-bit magnitude cannot overflow however long the answer.
    if (magnitude > LIMIT) return std::nullopt;
  }
  // 2147483648 is refused, but -2147483648 is in range.
  if (!negative && magnitude == LIMIT) return std::nullopt;
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::uint32_t>(value);
}

// With room for 49 characters, the victorious missions line given a ten-digit count comes out 56
// long; it sheds its four trailing blanks, then the three after ")", and fits exactly.
void format_menu_line(char* line, std::size_t size, const char* fmt, ...) {
  char formatted[MAX_FORMATTED_LINE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(formatted, sizeof formatted, fmt, args);
  va_end(args);

  std::string text = formatted;
  // size must be at least 1, or this subtraction wraps around.
  const std::size_t width = size - 1;
  while (text.size() > width && !text.empty() && text.back() == ' ') text.pop_back();
  const std::size_t gap = text.find(')');
  if (gap != std::string::npos) {
    while (text.size() > width && drop_blank_at(text, gap + 1)) {
    }
  }
  // Only a line no format of the program can make is cut here.
  if (text.size() > width) text.resize(width);
  std::memcpy(line, text.c_str(), text.size() + 1);
}

std::string fit_question_text(const std::string& text, std::size_t width) {
  std::string fitted;
  std::size_t start = 0;
  // Each newline is kept and only the text between newlines is fitted; the piece after the last
  // one may be empty.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    fitted += fit_question_line(text.substr(start, end - start), width) + '\n';
  return fitted + fit_question_line(text.substr(start), width);
}
