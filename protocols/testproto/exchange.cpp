// ProExchange: answers with the scripted reply (or the bytes sent) when it
// fits the caller's buffer, with ExchangeTooSmall and nothing written when
// it does not.
#include <cstring>
#include <string>

#include "call_frame.h"
#include "call_log.h"
#include "mirva_protocol.h"
#include "script_state.h"

using mirva::testproto::Entry;
using mirva::testproto::HexText;

// Request fields are turned into text before BeginCall, the answer is chosen after it, and the log
// line is written last, once the caller's buffer and length have their final values.
extern "C" uint16_t MIRVA_PROTO_API ProExchange(uint8_t channelType, uint8_t indexNumber,
                                                uint8_t padNumber, uint16_t exchangeParameter,
                                                const void* sendData, uint32_t sendLength,
                                                void* replyData, uint32_t* replyLength) {
  return mirva::testproto::Guarded([&] {
    mirva::testproto::EnsureScript();
    // Sampled now because *replyLength is overwritten on success. A null replyLength counts as no
    // room, so only an empty reply fits.
    const uint32_t replySize = replyLength != nullptr ? *replyLength : 0;
    const std::string arguments =
        "type=" + std::to_string(channelType) + " index=" + std::to_string(indexNumber) +
        " pad=" + std::to_string(padNumber) + " param=" + std::to_string(exchangeParameter) +
        " send=" + HexText(sendData, sendLength) + " sendLength=" + std::to_string(sendLength) +
        " replySize=" + std::to_string(replySize);
    // Counted before the gate, so held or throwing exchanges also count towards the late witness.
    mirva::testproto::TouchExitWitness(Entry::kExchange);
    mirva::testproto::BeginCall(Entry::kExchange);
    const auto answer =
        mirva::testproto::AnswerExchange(static_cast<const uint8_t*>(sendData), sendLength);
    uint16_t result = answer.result;
    std::string written;
    // A 2-byte reply with replySize 1 ends here: *replyLength stays 1 and the log shows "reply=
    // replyLength=1".
    if (answer.reply.size() > replySize || (replyData == nullptr && !answer.reply.empty())) {
      result = answer.tooSmall;
    } else {
      // An empty reply is accepted with a null replyData, and memcpy must not be given a null
      // pointer even for zero bytes.
      if (!answer.reply.empty()) std::memcpy(replyData, answer.reply.data(), answer.reply.size());
      if (replyLength != nullptr) *replyLength = static_cast<uint32_t>(answer.reply.size());
      written = HexText(answer.reply.data(), answer.reply.size());
    }
    const uint32_t lengthAfter = replyLength != nullptr ? *replyLength : 0;
    mirva::testproto::EndCall(Entry::kExchange, arguments, result,
                              "reply=" + written + " replyLength=" + std::to_string(lengthAfter));
    return result;
  });
}
