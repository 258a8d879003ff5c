// The real library behind the spy: loaded on the first call from the path in
// MIRVA_SPY_LIBRARY, or from the spy's own directory under its default name;
// released when the spy is unloaded.
#pragma once

#include <string>

#include "export_table.h"
#include "mirva.h"

namespace mirvaspy {

struct RealLibrary : mirva::ExportTable {
  std::string path;
  std::string error;  // why it is not usable; empty when it is
};

// The library, loaded once (thread-safe); check error before calling.
const RealLibrary& Real();

}  // namespace mirvaspy
