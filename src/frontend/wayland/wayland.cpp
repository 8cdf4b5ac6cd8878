/*
 * Shows the machine's picture on a Wayland compositor, in one desktop window or in a layer surface
 * on each output, and turns the seat's keys and pointer into key strokes. Open connects, gathers
 * the globals through the registry listener and creates the surfaces; Run then steps the program,
 * draws and waits in one loop. The listeners run inside libwayland's dispatch calls and leave
 * sizes, scales, released buffers and held keys in State, Output and Surface, where the loop's
 * next turn finds them. A due surface is drawn from one snapshot into shared memory, and Present
 * commits it.
 */
#include "frontend/wayland/wayland.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "display/buffer_pair.h"
#include "display/picture_drawer.h"
#include "display/readout.h"
#include "display/render.h"
#include "display/scaler.h"
#include "fractional-scale-v1-client-protocol.h"
#include "frontend/hand_policy.h"
#include "frontend/screenshot.h"
#include "frontend/wayland/xkb_keys.h"
#include "host/clock.h"
#include "host/descriptors.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// The layer shell's request names an argument `namespace`, which C++ takes for the keyword.
#define namespace layer_namespace
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

namespace nl::frontend {
namespace {

// 60 Hz, for when no output names a usable refresh rate.
constexpr int64_t kDefaultFrameNs = 16'666'667;

int64_t NowNs() { return host::MonotonicNs(); }

// A buffer in shared memory that the compositor reads: busy from its commit to its release.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  uint32_t* pixels = nullptr;
  size_t bytes = 0;
  bool busy = false;

  // Works on a slot that was never made, and a second call does nothing. It has to clear busy
  // itself: once the wl_buffer is destroyed its release event no longer arrives, and the slot
  // would stay taken for good.
  void Drop() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels) munmap(pixels, bytes);
    buffer = nullptr;
    pixels = nullptr;
    bytes = 0;
    busy = false;
  }
};

// The listener's data is the address of an element of bufs_, so a ShmTarget must stay where it is
// while its buffers live.
void OnBufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = {OnBufferRelease};

// Two buffers of the whole surface in shared memory, drawn in turn (display::BufferPair keeps
// the one drawn next up to the one shown); the bars are drawn into them.
class ShmTarget final : public display::PictureTarget {
 public:
  // Both are borrowed from the State and the Surface; PrepareSurface sets them before the first
  // draw.
  wl_shm* shm = nullptr;
  wl_surface* surface = nullptr;
  std::function<void()> before_commit;  // the frame callback and the buffer scale

  ~ShmTarget() override { DropAll(); }
  // Leaves the pair at size zero, so that the next Buffer call with a real size starts it afresh.
  void DropAll() {
    for (ShmBuffer& b : bufs_) b.Drop();
    pair_.Resize(0, 0);
  }
  // Whether a buffer may be drawn now.
  bool CanDraw() const { return !bufs_[0].busy || !bufs_[1].busy; }

  display::Rect AreaFor(int width, int height) const override {
    return display::PictureArea(width, height);
  }

  // Gives the address of the picture area's first pixel, while the pitch stays that of the whole
  // surface. With a width of 800 and an area at 80,60 that is pixel 60 * 800 + 80 = 48080 and a
  // pitch of 3200 bytes. Null means that nothing can be drawn now.
  uint32_t* Buffer(int width, int height, const display::Rect& area, int& pitch_bytes) override {
    // At the limit a buffer takes 16384 * 16384 * 4 = 2^30 bytes, which still fits the signed
    // 32-bit size of a wl_shm pool.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    // A new size makes both buffers useless, even one that the compositor still holds.
    if (width != pair_.width() || height != pair_.height()) {
      DropAll();
      pair_.Resize(width, height);
    }
    const int slot = pair_.Choose({bufs_[0].busy, bufs_[1].busy});
    if (slot < 0) return nullptr;
    // Memory is taken when a slot is first drawn into, so a surface that gets by with one buffer
    // never pays for two.
    if (!bufs_[slot].buffer && !Make(slot)) return nullptr;
    uint32_t* pixels = pair_.Begin(slot);
    pitch_bytes = width * 4;
    return pixels + static_cast<size_t>(area.y) * width + area.x;
  }

  // Blackens what lies outside the area in the buffer that Buffer chose last. With a width of 800
  // and an area 640 wide at x 80, each row of the picture gets columns 0 to 79 and 720 to 799, and
  // rows above and below it are filled whole. The clamps keep an area that reaches past the buffer
  // from writing outside the row.
  void FillBars(int width, int height, const display::Rect& area) override {
    const int slot = pair_.current();
    if (slot < 0) return;
    const int w = pair_.width(), h = std::min(height, pair_.height());
    const int right = std::min(width, w);
    for (int y = 0; y < h; ++y) {
      uint32_t* row = bufs_[slot].pixels + static_cast<size_t>(y) * w;
      if (y < area.y || y >= area.y + area.h) {
        std::fill(row, row + right, 0xFF000000u);
        continue;
      }
      std::fill(row, row + std::clamp(area.x, 0, right), 0xFF000000u);
      std::fill(row + std::clamp(area.x + area.w, 0, right), row + right, 0xFF000000u);
    }
    // The whole surface counts as changed, not just the bars.
    pair_.Drew({0, 0, width, height});
  }

  // The pixels are already in the buffer; this records where they changed. The part is relative to
  // the area, while damage is counted from the buffer's corner, hence the shift.
  void Put(const display::Rect& area, const display::Rect& part) override {
    if (part.w > 0 && part.h > 0) pair_.Drew({area.x + part.x, area.y + part.y, part.w, part.h});
  }

