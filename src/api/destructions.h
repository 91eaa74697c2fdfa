// The destructions the process has asked for and not yet finished, whichever
// service and thread: what a binding's exit hook waits for before its
// runtime stops answering callbacks.
#ifndef TARSEL_API_DESTRUCTIONS_H
#define TARSEL_API_DESTRUCTIONS_H

#include <chrono>

namespace tarsel {

void DestructionAsked();
// After the state is freed and its last line written.
void DestructionFinished();
// True once none is pending; false when the limit passes first (a negative
// limit: none). From inside a host callback it only looks: the destruction
// it would wait for may be the one that callback holds up.
bool WaitForDestructions(std::chrono::milliseconds limit);

}  // namespace tarsel

#endif  // TARSEL_API_DESTRUCTIONS_H
