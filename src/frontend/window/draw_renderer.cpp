/*
 * Draws the indexed picture through an SDL renderer, either over the whole output or once in each
 * of several parts, and presents the result. Create() picks the renderer and records its
 * abilities, by which DrawPicture() chooses its way: a software renderer gets pixels already
 * scaled to the final size, others get the picture as a texture that is enlarged by whole
 * multiples and then fitted to its area. Both textures are kept between frames and made anew only
 * when their size changes. They belong to the renderer, so Close() drops them before it.
 */
#include "frontend/window/draw_renderer.h"

#include <climits>

#include "frontend/window/gpu.h"

namespace nl::frontend {

bool RendererDrawing::Create(SDL_Window* window, std::string* error) {
  // SDL's software renderer draws into the window's pixels, which SDL would otherwise keep in a
  // GL texture.
  if (SoftwareRendererAsked()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Vertical sync is preferred; a renderer without it is taken only when this fails.
  renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window, -1, 0);
  if (renderer_ && !RendererAsked() && OnSoftwareGl()) {
    // GL drawn by the processor costs several times what SDL's own software renderer does for
    // the same picture.
    SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  KeepGlDriversLoaded();
  if (!renderer_) {
    if (error) *error = std::string("cannot draw in the window: ") + SDL_GetError();
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    vsync_ = info.flags & SDL_RENDERER_PRESENTVSYNC;
    software_ = info.flags & SDL_RENDERER_SOFTWARE;
    targets_ = info.flags & SDL_RENDERER_TARGETTEXTURE;
    // A reported limit of 0 means none is known, and INT_MAX lets the size tests in DrawPicture()
    // pass.
    max_texture_w_ = info.max_texture_width ? info.max_texture_width : INT_MAX;
    max_texture_h_ = info.max_texture_height ? info.max_texture_height : INT_MAX;
  }
  return true;
}

std::string RendererDrawing::name() const {
  SDL_RendererInfo info{};
  if (renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0) return info.name;
  return "none";
}

// The pointers are cleared so that EnsureTexture() makes new textures and a second call destroys
// nothing twice.
void RendererDrawing::DropTextures() {
  if (picture_) SDL_DestroyTexture(picture_);
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  picture_ = enlarged_ = nullptr;
}

void RendererDrawing::Close() {
  DropTextures();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
}

// Leaves `texture` null when creation fails, so the next frame tries again. The scale mode is set
// only on a new texture; a caller that changes it later has to set it back itself.
bool RendererDrawing::EnsureTexture(SDL_Texture*& texture, int access, int w, int h,
                                    SDL_ScaleMode scale) {
  int tw = 0, th = 0;
  if (texture && SDL_QueryTexture(texture, nullptr, nullptr, &tw, &th) == 0 && tw == w && th == h)
    return true;
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h);
  if (!texture) return false;
  SDL_SetTextureScaleMode(texture, scale);
  return true;
}

void RendererDrawing::Draw(const display::IndexedImage& image, display::RateReadout* readout,
                           const std::vector<display::Rect>& parts, int w, int h) {
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  // With fewer than two parts the picture takes the whole output, and DrawPicture() fills the
  // bars, as nothing has been cleared.
  if (parts.size() < 2 || w <= 0 || h <= 0) {
    DrawPicture(image, readout, {0, 0, out_w, out_h}, true);
  } else {
    // Monitors need not fill the window: all of it black first, then a picture in each.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    for (size_t i = 0; i < parts.size(); ++i) {
      const display::Rect& p = parts[i];
      // The window's parts in the output's pixels, which a scaled desktop may make more.
      const int x0 = static_cast<int>(int64_t{p.x} * out_w / w);
      const int y0 = static_cast<int>(int64_t{p.y} * out_h / h);
      const int x1 = static_cast<int>(int64_t{p.x + p.w} * out_w / w);
      const int y1 = static_cast<int>(int64_t{p.y + p.h} * out_h / h);
      DrawPicture(image, i == 0 ? readout : nullptr, {x0, y0, x1 - x0, y1 - y0}, false);
    }
  }
  SDL_RenderPresent(renderer_);
}

