#pragma once

#include <memory>
#include <string>

#include "frontend/frontend.h"
#include "frontend/options.h"

namespace nl::frontend {

// The frontend the options ask for; for auto the first that can show: window, terminal, none.
// nullptr with a one-line reason when the one asked for cannot be had.
std::unique_ptr<Frontend> MakeFrontend(const Options& options, std::string* error);

}  // namespace nl::frontend
