#pragma once

#include <thread>

namespace ZELK::Core {

// Ends an owner's wait for its thread: joins it, unless the caller is that
// thread itself (the owner ended inside one of the thread's own callbacks),
// which cannot wait for itself and is detached instead. A thread that may be
// detached this way must hold everything it still uses by itself. Returns
// false when it detached; true when it joined or nothing was running.
bool joinUnlessSelf(std::thread& thread);

}  // namespace ZELK::Core
