// The engine's handles, each owned by one C++ object: GLib's and the
// engine's own (toolkit/glib_owned.h), and libcurl's handles and strings and
// its global state.
#pragma once

#include <curl/curl.h>

#include "toolkit/glib_owned.h"

namespace kloverta::webkit_detail {

using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using CurlUrl = Owned<CURLU, curl_url_cleanup>;
using CurlText = Owned<char, curl_free>;
using CurlHeaders = Owned<curl_slist, curl_slist_free_all>;

// libcurl's global state, up while one of these lives (libcurl counts them).
class CurlLibrary {
 public:
  CurlLibrary() : ready_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlLibrary() {
    if (ready_) curl_global_cleanup();
  }
  CurlLibrary(const CurlLibrary&) = delete;
  CurlLibrary& operator=(const CurlLibrary&) = delete;

 private:
  const bool ready_;
};

}  // namespace kloverta::webkit_detail
