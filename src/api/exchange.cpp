// Echange: data to a reader and its reply back, through the protocol library
// of the session's channel, with the gate released during the library call.
#include "api/export_frame.h"
#include "platform/heap_buffer.h"
#include "protocol/calls.h"
#include "shared/argument_checks.h"
#include "tree/accessors.h"
#include "tree/marks.h"
#include "tree/search.h"

namespace mirva::api {
namespace {

constexpr u16 kExchangeDone = 0;
constexpr u16 kExchangeFailed = 1;
constexpr u16 kExchangeUnderWay = 2;

// On the LAD that Echange found: the gate has been held since its search,
// so the LAD, PAD and channel cursors are still on it (a second search by
// the same name would stop at the same node) and no access below misses.
u16 ExchangeLad(const void* sendData, u32 sendLength, void* replyData, u32* replyLength,
                u16 exchangeParameter) {
  platform::HeapBuffer indexText(sizeof(tree::ChannelRecord::index) + 1);
  if (!indexText) return code::kExhausted;
  (void)tree::SetLadExchangeState(kExchangeUnderWay);
  u16 p = 0;
  (void)tree::GetChannelProtocol(&p);
  (void)tree::GetChannelIndex(indexText.data());
  const auto index = static_cast<u8>(tree::DecimalValue(indexText.data()));
  u8 type = 0;
  u8 pad = 0;
  (void)tree::GetChannelType(&type);
  (void)tree::GetPadNumber(&pad);
  // Released for the call; the cursors are back on the LAD when it returns.
  const protocol::Answer answer = protocol::CallProExchange(
      p, type, index, pad, exchangeParameter, sendData, sendLength, replyData, replyLength);
  if (answer.refused != 0) return answer.refused;  // the state stays "under way"
  (void)tree::SetLadExchangeState(answer.result == 0 ? kExchangeDone : kExchangeFailed);
  return answer.result;
}

u16 Exchange(u16 sessionNumber, u16 exchangeParameter, const void* sendData, const u32* sendLength,
             void* replyData, u32* replyLength) {
  u32 send = 0;
  u32 capacity = 0;
  OutputProbe outputs;
  if (u16 refused = CheckExchangeInputs(sendData, sendLength, replyData, replyLength, &send,
                                        &capacity, &outputs)
                        .code;
      refused != 0) {
    return refused;
  }
  if (tree::FindSessionByNumber(sessionNumber) != 0) return code::kUnknownNumber;
  // Both reads are of the session just found.
  u16 exclusivity = 0;
  (void)tree::GetSessionExclusivity(&exclusivity);
  if (exclusivity == 0) return code::kExclusivity;
  char ladName[sizeof(tree::SessionRecord::ladName)];
  (void)tree::GetSessionLadName(ladName);
  if (tree::FindLadByName(ladName) != 0) return code::kStep;
  if (!tree::ReadReaderMarks().Covers(exclusivity)) return code::kConflict;
  // The protocol library writes the reply: probed only now that it is called.
  if (u16 refused = CheckExchangeOutputs(outputs, replyData, capacity, replyLength).code;
      refused != 0) {
    return refused;
  }
  return ExchangeLad(sendData, send, replyData, replyLength, exchangeParameter);
}

}  // namespace
}  // namespace mirva::api

using mirva::u16;
using mirva::u32;

extern "C" u16 MIRVA_API Echange(u16 sessionNumber, u16 exchangeParameter, const void* sendData,
                                 const u32* sendLength, void* replyData, u32* replyLength) {
  return mirva::api::RunExport([&] {
    return mirva::api::Exchange(sessionNumber, exchangeParameter, sendData, sendLength, replyData,
                                replyLength);
  });
}
