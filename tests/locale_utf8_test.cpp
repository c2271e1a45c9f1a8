// The character set read from the locale's name, where the C library could not load
// the locale itself: which variable decides, and which names mean UTF-8.
#include "consoles/locale_utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(LocaleUtf8, TheFirstSetVariableDecidesByItsCharacterSet) {
  struct row {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const row rows[] = {
      {nullptr, nullptr, nullptr, false},
      {"C.UTF-8", nullptr, nullptr, true},
      {nullptr, "en_US.UTF-8", nullptr, true},
      {nullptr, nullptr, "C.UTF-8", true},
      {"", "", "de_DE.UTF-8", true},               // empty counts as unset
      {"C", nullptr, "C.UTF-8", false},            // LC_ALL before LANG
      {nullptr, "ja_JP.eucJP", "ja_JP.UTF-8", false},  // LC_CTYPE before LANG
      {"POSIX", "en_US.UTF-8", "en_US.UTF-8", false},
      {nullptr, nullptr, "en_US.utf8", true},      // the C library's own spelling
      {nullptr, nullptr, "C.UTF8", true},
      {nullptr, nullptr, "en_GB.Utf-8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},  // a modifier after the set
      {nullptr, nullptr, "de_DE@euro", false},     // no character set named
      {nullptr, nullptr, "UTF-8", false},          // a set is named after a '.'
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "en_US.UTF-16", false},
      {nullptr, nullptr, "sr_RS.utf8@latin", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("LC_ALL=") + (r.lc_all ? r.lc_all : "(unset)") +
                 " LC_CTYPE=" + (r.lc_ctype ? r.lc_ctype : "(unset)") + " LANG=" + (r.lang ? r.lang : "(unset)"));
    EXPECT_EQ(locale_name_is_utf8(r.lc_all, r.lc_ctype, r.lang), r.utf8);
  }
}

}  // namespace
