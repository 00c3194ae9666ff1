#include "finder/search_address.h"

namespace kloverta {

std::string TrimSpaces(std::string_view words) {
  const std::size_t first = words.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(words.substr(first, words.find_last_not_of(' ') - first + 1));
}

std::string SearchAddress(std::string_view words) {
  // The query before '#' always asks for the fixed words (percent-encoded
  // Windows-1251); the page's script reads the typed words from the fragment.
  std::string address = "http://";
  address.append(site_host)
      .append("/gsearch.php?section=video&q=%EA%E2%ED&name=1#c%5Bnoiphone%5D=1&c%5Bq%5D=")
      .append(words)
      .append("&c%5Bsection%5D=video&ra=1");
  return address;
}

}  // namespace kloverta