  // With nothing drawn there is no commit, and so no frame callback is asked for either. Attach,
  // damage, buffer scale and frame request are pending state that takes effect together at
  // wl_surface_commit, so before_commit has to run ahead of it.
  void Present() override {
    const int slot = pair_.current();
    if (slot < 0 || pair_.drawn().empty()) return;
    wl_surface_attach(surface, bufs_[slot].buffer, 0, 0);
    for (const display::Rect& r : pair_.drawn())
      wl_surface_damage_buffer(surface, r.x, r.y, r.w, r.h);
    pair_.Shown();
    if (before_commit) before_commit();
    wl_surface_commit(surface);
    // The release event is seen at a later dispatch on this same thread, so it cannot come before
    // the flag is set.
    bufs_[slot].busy = true;
  }

 private:
  // Makes one slot's memory and its wl_buffer at the pair's current size. On failure the slot
  // stays empty, and the next Buffer call that picks it tries again.
  bool Make(int slot) {
    ShmBuffer& b = bufs_[slot];
    const int w = pair_.width(), h = pair_.height();
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    const int fd = memfd_create("nightlights", MFD_CLOEXEC);
    if (fd < 0) return false;
    void* at = MAP_FAILED;
    // If the file cannot be grown, the address stays MAP_FAILED and both failures leave through
    // the same check.
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
      at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
      close(fd);
      return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, the mapping outlives its descriptor, and
    // libwayland has made its own copy of the descriptor for sending, so pool and descriptor can
    // both go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    b.pixels = static_cast<uint32_t*>(at);
    b.bytes = bytes;
    b.busy = false;
    wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    pair_.SetPixels(slot, b.pixels);
    return true;
  }

  ShmBuffer bufs_[2];
  display::BufferPair pair_;
};

}  // namespace

struct Output;

// A surface that shows the picture: the window, or one output's layer surface.
struct Surface {
  WaylandFrontend::State* s = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdg = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  Output* output = nullptr;  // a layer surface's
  // Nothing is drawn before the first configure: xdg-shell and the layer shell both treat a buffer
  // committed earlier as a protocol error. A closed surface is only marked by its listener; Run
  // destroys it.
  bool configured = false, closed = false;
  int width = 0, height = 0;                  // in the compositor's logical pixels
  int pending_width = 0, pending_height = 0;  // of the toplevel's configure in progress
  bool fullscreen = false;
  // The scale wanted, and the one the surface was last told; 1 is the protocol's default, so at 1
  // nothing needs sending.
  int scale = 1, applied_scale = 1;
  // With fractional scales: the compositor's preferred scale in 120ths (0: none said), the
  // buffer drawn at it and shown at the surface's size through the viewport.
  wp_fractional_scale_v1* fractional = nullptr;
  wp_viewport* viewport = nullptr;
  uint32_t scale120 = 0;
  // The destination last given to the viewport, so that it is sent again just when the size
  // changes.
  int viewport_w = 0, viewport_h = 0;
  // The outputs the surface is on, not owned.
  std::vector<Output*> entered;
  // Set while a commit's callback is outstanding, during which Run draws no further frame on this
  // surface.
  wl_callback* frame = nullptr;
  bool redraw = true;
  uint64_t shown_version = 0;
  bool shown_blink = true;
  ShmTarget target;
  display::PictureDrawer drawer;
  display::IndexedImage image;

  // The buffer's size: the surface's in the output's own pixels.
  int BufferWidth() const {
    return scale120 ? static_cast<int>((int64_t{width} * scale120 + 60) / 120) : width * scale;
  }
  int BufferHeight() const {
    return scale120 ? static_cast<int>((int64_t{height} * scale120 + 60) / 120) : height * scale;
  }

  // The order matters: the toplevel goes before its xdg_surface, and both, like the layer surface,
  // go before the wl_surface they give a role to. Destroying the frame callback keeps its event
  // from reaching a Surface that is gone.
  ~Surface() {
    if (frame) wl_callback_destroy(frame);
    if (fractional) wp_fractional_scale_v1_destroy(fractional);
    if (viewport) wp_viewport_destroy(viewport);
    target.DropAll();
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    if (toplevel) xdg_toplevel_destroy(toplevel);
    if (xdg) xdg_surface_destroy(xdg);
    if (surface) wl_surface_destroy(surface);
  }
};

struct Output {
  WaylandFrontend::State* s = nullptr;
  uint32_t name = 0;
  wl_output* output = nullptr;
  int scale = 1;
  // The current mode in the output's own pixels, and its refresh rate in thousandths of a hertz; 0
  // until the output tells them.
  int mode_w = 0, mode_h = 0, refresh_mhz = 0;
  bool done = false;
  std::unique_ptr<Surface> layer_surface;
  // The layer surface would otherwise be destroyed after this body, when its wl_output is already
  // gone.
  ~Output() {
    layer_surface.reset();
    if (output) wl_output_destroy(output);
  }
};

struct WaylandFrontend::State {
  WaylandSetup setup;
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  zwlr_layer_shell_v1* layer_shell = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional_scales = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_pointer* pointer = nullptr;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* keys = nullptr;  // the keymap and what is held and locked
  // In force until the compositor sends its own repeat rate and delay.
  int32_t repeat_rate = 25, repeat_delay_ms = 600;
  uint32_t held_key = 0;  // the key that repeats, as an XKB key code; 0: none
  pc::KeyWord held_word{};
  int64_t next_repeat_ns = 0;
  // Held by pointer because listeners and surfaces keep raw Output addresses, which must survive
  // the vector's growth.
  std::vector<std::unique_ptr<Output>> outputs;
  std::unique_ptr<Surface> window;
  bool surfaces_open = false;  // outputs that come get their layer surface
  int wake_fd = -1;
  // Set only while Run runs; the handlers that press keys or stop the program check it first.
  pc::Machine* m = nullptr;
  HandPolicy hand;
  wl_surface* pointer_first = nullptr;  // where the pointer first showed
  wl_surface* pointer_current = nullptr;
  bool lost = false;
  pc::Snapshot snapshot;
  display::RateReadout readout;