void RendererDrawing::DrawPicture(const display::IndexedImage& image, display::RateReadout* readout,
                                  const SDL_Rect& part, bool bars) {
  if (part.w <= 0 || part.h <= 0) return;
  // The scaling is worked out for a part at 0, 0 and then moved to the part's place in the output.
  display::Scaling s = display::ComputeScaling(part.w, part.h, image.width, image.height);
  s.area.x += part.x;
  s.area.y += part.y;
  const SDL_Rect area{s.area.x, s.area.y, s.area.w, s.area.h};
  SDL_SetRenderTarget(renderer_, nullptr);
  if (bars) FillBars(area, part.w, part.h);

  if (software_) {
    // Drawn by the processor anyway: both steps in one pass, straight at the window's size.
    if (!EnsureTexture(picture_, SDL_TEXTUREACCESS_STREAMING, area.w, area.h, SDL_ScaleModeNearest))
      return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
    scaler_.Scale(image, s, static_cast<uint32_t*>(pixels), pitch);
    if (readout) {
      readout->Draw(static_cast<uint32_t*>(pixels), pitch, area.w, area.h);
      readout->MarkShown();
    }
    // The pixels have to be handed back before the texture is copied.
    SDL_UnlockTexture(picture_);
    SDL_RenderCopy(renderer_, picture_, nullptr, &area);
    return;
  }

  // Here the texture has the picture's own size and the renderer does the scaling, so the readout
  // is drawn in picture pixels and enlarged along with them.
  if (!EnsureTexture(picture_, SDL_TEXTUREACCESS_STREAMING, image.width, image.height,
                     SDL_ScaleModeNearest))
    return;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  display::ExpandToArgb(image, static_cast<uint32_t*>(pixels), pitch);
  if (readout) {
    readout->Draw(static_cast<uint32_t*>(pixels), pitch, image.width, image.height);
    readout->MarkShown();
  }
  SDL_UnlockTexture(picture_);

  const int big_w = image.width * s.multiple_x, big_h = image.height * s.multiple_y;
  const bool exact = big_w == s.area.w && big_h == s.area.h;
  // EnsureTexture() stands last, so the large texture is made only when it is needed and allowed.
  // For example, 320x200 at multiples 4 and 5 makes 1280x1000: an area of that size is exact, one
  // of 1280x960 needs the second step.
  if (exact || !targets_ || big_w > max_texture_w_ || big_h > max_texture_h_ ||
      !EnsureTexture(enlarged_, SDL_TEXTUREACCESS_TARGET, big_w, big_h, SDL_ScaleModeLinear)) {
    // Whole multiples need no second step; without render targets the picture is reduced at once.
    SDL_SetTextureScaleMode(picture_, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    SDL_RenderCopy(renderer_, picture_, nullptr, &area);
    return;
  }
  // An earlier frame may have left this texture on linear, which would blur the enlargement by
  // whole multiples.
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  SDL_SetRenderTarget(renderer_, enlarged_);
  SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  // The target goes back to the window before the enlarged picture is fitted to its area with
  // linear filtering.
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderCopy(renderer_, enlarged_, nullptr, &area);
}

void RendererDrawing::FillBars(const SDL_Rect& area, int out_w, int out_h) {
  // Only the bars around the picture: clearing the whole window first would write every pixel
  // twice.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // The upper and lower bars take the full width and the side bars only the picture's height, so
  // none overlap. For a 1440x1080 picture at x 240 in 1920x1080, the first two have height 0 and
  // are skipped, and the sides are 240 wide each.
  const SDL_Rect bars[] = {{0, 0, out_w, area.y},
                           {0, area.y + area.h, out_w, out_h - area.y - area.h},
                           {0, area.y, area.x, area.h},
                           {area.x + area.w, area.y, out_w - area.x - area.w, area.h}};
  for (const SDL_Rect& bar : bars)
    if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_, &bar);
}

}  // namespace nl::frontend
