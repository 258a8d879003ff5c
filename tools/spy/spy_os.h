// The operating-system services the call spy needs, one file per target.
#pragma once

#include <string>

namespace mirvaspy::os {

// The value of an environment variable as the system holds it, or "".
std::string Env(const char* name);
// The directory of the spy's own module, with a trailing separator.
std::string OwnDirectory();
// File name the real library has by default, beside the spy.
const char* DefaultRealName();

// The calling thread's id as the system shows it (gettid, GetCurrentThreadId).
unsigned long ThreadId();

void* Load(const std::string& path, std::string& error);
void* Symbol(void* library, const char* name);
void Free(void* library);

}  // namespace mirvaspy::os
