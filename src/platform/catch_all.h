// Catching whatever a protocol library throws, apart from the unwinding of
// a cancelled thread (glibc's forced unwind, pthread_cancel and
// pthread_exit): it must go on to the thread's end, and swallowing it
// aborts the process. Every frame on its way out puts its state right
// (RAII), as for an exception.
#pragma once

#if defined(__GLIBC__)
#include <cxxabi.h>
#endif

namespace mirva::platform {

// body's result; failed's when body threw anything but a cancellation.
template <class Body, class Failed>
auto CatchAllButCancellation(Body&& body, Failed&& failed) -> decltype(body()) {
  try {
    return body();
#if defined(__GLIBC__)
  } catch (abi::__forced_unwind&) {
    throw;
#endif
  } catch (...) {
    return failed();
  }
}

}  // namespace mirva::platform
