// CardService over the system's PC/SC: pcsc-lite on Linux, WinSCard on
// Windows. The only file of the bridge that includes <winscard.h>.
#pragma once

#include <memory>

#include "card_service.h"

namespace mirva::pcsc {

std::unique_ptr<CardService> MakePcscService();

}  // namespace mirva::pcsc
