/*
 * Tests the single-instance mark of Platform::Misc and InstanceGuard. Child processes of the
 * helper program are started with --guard, --guard-ex or --sleep, and each reports "held" or
 * "duplicate" as its ready word. The tests check that the mark lasts as long as its holder, that a
 * mark belongs to one program name, that a spawned process does not inherit it, and that names
 * which are no plain file name are refused.
 */
#include "core/base_dirs.h"
#include "platform/instance_guard.h"
#include "platform/misc.h"
#include "process_test_support.h"

namespace ZELK::PlatformTest {
namespace {

using Platform::InstanceGuard;

// The order matters. The child holds the mark, a second child sees a duplicate, and this process
// sees it too. Once the child has ended, isDuplicateRun takes the mark here, so later children see
// a duplicate until this process releases it.
TEST(GuardSingleInstance, HeldByAChildUntilItDies) {
    auto holder = std::make_unique<Child>(std::vector<std::string>{"--guard"});
    ASSERT_EQ(holder->word(), "held");
    {
        Child second({"--guard"});
        EXPECT_EQ(second.word(), "duplicate");
    }
    EXPECT_TRUE(Platform::Misc::isDuplicateRun()) << "the child holds the mark";
    const long pid = holder->pid();
    holder.reset();  // ends the child
    // Waits until the child's pid is fully gone, so the next check does not race the release of
    // the mark.
    ASSERT_TRUE(eventually([&] { return fullyGone(pid); }));

    EXPECT_FALSE(Platform::Misc::isDuplicateRun()) << "the mark ends with its holder";
    {
        Child later({"--guard"});
        EXPECT_EQ(later.word(), "duplicate") << "now this process holds it";
    }
    Platform::Misc::releaseDuplicateChecker();
    Platform::Misc::releaseDuplicateChecker();  // a second release does nothing
    Child afterRelease({"--guard"});
    EXPECT_EQ(afterRelease.word(), "held");
}

// Both copies run the same binary. --guard-ex keys the mark on the program's own name, so the two
// names never collide, and a lock file named after the program appears in the runtime folder.
TEST(GuardSingleInstance, ProgramsGuardUnderTheirOwnName) {
    TestSupport::TempDir dir;
    const auto agent = copyChild(dir / "QuillmereLauncherAgent");
    const auto helper = copyChild(dir / "QuillmereLauncherHelper");
    Child firstAgent({"--guard-ex"}, agent);
    Child secondAgent({"--guard-ex"}, agent);
    Child firstHelper({"--guard-ex"}, helper);
    EXPECT_EQ(firstAgent.word(), "held");
    EXPECT_EQ(secondAgent.word(), "duplicate");
    EXPECT_EQ(firstHelper.word(), "held") << "another program's name is another mark";
    EXPECT_TRUE(std::filesystem::exists(Core::BaseDirs::runtimeDir() / "QuillmereLauncherAgent.lock"));
}

// The child is started while this process holds the guard. Taking the guard again after the reset
// only succeeds if the running child holds no copy of it.
TEST(GuardSingleInstance, ChildrenDoNotInheritTheMark) {
    InstanceGuard::Outcome outcome;
    auto guard = InstanceGuard::tryTake("zelk_inherit_test", outcome);
    ASSERT_EQ(outcome, InstanceGuard::Outcome::Taken);
    Child child({"--sleep"});
    ASSERT_GT(child.pid(), 0);
    guard.reset();
    auto again = InstanceGuard::tryTake("zelk_inherit_test", outcome);
    EXPECT_EQ(outcome, InstanceGuard::Outcome::Taken) << "the running child must not hold it";
}

// Presetting Taken shows that a refusal overwrites outcome with Failed. A second take of a name
// already held within this same process reports HeldElsewhere.
TEST(GuardSingleInstance, RefusesNamesThatAreNoPlainFileName) {
    for (const std::string name : {"", "a/b", "..", ".", "/etc/passwd"}) {
        InstanceGuard::Outcome outcome = InstanceGuard::Outcome::Taken;
        EXPECT_EQ(InstanceGuard::tryTake(name, outcome), nullptr) << name;
        EXPECT_EQ(outcome, InstanceGuard::Outcome::Failed) << name;
    }
    InstanceGuard::Outcome outcome;
    auto first = InstanceGuard::tryTake("zelk_twice", outcome);
    ASSERT_TRUE(first);
    EXPECT_FALSE(InstanceGuard::tryTake("zelk_twice", outcome));
    EXPECT_EQ(outcome, InstanceGuard::Outcome::HeldElsewhere);
}

}  // namespace
}  // namespace ZELK::PlatformTest
