# Writes a C++ source that holds the program's pictures as byte arrays, so
# that they travel inside the binary. Run as:
#   cmake -DSPLASH=<png> -DICON=<png> -DOUTPUT=<cpp> -P embed.cmake
function(bytes_of path out)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()

bytes_of("${SPLASH}" splash)
bytes_of("${ICON}" icon)
file(WRITE "${OUTPUT}.tmp" "// Generated from the drawn pictures at build time; not edited by hand.
#include \"assets/assets.h\"

namespace kloverta {
namespace {

const std::uint8_t kSplash[] = {
    ${splash}
};

const std::uint8_t kIcon[] = {
    ${icon}
};

}  // namespace

std::span<const std::uint8_t> SplashPng() { return kSplash; }
std::span<const std::uint8_t> IconPng() { return kIcon; }

}  // namespace kloverta
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
