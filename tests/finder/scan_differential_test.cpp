// The page scan against the plain model, on many generated pages.
#include <gtest/gtest.h>

#include <random>

#include "finder/page_scan.h"
#include "tests/support/page_generator.h"
#include "tests/support/reference_scan.h"
#include "tests/support/temp_dir.h"

namespace kloverta {
namespace {

TEST(ScanDifferentialTest, AgreesWithTheModel) {
  testing::TempDir dir;
  std::mt19937 random(7331);
  const std::string addresses[] = {"", "http://vk.com/v1", "http://vk.com/video12345_678", "1234567890123456789012345",
                                   "12345678901234567890123456"};
  for (int round = 0; round < 3000; ++round) {
    const std::string page = testing::RandomPage(random, 1 + random() % 60);
    const auto file = dir.Write("Temp.html", page);
    for (int quality : {0, 480, 720}) {
      const std::string& address = addresses[random() % std::size(addresses)];
      SCOPED_TRACE(::testing::Message() << "round " << round << ", quality " << quality << ", page "
                                        << ::testing::PrintToString(page));
      ASSERT_EQ(ScanFetchedPage(quality, file, address), reference::ScanPage(quality, file, address));
    }
  }
}

// Pages larger than the read buffer, so that runs of lines end inside them.
TEST(ScanDifferentialTest, AgreesOnPagesLargerThanTheBuffer) {
  testing::TempDir dir;
  std::mt19937 random(4242);
  for (int round = 0; round < 6; ++round) {
    std::string page;
    while (page.size() < (std::size_t{3} << 20)) page += testing::RandomPage(random, 200);
    if (round % 2)
      page.insert(page.size() / 2, std::string(std::size_t{3} << 20, 'q'));  // a line longer than the buffer
    const auto file = dir.Write("Temp.html", page);
    for (int quality : {0, 480, 720}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", quality " << quality);
      ASSERT_EQ(ScanFetchedPage(quality, file, ""), reference::ScanPage(quality, file, ""));
    }
  }
}

// Values of megabytes, which the scan shares with its read window rather
// than copying, followed by more lines to read.
TEST(ScanDifferentialTest, AgreesOnLongValues) {
  testing::TempDir dir;
  std::mt19937 random(99);
  const std::string long_run(std::size_t{3} << 20, 'b');
  for (int round = 0; round < 8; ++round) {
    std::string page = testing::RandomPage(random, 20);
    page += "playerContainerHTML\":http://cs" + long_run + (round % 2 ? "/video/" : "/thumbnails/") + "x" +
            std::string(random() % 20, 'z');
    if (round % 4 >= 2) page += "\"vtag\":\"0123456789abcdef\",\"vkid\":\"" + long_run.substr(0, 1 << 20) + "\"";
    page += "\n";
    for (int piece = 0; piece < 50; ++piece) page += testing::RandomPage(random, 100);
    const auto file = dir.Write("Temp.html", page);
    for (int quality : {0, 480, 720}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", quality " << quality);
      ASSERT_EQ(ScanFetchedPage(quality, file, "http://vk.com/v"),
                reference::ScanPage(quality, file, "http://vk.com/v"));
    }
  }
}

}  // namespace
}  // namespace kloverta
