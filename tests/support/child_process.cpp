// The child process runner: a peer process waited for, and killed when it
// outlives the limit.
#include "child_process.h"

#include "peer_process.h"

namespace mirva::test {

ChildEnd RunChild(const std::string& program, const std::vector<std::string>& args,
                  uint32_t limitMs) {
  PeerProcess child;
  if (!child.Start(program, args)) return ChildEnd{};
  const ChildEnd end = child.Wait(limitMs);
  if (!end.ended) child.Kill();
  return end;
}

}  // namespace mirva::test
