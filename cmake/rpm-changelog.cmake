# Writes the Debian changelog (IN) as an RPM %changelog (OUT), so that both packages
# carry the same entries from one file:
#   kestrel (1.1) unstable; urgency=medium           * Tue Dec 22 2026 NAME <MAIL> - 1.1-1
#     * Text,                                  ->    - Text,
#       more text.                                     more text.
#    -- NAME <MAIL>  Tue, 22 Dec 2026 08:00:00 +0000
# Run as: cmake -DIN=changelog -DOUT=rpm-changelog -DRELEASE=1 -P rpm-changelog.cmake
file(STRINGS "${IN}" lines)
set(out "")
set(body "")
set(version "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[a-z0-9.+-]+ \\(([^)]+)\\) ")
    set(version "${CMAKE_MATCH_1}")
    set(body "")
  elseif(line MATCHES "^  \\* (.*)$")
    string(APPEND body "- ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^    (.*)$")
    string(APPEND body "  ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^ -- (.+)  ([A-Z][a-z][a-z]), ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    if(version STREQUAL "")
      message(FATAL_ERROR "${IN}: a trailer line without an entry above it")
    endif()
    set(who "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${CMAKE_MATCH_3} ${CMAKE_MATCH_5}")
    string(APPEND out "* ${date} ${who} - ${version}-${RELEASE}\n${body}\n")
    set(version "")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "${IN}: a line this conversion does not know: ${line}")
  endif()
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${IN}: no entry")
endif()
file(WRITE "${OUT}" "${out}")
