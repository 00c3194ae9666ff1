// How a download is written for the user: its size as the desktop writes it
// (the save dialog's figures, in Russian, whatever the locale), and the
// server's name for it made into one the save dialog can offer.
#include "browser/webkit/download_window.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "browser/webkit/download_name.h"

namespace kloverta::webkit_detail {
namespace {

constexpr const char* kNbsp = "\u00a0";

const struct {
  std::uint64_t bytes;
  std::string text;
} kSizes[] = {
    {0, std::string("0") + kNbsp + "байт"},           {1, std::string("1") + kNbsp + "байт"},
    {2, std::string("2") + kNbsp + "байта"},          {12, std::string("12") + kNbsp + "байт"},
    {22, std::string("22") + kNbsp + "байта"},        {999, std::string("999") + kNbsp + "байт"},
    {1000, std::string("1,0") + kNbsp + "кБ"},        {195300, std::string("195,3") + kNbsp + "кБ"},
    {999950, std::string("1000,0") + kNbsp + "кБ"},  // as GLib: the unit goes by the size, not by its rounding
    {3569976, std::string("3,6") + kNbsp + "МБ"},     {4000000, std::string("4,0") + kNbsp + "МБ"},
    {1717986918, std::string("1,7") + kNbsp + "ГБ"},  {5000000000000, std::string("5,0") + kNbsp + "ТБ"},
    {UINT64_MAX, std::string("18,4") + kNbsp + "ЭБ"},
};

TEST(DownloadWindowTest, SizesAsTheDesktopWritesThemInRussian) {
  for (const auto& c : kSizes) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ByteCountText(c.bytes), c.text);
  }
}

// GLib's own figures, in its Russian translation, with Russian's comma and
// the no-break space throughout.
TEST(DownloadWindowTest, SizesAreGlibsFigures) {
  ::setenv("LANGUAGE", "ru", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  const auto glib = [](std::uint64_t bytes) {
    gchar* text = g_format_size(bytes);
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
      out += *p == '.' ? std::string(",") : *p == ' ' ? std::string(kNbsp) : std::string(1, *p);
    }
    g_free(text);
    return out;
  };
  if (glib(4000000).find("МБ") == std::string::npos) GTEST_SKIP() << "GLib has no Russian here";
  for (const auto& c : kSizes) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ByteCountText(c.bytes), glib(c.bytes));
  }
}

TEST(DownloadNameTest, NamesTheDialogCanOffer) {
  const std::string a300(300, 'A');
  const std::string ya150 = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "я";
    return s;
  }();
  const struct {
    const char* name;
    std::string suggested;
    std::string offered;
  } cases[] = {
      {"plain", "film.mp4", "film.mp4"},
      {"empty", "", "файл"},
      {"not UTF-8", "fil\xff.mp4", "файл"},
      {"with its end inside", std::string("a\0b", 3), "a"},
      {"hidden", ".bashrc", "_bashrc"},
      {"slashes", "a/b\\c", "a_b_c"},
      {"look-alike slashes", "\u2215..\u2215etc\u2215passwd \u2044\u29f8\uff0f\u29f5\ufe68\uff3c\u2216",
       "_.._etc_passwd _______"},
      {"controls", "a\tb\nc\x7f", "a_b_c_"},
      {"turned around", "film\u202e4pm.exe", "film_4pm.exe"},
      {"drawn as nothing", "film\u3164\uffa0\ufe0f.exe", "film___.exe"},
      {"long, with its extension", a300 + ".mp4", std::string(196, 'A') + ".mp4"},
      {"long, cut at a character", ya150 + ".mp4", ya150.substr(0, 196) + ".mp4"},
      {"long, no extension", a300, std::string(200, 'A')},
      {"long, an extension too long to be one", "a." + a300, "a." + std::string(198, 'A')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string offered = SafeFileName(c.suggested.c_str());
    EXPECT_EQ(offered, c.offered);
    EXPECT_LE(offered.size(), kLongestFileName);
  }
  EXPECT_EQ(SafeFileName(nullptr), "файл");
}

}  // namespace
}  // namespace kloverta::webkit_detail