  // Surfaces go first, since they use the globals, and the connection goes last, since each
  // destroy call needs it. The null checks let Open give up at any step and leave the undoing to
  // this destructor.
  ~State() {
    window.reset();
    outputs.clear();
    if (keyboard) wl_keyboard_destroy(keyboard);
    if (pointer) wl_pointer_destroy(pointer);
    if (seat) wl_seat_destroy(seat);
    if (keys) xkb_state_unref(keys);
    if (keymap) xkb_keymap_unref(keymap);
    if (xkb) xkb_context_unref(xkb);
    if (layer_shell) zwlr_layer_shell_v1_destroy(layer_shell);
    if (fractional_scales) wp_fractional_scale_manager_v1_destroy(fractional_scales);
    if (viewporter) wp_viewporter_destroy(viewporter);
    if (wm_base) xdg_wm_base_destroy(wm_base);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
    host::CloseFd(wake_fd);
  }

  bool layered() const { return setup.place != WaylandPlace::kWindow; }
  void OpenLayerSurface(Output& o);
  void OpenWindow();
  // The window comes first, then the outputs in the order they were announced. Run depends on this
  // order being stable to keep the readout on the first surface.
  void ForEachSurface(const std::function<void(Surface&)>& f) {
    if (window) f(*window);
    for (auto& o : outputs)
      if (o->layer_surface) f(*o->layer_surface);
  }
  // Ends the program by the same road as a typed key, through the keyboard's buffer.
  void PressSpace() {
    if (m) pc::PressKey(m->keyboard, pc::KeyStroke{pc::Key::kSpace, {}, 0});
  }
  void UpdateWindowScale();
};

namespace {

using State = WaylandFrontend::State;

// --- the surfaces' events

void OnFrameDone(void* data, wl_callback* callback, uint32_t) {
  auto* sf = static_cast<Surface*>(data);
  wl_callback_destroy(callback);
  if (sf->frame == callback) sf->frame = nullptr;
}
const wl_callback_listener kFrameListener = {OnFrameDone};

// The event names a wl_output, which is looked up among the known ones to find its Output and,
// through that, its scale.
void OnSurfaceEnter(void* data, wl_surface*, wl_output* output) {
  auto* sf = static_cast<Surface*>(data);
  for (auto& o : sf->s->outputs)
    if (o->output == output) sf->entered.push_back(o.get());
  sf->s->UpdateWindowScale();
}
void OnSurfaceLeave(void* data, wl_surface*, wl_output* output) {
  auto* sf = static_cast<Surface*>(data);
  std::erase_if(sf->entered, [&](Output* o) { return o->output == output; });
  sf->s->UpdateWindowScale();
}
const wl_surface_listener kSurfaceListener = {OnSurfaceEnter, OnSurfaceLeave};

// Closes a configure sequence: OnToplevelConfigure has left the size in the pending fields, and it
// takes effect here. The acknowledgement has to precede the commit that answers it, which is the
// next frame's.
void OnXdgSurfaceConfigure(void* data, xdg_surface* xdg, uint32_t serial) {
  auto* sf = static_cast<Surface*>(data);
  xdg_surface_ack_configure(xdg, serial);
  int w = sf->pending_width, h = sf->pending_height;
  if (w <= 0 || h <= 0) {
    // The size is ours to choose: the largest multiple of 640x480 that the output takes.
    int usable_w = 1280, usable_h = 960;
    for (auto& o : sf->s->outputs)
      if (o->mode_w > 0) {
        // The mode is in the output's pixels and the window's size in logical ones: 3840x2160 at
        // scale 2 leaves 1920x1080.
        usable_w = o->mode_w / std::max(1, o->scale);
        usable_h = o->mode_h / std::max(1, o->scale);
        break;
      }
    // A window that has a size already keeps it when the compositor names none.
    const display::Rect size = sf->width > 0 ? display::Rect{0, 0, sf->width, sf->height}
                                             : display::InitialWindowSize(usable_w, usable_h);
    w = size.w;
    h = size.h;
  }
  if (w != sf->width || h != sf->height) sf->redraw = true;
  sf->width = w;
  sf->height = h;
  sf->configured = true;
}
const xdg_surface_listener kXdgSurfaceListener = {OnXdgSurfaceConfigure};

// Runs before the xdg_surface's configure, so the size is only noted. The fullscreen flag follows
// the compositor's list of states rather than our own requests, which it may refuse.
void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                         wl_array* states) {
  auto* sf = static_cast<Surface*>(data);
  sf->pending_width = width;
  sf->pending_height = height;
  bool fullscreen = false;
  const auto* begin = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
    if (begin[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) fullscreen = true;
  sf->fullscreen = fullscreen;
}
// The window stays up; Run ends when the program does.
void OnToplevelClose(void* data, xdg_toplevel*) {
  auto* sf = static_cast<Surface*>(data);
  if (sf->s->m) sf->s->m->RequestStop();
}
// The events of later versions than the ones bound never come.
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr,
                                                 nullptr};

