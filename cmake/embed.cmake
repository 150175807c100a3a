# Writes INPUT as a byte array into the C++ source OUTPUT (qel::api::kOpenApiDocument).
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}
  "#include <string_view>\nnamespace qel::api {\nstatic const char kBytes[] = {${bytes} 0};\n"
  "extern const std::string_view kOpenApiDocument{kBytes, sizeof(kBytes) - 1};\n}\n")
