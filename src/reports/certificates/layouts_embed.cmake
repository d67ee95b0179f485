# Writes the layout text of the consolidated certificate (IN) as a C++ source (OUT), so that the program
# carries it: cmake -DIN=layouts.txt -DOUT=layouts_text.cpp -P layouts_embed.cmake
# Another text of the certificates is carried the same way with -DHEADER=... -DFUNC=... (the header that
# declares the function and the function's name).
if(NOT DEFINED HEADER)
  set(HEADER "reports/certificates/layouts.hpp")
endif()
if(NOT DEFINED FUNC)
  set(FUNC "certificate_layout_text")
endif()
file(READ "${IN}" text)
string(FIND "${text}" ")LAYOUTS\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the closing mark of the raw literal")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN} by layouts_embed.cmake: edit the text, not this file.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace tarvel::reports::certificates {\n\n"
  "std::string_view ${FUNC}() {\n"
  "    static constexpr char text[] = R\"LAYOUTS(${text})LAYOUTS\";\n"
  "    return {text, sizeof text - 1};\n"
  "}\n\n"
  "}  // namespace tarvel::reports::certificates\n")
file(RENAME "${OUT}.tmp" "${OUT}")