// Sizes are cut to the 16384 that ShmTarget accepts, which also keeps the unsigned values within
// an int. A configure with a zero side stops the drawing until a usable one comes.
void OnLayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width,
                      uint32_t height) {
  auto* sf = static_cast<Surface*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  const int w = static_cast<int>(std::min<uint32_t>(width, 16384));
  const int h = static_cast<int>(std::min<uint32_t>(height, 16384));
  if (w != sf->width || h != sf->height) sf->redraw = true;
  sf->width = w;
  sf->height = h;
  sf->configured = w > 0 && h > 0;
}
// Not destroyed here, inside its own event; Run does that before it looks at the surfaces again.
void OnLayerClosed(void* data, zwlr_layer_surface_v1*) {
  static_cast<Surface*>(data)->closed = true;
}
const zwlr_layer_surface_v1_listener kLayerListener = {OnLayerConfigure, OnLayerClosed};

// A client that leaves pings unanswered may be treated as hung.
void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

// --- outputs

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                      const char*, int32_t) {}
// An output can list modes it is not using; those are skipped.
void OnOutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
                  int32_t refresh) {
  auto* o = static_cast<Output*>(data);
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  o->mode_w = width;
  o->mode_h = height;
  o->refresh_mhz = refresh;
}
// Ends a group of output events, so a new scale is applied once the group is complete. It also
// opens the layer surface of an output that appears after Open. During Open's round trips
// surfaces_open is still false, and Open creates the surfaces of those outputs itself.
void OnOutputDone(void* data, wl_output*) {
  auto* o = static_cast<Output*>(data);
  o->done = true;
  if (o->layer_surface && o->layer_surface->scale != o->scale) {
    o->layer_surface->scale = o->scale;
    o->layer_surface->redraw = true;
  }
  if (o->s->surfaces_open && o->s->layered() && !o->layer_surface) o->s->OpenLayerSurface(*o);
  o->s->UpdateWindowScale();
}
// Just noted; OnOutputDone passes it on to the surfaces.
void OnOutputScale(void* data, wl_output*, int32_t factor) {
  static_cast<Output*>(data)->scale = std::clamp(factor, 1, 16);
}
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    nullptr,      nullptr};

// --- the keyboard

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* s = static_cast<State*>(data);
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > (64u << 20)) {
    close(fd);
    return;
  }
  void* at = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (at == MAP_FAILED) return;
  // The size counts the text's closing zero byte; strnlen finds the length without reading past
  // the mapping when there is none.
  xkb_keymap* keymap = xkb_keymap_new_from_buffer(
      s->xkb, static_cast<const char*>(at), strnlen(static_cast<const char*>(at), size),
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(at, size);
  if (!keymap) return;
  xkb_state* state = xkb_state_new(keymap);
  if (!state) {
    xkb_keymap_unref(keymap);
    return;
  }
  if (s->keys) xkb_state_unref(s->keys);
  if (s->keymap) xkb_keymap_unref(s->keymap);
  s->keymap = keymap;
  s->keys = state;
}
void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
// The key's release will go to another surface, and without this the key would repeat for ever.
void OnKeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
  static_cast<State*>(data)->held_key = 0;
}
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t pressed) {
  auto* s = static_cast<State*>(data);
  // For example the space bar, 57 in evdev, is 65 in XKB.
  const xkb_keycode_t code = key + 8;  // evdev's codes, as XKB numbers them
  if (!pressed) {
    // Releasing another key leaves the repeating one alone.
    if (s->held_key == code) s->held_key = 0;
    return;
  }
  // Keys typed outside Run, or before a keymap has come, are dropped.
  if (!s->m || !s->keys) return;
  const KeyAction action = KeyActionForXkb(s->keys, code);
  switch (action.kind) {
    case KeyAction::Kind::kKey:
      s->m->keyboard.Push(action.word);
      // A held key repeats into the buffer, as the keyboard's typematic does; on Wayland the
      // client repeats it.
      if (s->repeat_rate > 0 && xkb_keymap_key_repeats(s->keymap, code)) {
        // The last key pressed that may repeat takes over from the one before it.
        s->held_key = code;
        s->held_word = action.word;
        s->next_repeat_ns = NowNs() + int64_t{s->repeat_delay_ms} * 1'000'000;
      }
      break;
    case KeyAction::Kind::kToggleFullscreen:
      // Only a request: the flag changes when the compositor answers with a configure, so two
      // quick presses may ask for the same thing twice.
      if (s->window && s->window->toplevel) {
        if (s->window->fullscreen)
          xdg_toplevel_unset_fullscreen(s->window->toplevel);
        else
          xdg_toplevel_set_fullscreen(s->window->toplevel, nullptr);
      }
      break;
    case KeyAction::Kind::kScreenshot:
      SaveScreenshot(*s->m);
      break;
    case KeyAction::Kind::kNone:
      break;
  }
}
// The compositor works out the modifiers and the layout; they are copied into the state that OnKey
// looks keys up in. The group goes in as the locked layout, with the other two layout values zero.
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                 uint32_t locked, uint32_t group) {
  auto* s = static_cast<State*>(data);
  if (s->keys) xkb_state_update_mask(s->keys, depressed, latched, locked, 0, 0, group);
}
// A rate of 0 turns repeating off. The upper bound of 1000 keeps the step between repeats at a
// millisecond or more.
void OnRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
  auto* s = static_cast<State*>(data);
  s->repeat_rate = std::clamp(rate, 0, 1000);
  s->repeat_delay_ms = std::clamp(delay, 0, 10'000);
}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

// --- the pointer: a standalone saver's ends it as a key does

