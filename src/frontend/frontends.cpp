#include "frontend/frontends.h"

#include "frontend/headless.h"

namespace nl::frontend {

std::unique_ptr<Frontend> MakeFrontend(const Options& options, std::string* error) {
  switch (options.display) {
    case DisplayKind::kAuto:
    case DisplayKind::kNone:
      return std::make_unique<HeadlessFrontend>();
    case DisplayKind::kWindow:
      if (error) *error = "the window display is not built into this program";
      return nullptr;
    case DisplayKind::kTerminal:
      if (error) *error = "the terminal display is not built into this program";
      return nullptr;
  }
  return nullptr;
}

}  // namespace nl::frontend
