/*
 * Writes boundary failures to the log as the place, ": " and the exception text.
 */
#include "ui/sdk/lock_or_false.h"

#include "core/logger.h"

namespace ZELK::UI {

void logBoundaryFailure(std::string_view where, std::string_view what) {
    std::string line(where);
    line += ": ";
    line += what;
    Core::Logger::Log(line);
}

}  // namespace ZELK::UI