void PointerAt(State* s, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  if (!s->setup.mouse_ends) return;
  bool ends;
  if (s->pointer_first && surface != s->pointer_first) {
    ends = s->hand.Crossed();
  } else {
    s->pointer_first = surface;
    ends = s->hand.Moved(wl_fixed_to_int(x), wl_fixed_to_int(y));
  }
  if (ends) s->PressSpace();
}
void OnPointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                    wl_fixed_t x, wl_fixed_t y) {
  auto* s = static_cast<State*>(data);
  // No pointer over the picture.
  wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
  // Motion events name no surface, so the one entered is remembered for them.
  s->pointer_current = surface;
  PointerAt(s, surface, x, y);
}
void OnPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
  static_cast<State*>(data)->pointer_current = nullptr;
}
void OnPointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto* s = static_cast<State*>(data);
  if (s->pointer_current) PointerAt(s, s->pointer_current, x, y);
}
// Only the press counts; the release of a button held since before the start does not.
void OnPointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t pressed) {
  auto* s = static_cast<State*>(data);
  if (pressed && s->setup.mouse_ends && s->hand.Pressed()) s->PressSpace();
}
// Turning the wheel counts as a button press.
void OnPointerAxis(void* data, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {
  auto* s = static_cast<State*>(data);
  if (s->setup.mouse_ends && s->hand.Pressed()) s->PressSpace();
}
// Bound at version 5 the seat's pointer sends these four events too, and libwayland aborts on an
// event whose listener entry is null, so they need handlers even though they do nothing.
void OnPointerFrame(void*, wl_pointer*) {}
void OnPointerAxisSource(void*, wl_pointer*, uint32_t) {}
void OnPointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnPointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointerListener = {
    OnPointerEnter, OnPointerLeave,      OnPointerMotion,   OnPointerButton,       OnPointerAxis,
    OnPointerFrame, OnPointerAxisSource, OnPointerAxisStop, OnPointerAxisDiscrete, nullptr};

// Called again whenever a device comes or goes. A keyboard that is taken away sends no release for
// a key held on it, so the repeat is stopped here.
void OnSeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
  auto* s = static_cast<State*>(data);
  // Under a lock screen the program only draws: the lock screen owns input.
  if (s->setup.place == WaylandPlace::kBackground) return;
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s->keyboard) {
    s->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(s->keyboard, &kKeyboardListener, s);
  } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && s->keyboard) {
    wl_keyboard_destroy(s->keyboard);
    s->keyboard = nullptr;
    s->held_key = 0;
  }
  if ((caps & WL_SEAT_CAPABILITY_POINTER) && !s->pointer) {
    s->pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(s->pointer, &kPointerListener, s);
  } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && s->pointer) {
    wl_pointer_destroy(s->pointer);
    s->pointer = nullptr;
    s->pointer_current = nullptr;
  }
}
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

// --- the registry

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
  auto* s = static_cast<State*>(data);
  // Asks for no more than the compositor offers, which would be a protocol error, and for no more
  // than the listeners here have handlers for.
  const auto bind = [&](const wl_interface* iface, uint32_t most) {
    return wl_registry_bind(registry, name, iface, std::min(version, most));
  };
  // Version 4 brings wl_surface_damage_buffer, which Present uses.
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4 && !s->compositor) {
    s->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !s->shm) {
    s->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0 && !s->wm_base) {
    s->wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(s->wm_base, &kWmBaseListener, s);
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0 && !s->layer_shell) {
    s->layer_shell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && !s->viewporter) {
    s->viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0 &&
             !s->fractional_scales) {
    s->fractional_scales = static_cast<wp_fractional_scale_manager_v1*>(
        bind(&wp_fractional_scale_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !s->seat) {
    s->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(s->seat, &kSeatListener, s);
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
    // Version 2 is needed for the scale and for the done event that OnOutputDone waits on. The
    // listener is given the Output's own address, which does not change when the pointer is moved
    // into the vector.
    auto o = std::make_unique<Output>();
    o->s = s;
    o->name = name;
    o->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    s->outputs.push_back(std::move(o));
  }
}

void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* s = static_cast<State*>(data);
  // An output that goes takes its surface with it.
  for (auto it = s->outputs.begin(); it != s->outputs.end(); ++it) {
    if ((*it)->name != name) continue;
    Output* gone = it->get();
    // Taken out of the window's list before the Output is destroyed, as UpdateWindowScale reads
    // through that list next.
    if (s->window) std::erase(s->window->entered, gone);
    s->outputs.erase(it);
    s->UpdateWindowScale();
    return;
  }
}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

// Gives the window the largest scale among the outputs it touches, so that it is sharp on the
// finest of them. A layer surface lies on one output and gets its scale from OnOutputDone instead.
void State::UpdateWindowScale() {
  if (!window) return;
  int scale = 1;
  // Before it shows anywhere, the largest scale of all, so that the first picture is crisp.
  if (window->entered.empty()) {
    for (auto& o : outputs) scale = std::max(scale, o->scale);
  } else {
    for (Output* o : window->entered) scale = std::max(scale, o->scale);
  }
  if (scale != window->scale) {
    window->scale = scale;
    window->redraw = true;
  }
}

namespace {

// The scale comes in 120ths, so 150 means 1.25; it is held between 1 and 16. From the first such
// event on, the buffer's size follows this value and no longer the whole-number scale.
void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  auto* sf = static_cast<Surface*>(data);
  scale = std::clamp<uint32_t>(scale, 120, 120 * 16);
  if (scale != sf->scale120) sf->redraw = true;
  sf->scale120 = scale;
}
const wp_fractional_scale_v1_listener kFractionalListener = {OnPreferredScale};

