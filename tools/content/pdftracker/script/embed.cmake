# Writes OUTPUT, a C++ source holding INPUT as pdftracker stores it: every
# line ended by a carriage return alone.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r" text "${text}")
string(LENGTH "${text}" size)
file(WRITE ${OUTPUT}.tmp "${text}")
file(READ ${OUTPUT}.tmp hex HEX)
file(REMOVE ${OUTPUT}.tmp)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}
     "// Generated from script/tracking.js; do not edit.\n"
     "#include \"tracking_script.h\"\n"
     "namespace pdftracker {\n"
     "const char kTrackingScript[] = {${bytes}'\\0'};\n"
     "const size_t kTrackingScriptSize = sizeof kTrackingScript - 1;\n"
     "}  // namespace pdftracker\n")
