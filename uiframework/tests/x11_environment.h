#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

typedef struct _XDisplay Display;

namespace ZELK::UI::Testing {

// A private X server for the whole test program: `Xvfb -displayfd` picks a
// free display, DISPLAY names it, and teardown kills its process group (and
// every group registered, such as a Chromium's), also after a failure.
class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // The display name (":N"); empty when the server did not start.
    static std::string display();
    // A process group to kill at teardown.
    static void killAtTeardown(pid_t group);
};

// The suite's input method composes from a file of the environment's own:
// the keysym below, alone, commits the UTF-8 text below (twenty-two CJK
// characters, 66 bytes). No keycode types the keysym until a test maps one.
inline constexpr unsigned long kLongCommitKeysym = 0xFFE0;  // XK_F35
inline constexpr char kLongCommit[] = "입력기가한번에넘겨주는아주긴문장하나였습니다";

// A keycode no key uses, typing `keysym` while the object lives; 0 when the
// server has none spare.
class SpareKey {
public:
    SpareKey(Display* display, unsigned long keysym);
    ~SpareKey();
    SpareKey(const SpareKey&) = delete;
    SpareKey& operator=(const SpareKey&) = delete;
    unsigned keycode() const { return keycode_; }
    // Presses and releases it (XTest).
    void type() const;

private:
    Display* display_;
    unsigned keycode_ = 0;
};

}  // namespace ZELK::UI::Testing
