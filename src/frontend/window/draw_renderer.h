#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "display/readout.h"
#include "display/render.h"
#include "display/scaler.h"

namespace nl::frontend {

// Drawing through an SDL renderer (GL with a GPU, or SDL's software renderer): the mode's own
// pixels streamed into a texture every frame, enlarged by whole multiples and reduced to the
// window.
class RendererDrawing {
 public:
  // Creates the renderer for `window`: GL where it is drawn by a GPU, else SDL's own software
  // renderer. False with a one-line reason when there is none.
  bool Create(SDL_Window* window, std::string* error);
  bool on() const { return renderer_ != nullptr; }
  // Whether presenting waits for the monitor's blank.
  bool vsync() const { return vsync_; }
  // The renderer's name, "none" without one.
  std::string name() const;

  // Draws `image` and the readout over it (when not nullptr) and presents it: in the whole
  // window, or in each of `parts` (one a monitor, in a window of `w` x `h`), the readout in the
  // first.
  void Draw(const display::IndexedImage& image, display::RateReadout* readout,
            const std::vector<display::Rect>& parts = {}, int w = 0, int h = 0);
  // The textures are lost with the renderer's device or targets; made anew at the next frame.
  void DropTextures();
  void Close();

 private:
  // Into `part` of the output, with its bars where `bars` (else they are black already).
  void DrawPicture(const display::IndexedImage& image, display::RateReadout* readout,
                   const SDL_Rect& part, bool bars);
  bool EnsureTexture(SDL_Texture*& texture, int access, int w, int h, SDL_ScaleMode scale);
  void FillBars(const SDL_Rect& area, int out_w, int out_h);

  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;   // the mode's own pixels, streamed every frame
  SDL_Texture* enlarged_ = nullptr;  // the whole-multiple enlargement, reduced to the window
  // What the renderer can do.
  bool vsync_ = false, software_ = false, targets_ = false;
  int max_texture_w_ = 0, max_texture_h_ = 0;
  display::CrispScaler scaler_;  // for the software renderer, which scales in one pass
};

}  // namespace nl::frontend
