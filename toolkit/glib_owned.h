// Handles of GLib and the libraries over it, each owned by one C++ object,
// which gives it back by its library's own call when it goes: a reference to
// a GObject, GLib's errors, strings and lists, and any other handle with its
// release call named. What both GLib backends use (toolkit/gtk,
// browser/webkit), so that neither reaches into the other. A widget in GTK's
// container tree stays GTK's.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <string_view>

namespace kloverta {

// Gives a handle back by `release`, the call its library has for it.
template <auto release>
struct ReleasedBy {
  template <typename T>
  void operator()(T* handle) const {
    release(handle);
  }
};

// A handle of type T*, given back by `release`.
template <typename T, auto release>
using Owned = std::unique_ptr<T, ReleasedBy<release>>;

// One reference to a GObject.
template <typename T>
using GObjectRef = Owned<T, g_object_unref>;

// A reference of its own to `object`, beside those others hold.
template <typename T>
GObjectRef<T> NewRef(T* object) {
  return GObjectRef<T>(static_cast<T*>(g_object_ref(object)));
}

using GText = Owned<gchar, g_free>;
using GTextList = Owned<gchar*, g_strfreev>;
using GErrorOwned = Owned<GError, g_error_free>;

// For a call that hands a handle over through a pointer to it (an error, a
// string): `owner` takes it once the statement with the call is done.
template <typename Owner>
class Into {
 public:
  explicit Into(Owner& owner) : owner_(owner) {}
  ~Into() { owner_.reset(handle_); }
  Into(const Into&) = delete;
  Into& operator=(const Into&) = delete;

  operator typename Owner::pointer *() { return &handle_; }

 private:
  Owner& owner_;
  typename Owner::pointer handle_ = nullptr;
};

// A string GLib made, as the program keeps it ("" for none), given back at
// once.
inline std::string TakeText(gchar* text) {
  const GText owned(text);
  return owned != nullptr ? std::string(owned.get()) : std::string();
}

// `text` with every byte that is not UTF-8 replaced, as GTK and WebKit
// want their texts; pages and servers send what they like.
inline std::string ValidUtf8(std::string_view text) {
  return TakeText(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

}  // namespace kloverta
