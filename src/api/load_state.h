// Puts every process-wide table of the library back in its load state.
#pragma once

namespace mirva::api {
void ResetLoadState();
}
