// A toolkit with one window whose BrowserHost control (number 2) is a GtkBox
// in a GtkFixed, as the GTK backend makes it; or, without a host, one whose
// NativeHandle answers nullptr. It keeps what the view asks of it.
#pragma once

#include <gtk/gtk.h>

#include <utility>
#include <vector>

#include "toolkit/toolkit.h"

namespace kloverta::testing {

inline constexpr int kHostControl = 2;
inline constexpr Rect kHostRect{0, 35, 800, 565};

class FakeToolkit final : public Toolkit {
 public:
  explicit FakeToolkit(bool with_host);
  ~FakeToolkit() override;

  GtkWidget* host() const { return host_; }
  const std::vector<Event>& posted() const { return posted_; }
  const std::vector<std::pair<int, Rect>>& moves() const { return moves_; }

  bool OpenWindow(int, std::string_view, Size, unsigned) override { return false; }
  void CloseWindow(int) override {}
  Size ClientSize(int) override { return {}; }
  bool CreateControl(int, ControlKind, Rect, std::string_view) override { return false; }
  bool CreatePictureControl(int, Rect, int) override { return false; }
  void SetText(int, std::string_view) override {}
  std::string GetText(int) override { return {}; }
  void MoveControl(int control, Rect rect) override;
  Rect ControlRect(int control) override { return control == kHostControl ? rect_ : Rect{}; }
  bool DecodePicture(int, std::span<const std::uint8_t>) override { return false; }
  void ReleasePictures() override {}
  void Flush() override {}
  void Pause(int) override {}
  void SetBusy(bool) override {}
  Event WaitEvent() override { return {}; }
  void PostEvent(Event event) override { posted_.push_back(event); }
  void* NativeHandle(int control) override { return control == kHostControl ? host_ : nullptr; }
  std::filesystem::path PrivateFolder() override { return {}; }

 private:
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* host_ = nullptr;
  Rect rect_ = kHostRect;
  std::vector<Event> posted_;
  std::vector<std::pair<int, Rect>> moves_;
};

}  // namespace kloverta::testing
