# The manual pages are written in UTF-8 with the version left as
# @PROJECT_VERSION@. Every man(7) formatter reads plain ASCII, so the Russian
# screen texts become groff's \[uXXXX] characters. Where the output has no
# Cyrillic (the typesetter fonts, an ASCII terminal) each letter falls back to
# its Latin transliteration: the fallbacks stand where the page says
# @TOLV_CYRILLIC_FALLBACKS@.

# The Cyrillic alphabet from U+0410 on, upper case then lower case, each
# letter's transliteration; Yo (U+0401, U+0451) comes last.
set(_tolv_translit
  A B V G D E Zh Z I J K L M N O P R S T U F Kh Ts Ch Sh Shch "\\(dq" Y "'" E Yu Ya)

# The UTF-8 bytes of code point cp (U+0080..U+07FF) into out.
function(_tolv_utf8 cp out)
  math(EXPR b1 "192 + (${cp} >> 6)")
  math(EXPR b2 "128 + (${cp} & 63)")
  string(ASCII ${b1} ${b2} ch)
  set(${out} "${ch}" PARENT_SCOPE)
endfunction()

# The screens' texts in English come from the one table of them,
# app/english.def, which the report reads too: @TOLV_EN_VALUE_name@ stands for
# a value's description and unit, @TOLV_EN_FAULT_bit@ and @TOLV_EN_CAUSE_bit@
# for a fault's description and cause.
set(TOLV_ENGLISH_TABLE ${CMAKE_CURRENT_LIST_DIR}/../app/english.def)
macro(_tolv_english_texts)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TOLV_ENGLISH_TABLE})
  file(STRINGS ${TOLV_ENGLISH_TABLE} _tolv_entries ENCODING UTF-8 REGEX "^TOLV_ENGLISH_")
  foreach(entry IN LISTS _tolv_entries)
    if(entry MATCHES "^TOLV_ENGLISH_VALUE\\(([A-Za-z0-9_]+), \"([^\"]*)\", \"([^\"]*)\"\\)$")
      set(TOLV_EN_VALUE_${CMAKE_MATCH_1} "${CMAKE_MATCH_2} (${CMAKE_MATCH_3})")
    elseif(entry MATCHES "^TOLV_ENGLISH_FAULT\\(([0-9]+), \"([^\"]*)\", \"([^\"]*)\"\\)$")
      set(TOLV_EN_FAULT_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
      set(TOLV_EN_CAUSE_${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
    else()
      message(FATAL_ERROR "${TOLV_ENGLISH_TABLE}: not an entry of the table: ${entry}")
    endif()
  endforeach()
endmacro()

# Writes `output` from the UTF-8 page `input` (re-run when it changes).
function(tolv_man_page input output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  _tolv_english_texts()
  file(READ ${input} page)
  # The English texts first, so that their letters are escaped as the page's are.
  string(REGEX MATCHALL "@TOLV_EN_[A-Za-z0-9_]+@" placeholders "${page}")
  foreach(placeholder IN LISTS placeholders)
    string(REGEX REPLACE "^@(.*)@$" "\\1" name "${placeholder}")
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "${input}: ${placeholder} is in no entry of ${TOLV_ENGLISH_TABLE}")
    endif()
    string(REPLACE "${placeholder}" "${${name}}" page "${page}")
  endforeach()
  set(fallbacks ".\\\" Where the output has no Cyrillic, Latin letters stand in for it.\n")
  set(letters "")
  foreach(i RANGE 0 31)
    list(GET _tolv_translit ${i} latin)
    string(TOLOWER "${latin}" lower)
    math(EXPR upper_cp "1040 + ${i}")
    math(EXPR lower_cp "1072 + ${i}")
    list(APPEND letters "${upper_cp}=${latin}" "${lower_cp}=${lower}")
  endforeach()
  list(APPEND letters "1025=Yo" "1105=yo")
  foreach(letter IN LISTS letters)
    string(REPLACE "=" ";" pair "${letter}")
    list(GET pair 0 cp)
    list(GET pair 1 latin)
    _tolv_utf8(${cp} ch)
    math(EXPR hex "${cp}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 hex)
    string(TOUPPER "${hex}" hex)
    string(REPLACE "${ch}" "\\[u0${hex}]" page "${page}")
    string(APPEND fallbacks ".fchar \\[u0${hex}] ${latin}\n")
  endforeach()
  # The degree sign of the units, and the cube of cubic millimetres.
  _tolv_utf8(176 degree)
  string(REPLACE "${degree}" "\\[de]" page "${page}")
  _tolv_utf8(179 cube)
  string(REPLACE "${cube}" "\\[S3]" page "${page}")
  string(APPEND fallbacks ".fchar \\[de] deg\n.fchar \\[S3] 3")
  set(TOLV_CYRILLIC_FALLBACKS "${fallbacks}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${page}" @ONLY)
endfunction()
