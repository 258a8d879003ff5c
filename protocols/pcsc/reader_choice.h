// Picking a PC/SC reader from the names PC/SC lists, by a rule's choice.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

namespace mirva::pcsc {

// The chosen name, or null when none fits. Names are compared exactly (case
// included), as PC/SC itself does.
const std::string* ChooseReader(const ReaderChoice& choice, const std::vector<std::string>& names);

// Splits a PC/SC multi-string ("A\0B\0\0") into names; stops at the end of
// the buffer even without the final terminator.
std::vector<std::string> SplitMultiString(const char* text, size_t length);

}  // namespace mirva::pcsc
