// Stands in for the string tables among the executable's resources and the
// thread's user-interface language: the tables are compiled into the core
// library and the language comes from the locale variables. No per-thread
// language is set, so a call leaves nothing behind on the calling thread.
#include "core/string_tables.h"
#include "platform/misc.h"

namespace ZELK::Platform::Misc {

std::string getString(std::string key) { return Core::localizedString(key); }

}  // namespace ZELK::Platform::Misc
