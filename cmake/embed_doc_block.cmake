# Writes a C++ header holding the first ```yaml block of each of several Markdown files, so that
# a program's --help and the docs state a file format in one place (the docs).
#   cmake -DOUTPUT=<header> -DBLOCKS="NAME=doc.md|NAME=doc.md" -P embed_doc_block.cmake
# Each NAME becomes `inline constexpr const char NAME[]`, the block's lines without the fences.
if(NOT OUTPUT OR NOT BLOCKS)
  message(FATAL_ERROR "embed_doc_block.cmake: needs -DOUTPUT=<header> -DBLOCKS=NAME=file.md|...")
endif()
# '|' between entries: a ';' would be split by add_custom_command before it reaches here.
string(REPLACE "|" ";" BLOCKS "${BLOCKS}")

set(body "")
foreach(entry IN LISTS BLOCKS)
  string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$" matched "${entry}")
  if(NOT matched)
    message(FATAL_ERROR "embed_doc_block.cmake: '${entry}' is not NAME=file.md")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(doc "${CMAKE_MATCH_2}")
  # Read whole, not as a list of lines: a ';' in the text would split a CMake list.
  file(READ "${doc}" content)
  string(FIND "${content}" "\n```yaml\n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "${doc}: no ```yaml block (its first one is the format shown by --help)")
  endif()
  math(EXPR begin "${begin} + 9")
  string(SUBSTRING "${content}" ${begin} -1 rest)
  string(FIND "${rest}" "\n```\n" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${doc}: the first ```yaml block is not closed")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${rest}" 0 ${end} block)
  if(block MATCHES "\\)kelgrid_doc\"")
    message(FATAL_ERROR "${doc}: the yaml block contains the delimiter )kelgrid_doc\"")
  endif()
  string(APPEND body "inline constexpr const char ${name}[] = R\"kelgrid_doc(${block})kelgrid_doc\";\n")
endforeach()

set(text "// Generated from the docs by cmake/embed_doc_block.cmake; edit the docs instead.\n")
string(APPEND text "#pragma once\n\n${body}")
# Replaced only when it changes, so an unrelated edit of the docs recompiles nothing.
file(WRITE "${OUTPUT}.new" "${text}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
