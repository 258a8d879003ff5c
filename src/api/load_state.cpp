// The load state of every module, in one place: what a freshly mapped
// library holds before its first call.
#include "api/load_state.h"

#include "api/lifecycle.h"
#include "api/numbers.h"
#include "config/settings.h"
#include "gate/gate.h"
#include "protocol/protocol_table.h"
#include "trace/trace.h"
#include "tree/trees.h"

namespace mirva::api {

void ResetLoadState() {
  gate::Reset();
  ResetLifecycle();
  config::ResetSettings();
  tree::ResetTrees();
  protocol::ResetProtocolTables();
  trace::ResetTraceState();
  ResetNumberCounters();
  ResetInitSelection();
}

}  // namespace mirva::api
