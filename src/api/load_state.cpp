// The load state of every module, in one place: what a freshly mapped
// library holds before its first call.
#include "api/load_state.h"

#include "api/numbers.h"
#include "config/settings.h"
#include "gate/gate.h"
#include "protocol/protocol_table.h"
#include "trace/trace.h"
#include "tree/cursors.h"
#include "tree/name_index.h"
#include "tree/search.h"

namespace mirva::api {

void ResetLoadState() {
  gate::Reset();
  config::ResetSettings();
  tree::DropNameIndex();
  tree::cursors = tree::TreeCursors{};
  tree::query = tree::SearchQuery{};
  protocol::ResetProtocolTables();
  trace::ResetTraceState();
  ResetNumberCounters();
}

}  // namespace mirva::api
