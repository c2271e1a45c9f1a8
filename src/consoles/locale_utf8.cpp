#include "consoles/locale_utf8.h"

#include <cctype>
#include <string>
#include <string_view>

bool locale_name_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lc_all, lc_ctype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  const std::string_view whole(name);
  const std::size_t dot = whole.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view charset = whole.substr(dot + 1, whole.find('@', dot) - dot - 1);
  // The C library's own normal form of a character set's name: letters in lower
  // case and digits, nothing else.
  std::string normal;
  for (const char c : charset)
    if (std::isalnum(static_cast<unsigned char>(c)) != 0)
      normal += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return normal == "utf8";
}
