# The test fonts: DejaVu Sans compiled by the font compiler at build time, for the tests
# that lay out, measure or draw text. Each is one style at one scale:
#
#   resource name      source             face                size  scale  style
#   sans.fnt           sans.txt           DejaVuSans.ttf      11    1      regular
#   sans-bold.fnt      sans-bold.txt      DejaVuSans-Bold.ttf 11    1      bold
#   sans-sup.fnt       sans-sup.txt       DejaVuSans.ttf      8     1      superscript
#   sans-x2.fnt        sans-x2.txt        DejaVuSans.ttf      11    2      regular
#   sans-bold-x2.fnt   sans-bold-x2.txt   DejaVuSans-Bold.ttf 11    2      bold
#   sans-sup-x2.fnt    sans-sup-x2.txt    DejaVuSans.ttf      8     2      superscript
#
# TARNO_TEST_FONT_ENTRIES holds the pairs of resource name and compiled file for
# tarno_embed_resources (ENTRIES ${TARNO_TEST_FONT_ENTRIES}); TARNO_TEST_FONT_<NAME> is
# the compiled file of one (NAME: the resource name without ".fnt", in capitals with "_"
# for "-", e.g. TARNO_TEST_FONT_SANS_BOLD_X2). The files land in <build>/tests/test-fonts/.
set(TARNO_TEST_FONT_ENTRIES)
foreach(n sans sans-bold sans-sup sans-x2 sans-bold-x2 sans-sup-x2)
  tarno_compile_font(font SOURCE ${CMAKE_CURRENT_LIST_DIR}/${n}.txt OUTPUT test-fonts/${n}.fnt)
  string(TOUPPER "${n}" v)
  string(REPLACE "-" "_" v "${v}")
  set(TARNO_TEST_FONT_${v} "${font}")
  list(APPEND TARNO_TEST_FONT_ENTRIES "${n}.fnt" "${font}")
endforeach()
