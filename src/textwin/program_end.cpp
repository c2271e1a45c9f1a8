/*
 * Ending throws program_end with a status and message, or a signal; format_text measures before
 * writing.
 */
#include "textwin/program_end.h"

#include <cstdarg>
#include <cstdio>

void end_program(int status, std::string message) {
  throw program_end{status, std::move(message), 0};
}

void end_program_by_signal(int signal) { throw program_end{0, {}, signal}; }

std::string format_text(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The measuring pass uses up args, so writing needs a copy.
  va_copy(again, args);
  const int len = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(len > 0 ? static_cast<std::size_t>(len) : 0, '\0');
  // The limit counts the terminating null: 5 characters need 6.
  if (len > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  va_end(again);
  return text;
}
