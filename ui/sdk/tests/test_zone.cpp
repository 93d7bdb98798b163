// The time zone of this test program: nine hours ahead of UTC, so that a
// local day differs from the UTC day late in the UTC day. Set while static
// objects are made, before any test starts a thread: setenv is not safe while
// other threads read the environment (the logger reads the zone for its
// local time on every thread that logs).

#include <cstdlib>
#include <ctime>

namespace {

[[maybe_unused]] const bool kZoneSet = [] {
    setenv("TZ", "KST-9", 1);
    tzset();
    return true;
}();

}  // namespace