// Creates the wl_surface and ties it to its Surface. The listeners and the lambda below keep the
// Surface's address, so it must not move afterwards; the callers hold it by unique_ptr.
void PrepareSurface(State& s, Surface& sf) {
  sf.s = &s;
  sf.surface = wl_compositor_create_surface(s.compositor);
  wl_surface_add_listener(sf.surface, &kSurfaceListener, &sf);
  // A fractional scale is of use only with a viewport to fit the buffer to the surface: 1280
  // logical pixels at 1.25 are drawn 1600 wide and shown as 1280.
  if (s.fractional_scales && s.viewporter) {
    sf.fractional =
        wp_fractional_scale_manager_v1_get_fractional_scale(s.fractional_scales, sf.surface);
    wp_fractional_scale_v1_add_listener(sf.fractional, &kFractionalListener, &sf);
    sf.viewport = wp_viewporter_get_viewport(s.viewporter, sf.surface);
  }
  sf.target.shm = s.shm;
  sf.target.surface = sf.surface;
  sf.target.before_commit = [&sf] {
    // A fractional scale draws at the output's pixels with buffer scale 1, and the viewport
    // shows the buffer at the surface's size.
    const int buffer_scale = sf.scale120 ? 1 : sf.scale;
    if (sf.applied_scale != buffer_scale) {
      wl_surface_set_buffer_scale(sf.surface, buffer_scale);
      sf.applied_scale = buffer_scale;
    }
    if (sf.viewport && sf.scale120 && (sf.viewport_w != sf.width || sf.viewport_h != sf.height)) {
      wp_viewport_set_destination(sf.viewport, sf.width, sf.height);
      sf.viewport_w = sf.width;
      sf.viewport_h = sf.height;
    }
    // Asks for one callback at a time; while one is outstanding it serves.
    if (!sf.frame) {
      sf.frame = wl_surface_frame(sf.surface);
      wl_callback_add_listener(sf.frame, &kFrameListener, &sf);
    }
  };
}

}  // namespace

