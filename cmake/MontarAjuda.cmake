# Assembles the help pages: cmake -DORIGEM=<docs/ajuda> -DDESTINO=<folder> -P MontarAjuda.cmake
# Each page in ORIGEM/<program>/ holds its own title (its first line, "<title>...</title>") and
# its body; the head and the navigation it is shown with are written once, in ORIGEM/moldura.html.in
# and ORIGEM/<program>/navegacao.html.in. DESTINO gets the whole help folder: the style sheet and
# ajuda/<program>/<page>.html, each a complete page.
if(NOT ORIGEM OR NOT DESTINO)
  message(FATAL_ERROR "usage: cmake -DORIGEM=<pages> -DDESTINO=<folder> -P MontarAjuda.cmake")
endif()

# The text of a file without the line break at its end.
function(ler_sem_fim arquivo saida)
  file(READ ${arquivo} texto)
  string(REGEX REPLACE "\n$" "" texto "${texto}")
  set(${saida} "${texto}" PARENT_SCOPE)
endfunction()

ler_sem_fim(${ORIGEM}/moldura.html.in moldura)
file(REMOVE_RECURSE ${DESTINO})
file(MAKE_DIRECTORY ${DESTINO})
file(COPY ${ORIGEM}/ajuda.css DESTINATION ${DESTINO})
file(GLOB navegacoes ${ORIGEM}/*/navegacao.html.in)
foreach(navegacao_arquivo ${navegacoes})
  get_filename_component(pasta ${navegacao_arquivo} DIRECTORY)
  get_filename_component(programa ${pasta} NAME)
  ler_sem_fim(${navegacao_arquivo} NAVEGACAO)
  file(GLOB paginas ${pasta}/*.html)
  foreach(pagina ${paginas})
    ler_sem_fim(${pagina} texto)
    if(NOT texto MATCHES "^<title>([^<\n]*)</title>\n")
      message(FATAL_ERROR "${pagina}: the first line is not the page's <title>...</title>")
    endif()
    set(TITULO "${CMAKE_MATCH_1}")
    string(LENGTH "${CMAKE_MATCH_0}" inicio)
    string(SUBSTRING "${texto}" ${inicio} -1 CORPO)
    string(CONFIGURE "${moldura}" montada @ONLY)
    get_filename_component(nome ${pagina} NAME)
    file(WRITE ${DESTINO}/${programa}/${nome} "${montada}\n")
  endforeach()
endforeach()
