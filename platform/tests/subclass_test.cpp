/*
 * Tests a window's subclass chain and the key state table. Subclasses are set per id and dispatch
 * runs them newest first. Each one may consume a message by returning true and writing the result;
 * otherwise the window procedure runs last and dispatch returns 0. Messages posted through the
 * thread's MessageLoop pass through the same chain. KeyState keeps a down bit and a toggled bit
 * for each key code until clear().
 */
#include "platform/key_state.h"
#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ZELK::PlatformTest {
namespace {

using Platform::Window;
using Platform::WindowMessage;

WindowMessage message(unsigned id) {
    WindowMessage m;
    m.id = id;
    return m;
}

TEST(WindowSubclassTest, LastSetSeesFirstAndMayConsume) {
    std::vector<std::string> log;
    auto window = Window::create([&](const WindowMessage& m) { log.push_back("window " + std::to_string(m.id)); });
    // Each subclass logs its name and consumes only the id eats, with result 7. name and eats are
    // captured by value because the callback outlives this call.
    auto subclass = [&](std::string name, unsigned eats) {
        return [&log, name, eats](const WindowMessage& m, std::int64_t& result) {
            log.push_back(name + " " + std::to_string(m.id));
            if (m.id != eats) return false;
            result = 7;
            return true;
        };
    };
    ASSERT_TRUE(window->setSubclass(1, subclass("one", 10)));
    ASSERT_TRUE(window->setSubclass(2, subclass("two", 20)));
    EXPECT_EQ(window->dispatch(message(30)), 0);
    EXPECT_EQ(window->dispatch(message(10)), 7);
    EXPECT_EQ(window->dispatch(message(20)), 7);
    // 30 passes two, one and the window. 10 stops at one. 20 stops at two, so one never logs it.
    EXPECT_EQ(log, (std::vector<std::string>{"two 30", "one 30", "window 30", "two 10", "one 10", "two 20"}));

    // Replacing an id keeps its place; removing takes it out of the chain.
    log.clear();
    // The new callback eats id 0, which no later message uses, so nothing in this part is
    // consumed.
    ASSERT_TRUE(window->setSubclass(1, subclass("one again", 0)));
    EXPECT_TRUE(window->removeSubclass(2));
    EXPECT_FALSE(window->removeSubclass(2));
    window->dispatch(message(20));
    EXPECT_EQ(log, (std::vector<std::string>{"one again 20", "window 20"}));

    // The loop hands posted messages through the same chain.
    log.clear();
    window->post(message(40));
    // quit comes before run, yet the message posted earlier is still dispatched before run
    // returns.
    Platform::MessageLoop::current().quit();
    Platform::MessageLoop::current().run();
    EXPECT_EQ(log, (std::vector<std::string>{"one again 40", "window 40"}));
    window->removeSubclass(1);
}

TEST(WindowSubclassTest, OnlyTheOwningThreadSetsASubclass) {
    auto window = Window::create([](const WindowMessage&) {});
    bool set = true;
    // set starts true, so a false result proves the call from the other thread was refused.
    std::thread other([&] { set = window->setSubclass(1, [](const WindowMessage&, std::int64_t&) { return true; }); });
    other.join();
    EXPECT_FALSE(set);
    // A null callback is refused as well, so the message below reaches only the window procedure
    // and the result is 0.
    EXPECT_FALSE(window->setSubclass(1, nullptr));
    EXPECT_EQ(window->dispatch(message(1)), 0);
}

TEST(KeyStateTest, DownAndToggledBitsPerKey) {
    Platform::KeyState& keys = Platform::KeyState::instance();
    keys.clear();
    keys.setDown(0x10, true);
    keys.setToggled(0x14, true);
    keys.setDown(0x14, true);
    keys.setDown(300, true);  // out of range: ignored
    // Down sets the high bit, 0x8000, and toggled the low bit, so key 0x14 with both reads 0x8001.
    // The cast is needed because 0x8000 is negative as a 16-bit value.
    EXPECT_EQ(keys.keyState(0x10), static_cast<std::int16_t>(0x8000));
    EXPECT_EQ(keys.keyState(0x14), static_cast<std::int16_t>(0x8001));
    EXPECT_FALSE(keys.isDown(300));
    // Clearing the down bit leaves the toggled bit set.
    keys.setDown(0x14, false);
    EXPECT_TRUE(keys.isToggled(0x14));
    EXPECT_FALSE(keys.isDown(0x14));
    keys.clear();
    EXPECT_EQ(keys.keyState(0x10), 0);
}

}  // namespace
}  // namespace ZELK::PlatformTest
