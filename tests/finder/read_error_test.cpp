// Pages that cannot be read to their end, and windows that cannot grow: the
// scan then answers as for a download that failed, never from part of the
// page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "finder/byte_stream.h"
#include "finder/page_scan.h"
#include "tests/support/reference_scan.h"
#include "tests/support/temp_dir.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace kloverta {
namespace {

using Offset = ByteStream::Offset;

// Makes the stream's reading fail, through the very calls the stream makes:
// from byte `at` of the file on, or (`reloads`) whenever bytes of a mapping
// are read a second time.
class FailingReading {
 public:
  explicit FailingReading(Offset at, bool reloads = false) : saved_(ByteStream::reading) {
    real_ = saved_;
    fail_at_ = at;
    fail_reloads_ = reloads;
    position_ = loaded_end_ = 0;
    ByteStream::reading = {Read, Load};
  }
  ~FailingReading() { ByteStream::reading = saved_; }
  FailingReading(const FailingReading&) = delete;
  FailingReading& operator=(const FailingReading&) = delete;

 private:
  static std::ptrdiff_t Read(ByteStream::File file, char* into, std::size_t size) {
    if (position_ >= fail_at_) return -1;
    const std::ptrdiff_t got =
        real_.read(file, into, static_cast<std::size_t>(std::min<Offset>(size, fail_at_ - position_)));
    if (got > 0) position_ += static_cast<Offset>(got);
    return got;
  }
  static bool Load(const char* mapping, std::size_t from, std::size_t size) {
    if (from + size > fail_at_ || (fail_reloads_ && from < loaded_end_)) return false;
    loaded_end_ = std::max<Offset>(loaded_end_, from + size);
    return real_.load(mapping, from, size);
  }

  ByteStream::Reading saved_;
  static inline ByteStream::Reading real_{};
  static inline Offset fail_at_ = 0, position_ = 0, loaded_end_ = 0;
  static inline bool fail_reloads_ = false;
};

const std::string kPageAddress = "http://vk.com/video12345_678";  // long enough to be opened again
const std::string kShortAddress = "http://vk.com/v1";

std::string MarkerLines(const std::string& folder, const std::string& flag) {
  return "<div>playerContainerHTML\":http://cs1.vk.me/" + folder +
         "/video/abc.jpg0123456789\n\"vtag\":\"abcdef0123456789\",\"no_flv\":" + flag + ",\n\"vkid\":\"98765\"\n";
}

// Marker lines at the start, more than a mapping step of ordinary lines, and
// other marker lines at the end, so that a page read only in part gives
// another answer than the whole page and than a failed download.
std::string Page() {
  std::string page = MarkerLines("u1", "1");
  const std::string filler = "<p class=\"row\">\xEA\xE2\xED \xF4\xE8\xED\xE0\xEB</p>\r\n";
  while (page.size() < ByteStream::kMapStep + ByteStream::kMapStep / 2) page += filler;
  return page + MarkerLines("u2", "0") + "</html>";
}

struct FaultCase {
  const char* name;
  Offset at;  // where reading fails; kNone counts from the end of the page
  int quality;
  std::string address_before;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReadErrorTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReadErrorTest, CountsAsAFailedDownload) {
  const FaultCase& c = GetParam();
  testing::TempDir dir;
  const std::string page = Page();
  const auto file = dir.Write("Temp.html", page);
  const Offset at = c.at == ByteStream::kNone ? page.size() - 1 : c.at;
  const ScanResult not_opened = ScanFetchedPage(c.quality, dir.path() / "missing.html", c.address_before);
  if (at > 0) {
    // What taking the error for the end of the file would answer.
    const auto part = dir.Write("part.html", page.substr(0, static_cast<std::size_t>(at)));
    ASSERT_NE(reference::ScanPage(c.quality, part, c.address_before), not_opened) << "the row shows no fault";
  }
  ASSERT_NE(ScanFetchedPage(c.quality, file, c.address_before), not_opened) << "the row shows no fault";

  const FailingReading failing(at);
  EXPECT_EQ(ScanFetchedPage(c.quality, file, c.address_before), not_opened);
  std::string written;
  const WrittenScan scan =
      ScanFetchedPageInto(c.quality, file, c.address_before, [&written](std::string_view piece) { written += piece; });
  EXPECT_EQ((ScanResult{written, scan.navigate}), not_opened);
  EXPECT_TRUE(scan.read_error);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, ReadErrorTest,
    ::testing::Values(FaultCase{"AtTheFirstByte", 0, 720, kShortAddress},
                      FaultCase{"InTheFirstLine", 10, 720, kShortAddress},
                      // A marker line cut short by the error, in its value or at its terminator.
                      FaultCase{"InAMarkerLinesValue", 40, 720, kShortAddress},
                      FaultCase{"AtAMarkerLinesTerminator", MarkerLines("u1", "1").find('\n'), 720, kShortAddress},
                      FaultCase{"AfterTheFirstMarkerLines", MarkerLines("u1", "1").size(), 0, kShortAddress},
                      FaultCase{"AtTheFirstReadsEnd", ByteStream::kChunk, 480, ""},
                      FaultCase{"AfterTheFirstMappingStep", ByteStream::kMapStep + 100, 720, kPageAddress},
                      FaultCase{"AtTheLastByte", ByteStream::kNone, 0, kShortAddress}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadErrorFileTest, WholePageReadsWithoutError) {
  testing::TempDir dir;
  const std::string page = Page();
  const auto file = dir.Write("Temp.html", page);
  std::string written;
  const WrittenScan scan = ScanFetchedPageInto(720, file, "", [&written](std::string_view piece) { written += piece; });
  EXPECT_EQ((ScanResult{written, scan.navigate}), reference::ScanPage(720, file, ""));
  EXPECT_FALSE(scan.read_error);
}

#if defined(__linux__)
// A real read error: the memory of a process reads from its address 0,
// which is never mapped.
TEST(ReadErrorFileTest, ProcessMemoryCannotBeRead) {
  EXPECT_EQ(ScanFetchedPage(720, "/proc/self/mem", kPageAddress), (ScanResult{kPageAddress, true}));
  EXPECT_EQ(ScanFetchedPage(720, "/proc/self/mem", ""), (ScanResult{"", false}));
  // It opens, so what stopped the scan was the reading.
  EXPECT_TRUE(ScanFetchedPageInto(720, "/proc/self/mem", "", [](std::string_view) {}).read_error);
}
#endif

#if defined(__linux__) && !defined(KLOVERTA_NO_MAP)
// A long address shares the mapped page, whose pages behind the scan are let
// go; they are read again at the end, and an error then counts too.
TEST(ReadErrorFileTest, SharedTextThatCannotBeReadAgain) {
  testing::TempDir dir;
  std::string page = "<div>playerContainerHTML\":http://cs1.vk.me/" + std::string(256 << 10, 'b') +
                     "/video/abc.jpg0123456789\n\"vtag\":\"abcdef0123456789\"\n";
  while (page.size() < 3 * ByteStream::kMapStep) page += "<p>\n";
  const auto file = dir.Write("Temp.html", page);
  ASSERT_GT(ScanFetchedPage(720, file, "").current_address.size(), 256u << 10);
  const FailingReading failing(ByteStream::kNone, true);
  EXPECT_EQ(ScanFetchedPage(720, file, kPageAddress), (ScanResult{kPageAddress, true}));
}
#endif

#if !defined(_WIN32)
// Scans with the address space limited to what is in use now and a little
// more; exits with 0 when the scan answered as for a failed download.
[[noreturn]] void ScanWithLittleMemory(const std::filesystem::path& file) {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  const auto room = static_cast<rlim_t>(pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + (32 << 20));
  const rlimit limit{room, room};
  setrlimit(RLIMIT_AS, &limit);
  std::string written;
  const WrittenScan scan = ScanFetchedPageInto(720, file, kPageAddress, [&](std::string_view p) { written += p; });
  std::_Exit(written == kPageAddress && scan.navigate && scan.read_error ? 0 : 1);
}

// A marker line longer than the memory left: the window cannot grow.
TEST(ReadErrorDeathTest, WindowThatCannotGrowIsAReadError) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "Temp.html";
  {
    std::ofstream out(file, std::ios::binary);
    out << "<div>playerContainerHTML\":";
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 96; ++i) out << block;
    out << "/video/abc.jpg0123456789\n\"vtag\":\"abcdef0123456789\"\n";
  }
  EXPECT_EXIT(ScanWithLittleMemory(file), ::testing::ExitedWithCode(0), "");
}
#endif

