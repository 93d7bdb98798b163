/*
 * Joins a thread, or detaches it when the caller is that same thread.
 */
#include "core/thread_join.h"

namespace ZELK::Core {

bool joinUnlessSelf(std::thread& thread) {
    if (!thread.joinable()) return true;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

}  // namespace ZELK::Core
