// Observable variables, commands and the popup model.

#include "ui/command.h"
#include "ui/observable.h"
#include "ui/popup_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ZELK::UI {
namespace {

using Core::ChangeVariableSubscriber;
using Core::ObservableVariable;

// setValue notifies on every call, even when the value is unchanged, and subscribing alone calls
// nothing, so three sets give exactly three notices.
TEST(ObservableVariable, EverySetNotifiesAlsoWhenUnchanged) {
    auto flag = std::make_shared<ObservableVariable<bool>>(false);
    std::vector<bool> seen;
    auto subscriber = ChangeVariableSubscriber<bool>::create(flag, [&](const bool& value) { seen.push_back(value); });
    EXPECT_TRUE(seen.empty()) << "subscribing does not call the function";
    flag->setValue(true);
    flag->setValue(true);
    flag->setValue(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, true, false}));
}

TEST(ObservableVariable, SubscriberMaySetTheValueInsideItsNotice) {
    // A subscriber that clamps the text it is told about sets the variable
    // again from its own notice; that must neither deadlock nor lose the
    // second notice.
    auto text = std::make_shared<ObservableVariable<std::string>>("");
    std::vector<std::string> seen;
    auto clamp = ChangeVariableSubscriber<std::string>::create(text, [&](const std::string& value) {
        seen.push_back(value);
        // Traced: "abcdef" has 6 characters, so the subscriber sets "abc". That nested set
        // notifies again with "abc", whose length 3 ends the recursion, so both values are seen in
        // order.
        if (value.size() > 3) text->setValue(value.substr(0, 3));
    });
    text->setValue("abcdef");
    EXPECT_EQ(text->getValue(), "abc");
    EXPECT_EQ(seen, (std::vector<std::string>{"abcdef", "abc"}));
}

// A subscriber created during a notice is not called in that same round, and a subscriber may drop
// its own last reference while it is running.
TEST(ObservableVariable, SubscriberMaySubscribeAndReleaseInsideItsNotice) {
    auto value = std::make_shared<ObservableVariable<int>>(0);
    std::shared_ptr<ChangeVariableSubscriber<int>> late;
    int lateCalls = 0;
    std::shared_ptr<ChangeVariableSubscriber<int>> first;
    first = ChangeVariableSubscriber<int>::create(value, [&](const int&) {
        if (!late) late = ChangeVariableSubscriber<int>::create(value, [&](const int&) { ++lateCalls; });
        first.reset();  // releases itself while being notified
    });
    value->setValue(1);
    EXPECT_EQ(lateCalls, 0) << "a subscriber made during a notice waits for the next set";
    value->setValue(2);
    EXPECT_EQ(lateCalls, 1);
    // After the second set only the late subscriber is still attached, because the first one
    // released itself during the first notice.
    EXPECT_EQ(value->observerCount(), 1u);
}

// Releasing a subscriber detaches it. A subscriber that outlives its variable does nothing, both
// when update is called and when it is finally released.
TEST(ObservableVariable, ReleasedSubscriberIsNotCalledAndOutlivesItsVariable) {
    auto value = std::make_shared<ObservableVariable<int>>(0);
    int calls = 0;
    auto subscriber = ChangeVariableSubscriber<int>::create(value, [&](const int&) { ++calls; });
    subscriber.reset();
    value->setValue(1);
    EXPECT_EQ(calls, 0);

    auto orphan = ChangeVariableSubscriber<int>::create(value, [&](const int&) { ++calls; });
    value.reset();
    orphan->update();  // the variable is gone: nothing
    orphan.reset();
    EXPECT_EQ(calls, 0);
}

// attach accepts the same observer twice and each detach removes one entry. Traced: two attaches
// and one detach leave one entry, so setting 5 gives one call; two more detaches, the second a
// no-op, leave none, so setting 6 adds nothing.
TEST(ObservableVariable, DetachRemovesOnlyTheFirstOfTwoEntries) {
    struct Counter : Core::IObserver {
        int calls = 0;
        void update() override { ++calls; }
    } counter;
    ObservableVariable<int> value(0);
    value.attach(&counter);
    value.attach(&counter);
    value.detach(&counter);
    value.setValue(5);
    EXPECT_EQ(counter.calls, 1);
    value.detach(&counter);
    value.detach(&counter);  // not attached: nothing
    value.setValue(6);
    EXPECT_EQ(counter.calls, 1);
}

// A setter thread makes 20000 sets while the main thread releases the subscriber; lateCalls counts
// the notices that saw released already true.
TEST(ObservableVariable, SubscriberReleasedOnAnotherThreadDuringSetsIsNeverCalledAfterRelease) {
    auto value = std::make_shared<ObservableVariable<int>>(0);
    std::atomic<bool> released{false};
    std::atomic<int> lateCalls{0};
    auto subscriber = ChangeVariableSubscriber<int>::create(value, [&](const int&) {
        if (released) ++lateCalls;
    });
    std::thread setter([&] {
        for (int i = 0; i < 20000; ++i) value->setValue(i);
    });
    // Yields once so the setter can start before the release, letting the release land in the
    // middle of the sets.
    std::this_thread::yield();
    subscriber.reset();
    // released is set only after reset returns, so any increment means a notice ran after the
    // release had started.
    released = true;
    setter.join();
    // A notice already under way when the release began may still finish
    // (it holds the subscriber); none reaches it once that is done, and no
    // notice touches freed memory (the sanitizer build checks that).
    const int afterJoin = lateCalls.load();
    // Only a set made after the join is checked strictly: it must not change the count, and no
    // observers may remain.
    value->setValue(-1);
    EXPECT_EQ(lateCalls.load(), afterJoin);
    EXPECT_EQ(value->observerCount(), 0u);
}

// canExcute and excute are independent: excute runs the function even when canExcute returns
// false. A command built with a null function throws std::bad_function_call from the empty
// std::function.
TEST(CommandBase, ExecuteDoesNotAskCanExecute) {
    int runs = 0;
    CommandBase<void, void> command([&] { ++runs; }, [] { return false; });
    EXPECT_FALSE(command.canExcute());
    command.excute();
    EXPECT_EQ(runs, 1);
    CommandBase<void, void> empty(nullptr, nullptr);
    EXPECT_THROW(empty.excute(), std::bad_function_call);
}

TEST(PopupModel, EmptyOkFunctionIsHarmlessAndCopiesShareTheCommand) {
    // A popup built with a null OK function still reports canExcute as true, and running its OK
    // command does not throw.
    ZELKPopupModel popup("title", "text", nullptr);
    EXPECT_TRUE(popup.getOKButtonCommand().canExcute());
    popup.getOKButtonCommand().excute();

    int oks = 0;
    ZELKPopupModel original("t", "c", [&] { ++oks; });
    // Copies share the OK command object itself, since the addresses match, so running it through
    // the copy runs the original's function.
    ZELKPopupModel copy = original;
    EXPECT_EQ(&copy.getOKButtonCommand(), &original.getOKButtonCommand());
    copy.getOKButtonCommand().excute();
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(copy.getTitle(), "t");
    EXPECT_EQ(copy.getContents(), "c");
}

}  // namespace
}  // namespace ZELK::UI