// Creates one output's surface; its size is not known until OnLayerConfigure.
void State::OpenLayerSurface(Output& o) {
  auto sf = std::make_unique<Surface>();
  PrepareSurface(*this, *sf);
  sf->output = &o;
  sf->scale = o.scale;
  const bool overlay = setup.place == WaylandPlace::kOverlay;
  sf->layer = zwlr_layer_shell_v1_get_layer_surface(
      layer_shell, sf->surface, o.output,
      overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
      "nightlights");
  zwlr_layer_surface_v1_add_listener(sf->layer, &kLayerListener, sf.get());
  // Size 0 together with all four anchors asks the compositor for the output's full width and
  // height.
  zwlr_layer_surface_v1_set_size(sf->layer, 0, 0);
  zwlr_layer_surface_v1_set_anchor(
      sf->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // -1 stretches the surface under panels and docks instead of keeping clear of the space they
  // reserve.
  zwlr_layer_surface_v1_set_exclusive_zone(sf->layer, -1);
  // 1 claims the keyboard exclusively, so that a key reaches the overlay without a click on it
  // first.
  zwlr_layer_surface_v1_set_keyboard_interactivity(sf->layer, overlay ? 1 : 0);
  if (!overlay) {
    // Drawn only: clicks go through to the lock screen.
    wl_region* none = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(sf->surface, none);
    wl_region_destroy(none);
  }
  // A first commit without a buffer is what makes the compositor send the configure that drawing
  // waits for.
  wl_surface_commit(sf->surface);
  o.layer_surface = std::move(sf);
}

void State::OpenWindow() {
  window = std::make_unique<Surface>();
  PrepareSurface(*this, *window);
  window->xdg = xdg_wm_base_get_xdg_surface(wm_base, window->surface);
  xdg_surface_add_listener(window->xdg, &kXdgSurfaceListener, window.get());
  window->toplevel = xdg_surface_get_toplevel(window->xdg);
  xdg_toplevel_add_listener(window->toplevel, &kToplevelListener, window.get());
  xdg_toplevel_set_title(window->toplevel, kWindowTitle);
  xdg_toplevel_set_app_id(window->toplevel, "nightlights");
  // Asked before the first commit, so that the first configure can already carry the full-screen
  // size.
  if (setup.fullscreen) xdg_toplevel_set_fullscreen(window->toplevel, nullptr);
  UpdateWindowScale();
  wl_surface_commit(window->surface);
}

WaylandFrontend::WaylandFrontend(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defined here, where State is a complete type that the unique_ptr can delete.
WaylandFrontend::~WaylandFrontend() = default;

// Connects and puts up the surfaces; null with a reason on failure, and the State's destructor
// then undoes what was made. reached turns true once the compositor has answered, even if
// something it lacks makes Open fail afterwards, so the caller can tell the two cases apart.
std::unique_ptr<WaylandFrontend> WaylandFrontend::Open(const WaylandSetup& setup,
                                                       std::string* error, bool* reached) {
  *reached = false;
  auto s = std::make_unique<State>();
  s->setup = setup;
  s->display = wl_display_connect(nullptr);
  if (!s->display) {
    if (error) *error = "the Wayland display cannot be reached";
    return nullptr;
  }
  s->registry = wl_display_get_registry(s->display);
  wl_registry_add_listener(s->registry, &kRegistryListener, s.get());
  // The globals, then what the outputs and the seat say of themselves.
  const bool answered =
      wl_display_roundtrip(s->display) >= 0 && wl_display_roundtrip(s->display) >= 0;
  *reached = answered;
  const bool input = setup.place != WaylandPlace::kBackground;
  // The first thing missing names the reason. A seat is asked for only where input is read.
  const char* missing = !answered           ? "does not answer"
                        : !s->compositor    ? "has no compositor"
                        : !s->shm           ? "has no shared memory"
                        : !input || s->seat ? nullptr
                                            : "has no seat, no keyboard or pointer";
  if (!missing && s->layered() && !s->layer_shell) {
    // Where there is no layer shell, the full-screen window is the nearest thing.
    std::fputs(
        "nightlights: the Wayland compositor has no layer shell (zwlr_layer_shell_v1); showing "
        "the effect in a full-screen window instead\n",
        stderr);
    // Changes the State's copy of the setup, after which layered() is false and the check below
    // asks for the desktop shell.
    s->setup.place = WaylandPlace::kWindow;
    s->setup.fullscreen = true;
  }
  if (!missing && !s->layered() && !s->wm_base) missing = "has no desktop shell (xdg_wm_base)";
  if (missing) {
    if (error) *error = std::string("the Wayland compositor ") + missing;
    return nullptr;
  }
  s->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  s->wake_fd = host::OpenWakeFd();
  if (!s->xkb || s->wake_fd < 0) {
    if (error) *error = "cannot start the Wayland display";
    return nullptr;
  }
  // From here on OnOutputDone opens surfaces for outputs that complete later; those already done
  // are opened just below.
  s->surfaces_open = true;
  if (s->layered()) {
    for (auto& o : s->outputs)
      if (o->done) s->OpenLayerSurface(*o);
  } else {
    s->OpenWindow();
  }
  // EAGAIN only means that the socket is full; WaitAndDispatch sends the rest.
  if (wl_display_flush(s->display) < 0 && errno != EAGAIN) {
    if (error) *error = "the Wayland compositor went away";
    return nullptr;
  }
  return std::unique_ptr<WaylandFrontend>(new WaylandFrontend(std::move(s)));
}

// The fastest output sets the pace. The rate is in thousandths of a hertz, so 10^12 divided by it
// gives nanoseconds: 144000 gives 6944444.
int64_t WaylandFrontend::FramePeriodNs() const {
  int refresh = 0;
  for (auto& o : s_->outputs) refresh = std::max(refresh, o->refresh_mhz);
  // An output of under 10 Hz says nothing useful about frames.
  return refresh >= 10'000 ? 1'000'000'000'000 / refresh : kDefaultFrameNs;
}

// Touches nothing but the descriptor, which ends the poll in WaitAndDispatch.
void WaylandFrontend::Wake() {
  if (s_->wake_fd >= 0) host::RaiseWakeFd(s_->wake_fd);
}

int WaylandFrontend::surface_count() const {
  int n = 0;
  s_->ForEachSurface([&](Surface&) { ++n; });
  return n;
}

namespace {

// Reads what the compositor sent and dispatches it, waiting until `until_ns` (-1: until
// something comes) on the connection and the wake-up together: an ending signal and the
// program's end wake it whatever the compositor does. `between_frames`: on the wake-up alone,
// and what the compositor sent is read after it without waiting. False when the connection is
// lost.
bool WaitAndDispatch(State& s, int64_t until_ns, bool between_frames) {
  wl_display* d = s.display;
  // Preparing to read fails while events are still queued, so those are dispatched first. Once it
  // succeeds, every way out has to either read or cancel.
  while (wl_display_prepare_read(d) != 0)
    if (wl_display_dispatch_pending(d) < 0) return false;
  bool want_out = false;
  // Requests are only buffered until flushed; waiting without this could mean waiting for an
  // answer to something never sent.
  if (wl_display_flush(d) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(d);
      return false;
    }
    want_out = true;  // the compositor is slow to read: wait until it takes more
  }
  pollfd fds[2] = {{wl_display_get_fd(d), static_cast<short>(POLLIN | (want_out ? POLLOUT : 0)), 0},
                   {s.wake_fd, POLLIN, 0}};
  timespec timeout{};
  timespec* wait = nullptr;
  if (until_ns >= 0) {
    // A deadline already past becomes a wait of zero, so the events are still looked at.
    const int64_t ns = std::max<int64_t>(0, until_ns - NowNs());
    timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    wait = &timeout;
  }
  int ready;
  // The first poll leaves the connection out, so the compositor's events do not cut the sleep
  // short; the second looks at it without waiting. With output still to send the ordinary wait is
  // used, since the connection has to be watched for room.
  if (between_frames && !want_out) {
    ppoll(&fds[1], 1, wait, nullptr);
    const timespec now{};
    ready = ppoll(fds, 1, &now, nullptr);
  } else {
    ready = ppoll(fds, 2, wait, nullptr);
  }
  // Reading comes before the check for errors, so that what the compositor sent before hanging up
  // is still taken. An interrupted poll counts as nothing to read.
  if (ready > 0 && (fds[0].revents & POLLIN)) {
    if (wl_display_read_events(d) < 0) return false;
  } else {
    wl_display_cancel_read(d);
    if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
  }
  // In the split wait this result comes from the first poll, which the second leaves untouched.
  if (fds[1].revents) host::ClearWakeFd(s.wake_fd);
  // The listeners run here, and may change or add surfaces before the loop's next turn.
  return wl_display_dispatch_pending(d) >= 0;
}

}  // namespace

// Each turn steps the program, repeats a held key, draws the surfaces that are due, works out the
// earliest time at which something must happen and sleeps until then. Returns once the program is
// done or the connection is lost.
void WaylandFrontend::Run(pc::Machine& m, ProgramDone& done) {
  State& s = *s_;
  s.m = &m;
  const auto wake = [this] { Wake(); };
  m.adapter.SetWake(wake);
  done.OnSet(wake);
  s.readout.Start(NowNs(), m.timer.channel2_loads());
  const int64_t period = FramePeriodNs();
  // Zero lies in the past, so the first frame is not held back.
  int64_t next_frame_ns = 0;
  while (!done.IsSet()) {
    if (StepProgram() && done.IsSet()) break;
    if (s.lost) {
      // Nobody can see the program or type the key that ends it any more.
      std::fputs("nightlights: the connection to the display was lost\n", stderr);
      m.RequestStop();
      break;
    }
    int64_t now = NowNs();
    if (s.held_key && now >= s.next_repeat_ns) {
      m.keyboard.Push(s.held_word);
      const int64_t step = 1'000'000'000 / std::max(1, s.repeat_rate);
      // At 25 a second the step is 40 ms. After a stall the missed repeats are not made up one by
      // one: if one was due at 100 ms and it is now 300, the next is due at 300, not at 140.
      s.next_repeat_ns = std::max(s.next_repeat_ns + step, now);
    }
    // Surfaces whose output went or that the compositor closed.
    for (auto& o : s.outputs)
      if (o->layer_surface && o->layer_surface->closed) o->layer_surface.reset();
    // Blinking follows the machine's clock, while frames and key repeats follow the host's.
    const int64_t machine_now = m.clock().NowNs();
    const bool blink = pc::TextBlinkOn(machine_now);
    const bool blink_shows =
        !s.snapshot.mode.graphics && (s.snapshot.has_blinking_cells || s.snapshot.CursorVisible());
    if (s.setup.fps) s.readout.Update(now, m.timer.channel2_loads());
    bool copied = false, drew = false, waiting = false;
    bool first = true;
    // A surface needs drawing when the picture's version moved on, its size or scale changed, a
    // visible blink turned over, or the readout has new numbers.
    const auto due = [&](const Surface& sf) {
      return sf.configured && sf.width > 0 && sf.height > 0 &&
             (m.adapter.version() != sf.shown_version || sf.redraw ||
              (blink_shows && blink != sf.shown_blink) || (s.setup.fps && s.readout.changed()));
    };
    // Frames keep to the program's grid, so that one wake-up a frame serves both.
    const bool frame_gap = now < next_frame_ns;
    s.ForEachSurface([&](Surface& sf) {
      // Counted before any return, so the readout stays on the first surface even in turns that do
      // not draw it.
      const bool is_first = first;
      first = false;
      if (frame_gap || !due(sf)) return;
      // Presented at the compositor's pace: one frame until it says it has shown it.
      if (sf.frame || !sf.target.CanDraw()) {
        waiting = true;
        return;
      }
      // One copy serves all the surfaces drawn in this turn, so the outputs show the same moment.
      if (!copied) {
        m.adapter.CopySnapshot(s.snapshot, m.clock().NowNs());
        copied = true;
      }
      if (!s.snapshot.mode.graphics)
        display::RenderScreen(s.snapshot, sf.image, s.snapshot.blink_on, true);
      display::RateReadout* readout = s.setup.fps && is_first ? &s.readout : nullptr;
      if (sf.drawer.Draw(sf.target, s.snapshot, sf.image, sf.BufferWidth(), sf.BufferHeight(),
                         sf.redraw, readout)) {
        // Noted from the snapshot and not from the adapter, which may have moved on since the
        // copy; such a change then still counts as due.
        sf.shown_version = s.snapshot.version;
        sf.shown_blink = s.snapshot.blink_on;
        sf.redraw = false;
        drew = true;
      } else {
        // Nothing was noted as shown, so the surface stays due and is tried again.
        waiting = true;
      }
    });
    int64_t until_ns = -1;
    // Keeps the earliest of the times given; -1 stands for none yet.
    const auto sooner = [&](int64_t t) { until_ns = until_ns < 0 ? t : std::min(until_ns, t); };
    bool between_frames = false;
    if (drew) {
      s.readout.CountFrame();
      const int64_t end = NowNs();
      // Without a program to step, frames follow one another by the period from the last planned
      // time, so small delays do not add up. A frame that ends after the next planned time moves
      // the plan to its end instead of causing a burst.
      next_frame_ns = program_ ? OnGrid(end, period) : std::max(next_frame_ns + period, end);
    }
    if (drew || frame_gap) {
      // Between two frames of a moving picture the loop sleeps until the next one: what the
      // compositor sends meanwhile (the frame's callback, the buffer's release, keys) is taken
      // then, a frame later at most.
      between_frames = true;
      sooner(next_frame_ns);
    } else if (!waiting) {
      // Still: nothing to do until the program's next change or its end, an event, the next
      // turn of the blink or of the readout's second.
      if (blink_shows) sooner(now + pc::kBlinkPhaseNs - machine_now % pc::kBlinkPhaseNs);
      if (s.setup.fps) sooner(s.readout.NextTurnNs());
      // Armed first and checked again after: a change that fell between the test above and the
      // arming would raise no wake-up, and the loop would sleep through it.
      m.adapter.ArmWake();
      bool again = false;
      s.ForEachSurface([&](Surface& sf) { again = again || due(sf); });
      if (again) continue;
    }
    // Else a frame waits for the compositor, whose callback wakes the loop.
    if (s.held_key) sooner(s.next_repeat_ns);
    if (const int64_t program_due = ProgramDueNs(); program_due != pc::kNoDeadline)
      sooner(program_due);
    // Only noted here, so that a program that has finished meanwhile ends the loop before the loss
    // is reported.
    if (!WaitAndDispatch(s, until_ns, between_frames)) s.lost = true;
  }
  // The callbacks hold this frontend's address and must not outlive the run. With no machine set,
  // later events press no keys.
  m.adapter.SetWake(nullptr);
  done.OnSet(nullptr);
  s.m = nullptr;
}

}  // namespace nl::frontend
