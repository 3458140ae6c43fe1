# Writes a gzipped manual page from a program's --help.
#   cmake -DPROGRAMA=path -DNOME=velbrak -DRESUMO="..." -DDESCRICAO="..." -DAJUDA=path-of-html
#         -DPACOTE=name -DVERSAO=x.y.z -DSAIDA=out.1.gz -P manpage.cmake
execute_process(COMMAND ${PROGRAMA} --help OUTPUT_VARIABLE texto RESULT_VARIABLE rc
                ERROR_VARIABLE erro)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAMA} --help failed (${rc}): ${erro}")
endif()

# The help's own line about the HTML pages names where this build found them; the page names
# the installed place instead (below).
string(REGEX REPLACE "Ajuda completa \\(HTML[^\n]*\n" "" texto "${texto}")
# roff: backslashes and minus signs escaped, a line starting with "." or "'" protected.
string(REPLACE "\\" "\\e" texto "${texto}")
string(REPLACE "-" "\\-" texto "${texto}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" texto "${texto}")
string(REGEX REPLACE "\n+$" "" texto "${texto}")
string(TOUPPER "${NOME}" maiusculo)
string(REPLACE "-" "\\-" ajuda_roff "${AJUDA}")

file(WRITE ${SAIDA}.tmp
".TH ${maiusculo} 1 \"\" \"${PACOTE} ${VERSAO}\" \"Comandos\"\n"
".\\\" Portuguese words are not broken by the English hyphenation rules.\n"
".nh\n"
".SH NOME\n"
"${NOME} \\- ${RESUMO}\n"
".SH DESCRIÇÃO\n"
"${DESCRICAO}\n"
".SH USO\n"
".nf\n"
"${texto}\n"
".fi\n"
".SH VEJA TAMBÉM\n"
"A ajuda completa, em HTML, abre com a tecla F1 na janela e fica em\n"
".IR ${ajuda_roff}\n"
"(instalado em outro prefixo: share/${PACOTE}/ajuda desse prefixo).\n"
".PP\n"
".BR gbak (1),\n"
".BR gfix (1)\n")
get_filename_component(pasta ${SAIDA} DIRECTORY)
file(MAKE_DIRECTORY ${pasta})
execute_process(COMMAND gzip -9n -c ${SAIDA}.tmp OUTPUT_FILE ${SAIDA} RESULT_VARIABLE rc)
file(REMOVE ${SAIDA}.tmp)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${SAIDA}")
endif()