struct GrowthCase {
  const char* name;
  std::uint64_t capacity, chunk, expected;
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class GrowthTest : public ::testing::TestWithParam<GrowthCase> {};

// The same rule for a 64-bit size and, simulated, for the 32-bit one of the
// Windows program.
TEST_P(GrowthTest, DoublesOrRefuses) {
  const GrowthCase& c = GetParam();
  EXPECT_EQ(GrownCapacity<std::uint64_t>(c.capacity, c.chunk), c.expected) << "64-bit";
  const std::uint64_t expected32 = c.expected > UINT32_MAX / 2 ? 0 : c.expected;
  if (c.capacity <= UINT32_MAX && c.chunk <= UINT32_MAX) {
    EXPECT_EQ(GrownCapacity<std::uint32_t>(static_cast<std::uint32_t>(c.capacity), static_cast<std::uint32_t>(c.chunk)),
              expected32)
        << "32-bit";
  }
  if (c.capacity <= SIZE_MAX && c.chunk <= SIZE_MAX) {
    EXPECT_EQ(GrownCapacity<std::size_t>(static_cast<std::size_t>(c.capacity), static_cast<std::size_t>(c.chunk)),
              sizeof(std::size_t) == 4 ? expected32 : c.expected)
        << "this build's size";
  }
}

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kSigned64 = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Sizes, GrowthTest,
    ::testing::Values(GrowthCase{"EmptyTakesAChunk", 0, 65536, 65536},
                      GrowthCase{"SmallTakesAChunk", 100, 65536, 65536}, GrowthCase{"Doubles", 65536, 65536, 131072},
                      GrowthCase{"QuarterOf32Bits", 0x3FFFFFFF, 65536, 0x7FFFFFFE},
                      GrowthCase{"HalfOf32Bits", 0x40000000, 65536, 0x80000000},  // refused on 32 bits
                      GrowthCase{"AllOf32Bits", 0xFFFFFFFF, 65536, 0x1FFFFFFFE},
                      GrowthCase{"QuarterOf64Bits", kSigned64 / 2, 65536, kSigned64 - 1},
                      GrowthCase{"HalfOf64Bits", kSigned64 / 2 + 1, 65536, 0},
                      GrowthCase{"AllOf64Bits", kMax64, 65536, 0},
                      GrowthCase{"ChunkOfHalf32Bits", 0, 0x80000000, 0x80000000},  // refused on 32 bits
                      GrowthCase{"HugeChunk", 0, kMax64, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kloverta
