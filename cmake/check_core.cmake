# The format and protocol files must stay free of Windows headers, so that
# the native build can compile and test them.
foreach(f ${FILES})
  file(STRINGS "${f}" hits REGEX "#[ \t]*include[ \t]*[<\"](windows|winsock|winsock2|windef|winuser)\\.h")
  if(hits)
    message(SEND_ERROR "${f} includes a Windows header: ${hits}")
  endif()
endforeach()
