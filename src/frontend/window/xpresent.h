#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/scaler.h"

namespace nl::frontend {

// Puts pixels into an X window straight from our own buffer, through X shared memory where the
// server offers it: no GL and no buffer the size of the window. The buffer holds only the
// picture, at most kMaxBufferW x kMaxBufferH; the bars around it are filled by the server.
class XPresenter {
 public:
  // Largest picture kept: a window resized beyond the screen shows the picture at the screen's
  // size, never at one that memory (or the 2 GiB a 32-bit pitch can address) cannot take.
  static constexpr int kMaxBufferW = 8192, kMaxBufferH = 6144;

  // For `window` on `display` (an Xlib Display*), or nullptr with a reason when its visual is not
  // 24-bit true colour with 8-bit red, green and blue.
  static std::unique_ptr<XPresenter> Make(void* display, unsigned long window, std::string* error);
  ~XPresenter();
  XPresenter(const XPresenter&) = delete;
  XPresenter& operator=(const XPresenter&) = delete;

  // Where the picture goes in a window of `width` x `height`: the 4:3 area, made smaller when it
  // passes the screen or the buffer's limits, and centred.
  display::Rect AreaFor(int width, int height) const;

  // The buffer for a picture of `w` x `h` (ARGB8888, `pitch_bytes` a row), kept while the size
  // stays; nullptr when it cannot be had.
  uint32_t* Buffer(int w, int h, int& pitch_bytes);

  // Fills the window of `width` x `height` outside `areas` with black.
  void FillOutside(int width, int height, const std::vector<display::Rect>& areas);
  // Sends the part `part` of the buffer (buffer coordinates) to the window, the buffer's origin
  // at `area`'s, at the next Present(). The same part may go to several places.
  void Put(const display::Rect& area, const display::Rect& part);
  // Sends what was put, without waiting for the server. Buffer() waits, when it must, until the
  // server has read it.
  void Present();
  bool uses_shared_memory() const;

 private:
  struct State;
  explicit XPresenter(std::unique_ptr<State> state);
  void DropBuffer();
  void WaitForServer();
  std::unique_ptr<State> s_;
};

}  // namespace nl::frontend
