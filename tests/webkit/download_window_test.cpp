// How the download window writes a size: Russian units, one decimal with a
// comma, whole bytes below a kilobyte.
#include "browser/webkit/download_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kloverta::webkit_detail {
namespace {

TEST(DownloadWindowTest, SizesInRussianUnits) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 байт"},
      {1023, "1023 байт"},
      {1024, "1,0 КБ"},
      {1536, "1,5 КБ"},
      {1048575, "1,0 МБ"},  // rounds to 1024 КБ: the next unit
      {1048576, "1,0 МБ"},
      {3569976, "3,4 МБ"},
      {1717986918, "1,6 ГБ"},
      {std::uint64_t{5} << 40, "5,0 ТБ"},
      {std::uint64_t{2048} << 40, "2048,0 ТБ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ByteCountText(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace kloverta::webkit_detail
