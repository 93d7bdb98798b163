// The file dialog over the fake zenity, its buffer layout, and the
// file-select view that reports through its delegate.

#include "uiframework/file_dialog.h"
#include "uiframework/file_select_view.h"

#include "testsupport/fake_tools.h"
#include "testsupport/isolated_env.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ZELK::UI {
namespace {

using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

// Each path list is built into a buffer and parsed back, and the result must equal the input,
// order included.
TEST(FileDialogBufferTest, SelectionsSurviveTheBufferLayout) {
    // With the "/d/" prefix and the digit, each path is 304 characters long.
    const std::string longName(300, 'n');
    struct Case {
        const char* what;
        Paths paths;
        bool multiSelect;
    };
    const Case cases[] = {
        {"one file", {"/docs/a.txt"}, false},
        {"one file, several allowed", {"/docs/a.txt"}, true},
        {"two files of one folder, in the dialog's order", {"/docs/b.txt", "/docs/a.txt"}, true},
        {"files in the root folder", {"/a.txt", "/b.txt"}, true},
        {"files of two folders", {"/home/u/x/a.txt", "/home/u/y/b.txt"}, true},
        {"files with no shared folder but the root", {"/srv/a", "/home/b"}, true},
        {"characters outside the basic plane", {"/d/\xf0\x9f\x98\x80.txt", "/d/\xed\x95\x9c.txt"}, true},
        {"names past 260 characters", {"/d/" + longName + "1", "/d/" + longName + "2"}, true},
        {"blanks and a separator-like name", {"/d/a b.txt", "/d/x|y.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Building returns an empty optional when it has nothing valid to lay out; both such
        // inputs are checked after the loop.
        const std::optional<FileDialogBuffer> buffer = buildFileDialogBuffer(c.paths, c.multiSelect);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(parseFileDialogBuffer(*buffer, c.multiSelect), c.paths);
    }
    // Both an empty list and a relative path give no buffer.
    EXPECT_FALSE(buildFileDialogBuffer({}, true));
    EXPECT_FALSE(buildFileDialogBuffer({"relative.txt"}, false));
}

// The text is either one full path or a folder followed by names. Each part ends in NUL, and a
// multi-select list ends with an extra NUL. `offset` marks where the first name starts: "/docs"
// plus its NUL puts "a.txt" at 6, and "/" plus its NUL puts "a" at 2.
TEST(FileDialogBufferTest, ReadsTheDialogsTwoAnswerForms) {
    struct Case {
        const char* what;
        std::u16string text;
        std::size_t offset;
        bool multiSelect;
        Paths paths;
    };
    const Case cases[] = {
        {"full path", std::u16string(u"/docs/a.txt\0", 12), 6, false, {"/docs/a.txt"}},
        {"full path, several allowed", std::u16string(u"/docs/a.txt\0\0", 13), 6, true, {"/docs/a.txt"}},
        {"folder and names", std::u16string(u"/docs\0a.txt\0b.txt\0\0", 19), 6, true, {"/docs/a.txt", "/docs/b.txt"}},
        {"root folder and names", std::u16string(u"/\0a\0b\0\0", 7), 2, true, {"/a", "/b"}},
        {"nothing chosen", std::u16string(u"\0\0", 2), 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseFileDialogBuffer({c.text, c.offset}, c.multiSelect), c.paths);
    }
}

// An extension becomes "png | *.png", "*" becomes "* | *", and multi-select adds --multiple with
// "//" as separator. No filters give no filter argument.
TEST(FileDialogBufferTest, ZenityArgumentsPerFilterAndMode) {
    using Args = std::vector<std::string>;
    EXPECT_EQ(zenityFileSelectionArguments({"*"}, false),
              (Args{"zenity", "--file-selection", "--file-filter=* | *"}));
    EXPECT_EQ(zenityFileSelectionArguments({"png", "jpg"}, true),
              (Args{"zenity", "--file-selection", "--multiple", "--separator=//", "--file-filter=png | *.png",
                    "--file-filter=jpg | *.jpg"}));
    EXPECT_EQ(zenityFileSelectionArguments({}, false), (Args{"zenity", "--file-selection"}));
}

// Records what a file-select view reports.
class RecordingDelegate final : public ZELKFileSelectViewDelegate {
public:
    void onFilesSelected(std::vector<std::string> paths) override {
        // Taken under the lock so that `waitForResults` on another thread sees each result and the
        // notification together.
        std::lock_guard<std::mutex> lock(mutex);
        results.push_back(std::move(paths));
        changed.notify_all();
    }
    // A cancellation is recorded as an empty list, so the results cannot tell a cancellation from
    // an empty selection.
    void onSelectionCancelled() override { onFilesSelected({}); }
    bool waitForResults(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return results.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Paths> results;  // an empty entry: cancelled
};

class FileSelectViewTest : public ::testing::Test {
protected:
    // The view only starts zenity when a display is set. TearDown clears it and the fake's
    // variables so no test leaks them into the next.
    void SetUp() override { ::setenv("DISPLAY", ":99", 1); }
    void TearDown() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("ZELK_FAKE_ZENITY_ANSWER");
        ::unsetenv("ZELK_FAKE_ZENITY_WAIT");
    }
    // Writes the fake zenity's reply to a file and points the fake at it.
    void answer(const std::string& text) {
        TestSupport::writeFile(dir / "answer", text);
        ::setenv("ZELK_FAKE_ZENITY_ANSWER", (dir / "answer").c_str(), 1);
    }
    std::shared_ptr<ZELKFileSelectViewImpl> makeView() {
        auto view = std::make_shared<ZELKFileSelectViewImpl>();
        view->setFileSelectDelegate(delegate);
        return view;
    }

    TestSupport::FakeTools tools;
    TestSupport::TempDir dir{"dialog"};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(FileSelectViewTest, ShowSyncReportsTheChosenFiles) {
    struct Case {
        const char* what;
        bool multiSelect;
        const char* answer;  // null: the user cancels
        Paths reported;
    };
    // With "//" as separator, "/docs/a.txt///docs/b c.txt" splits into "/docs/a.txt" and "/docs/b
    // c.txt". The third slash begins the second path.
    const Case cases[] = {
        {"one file", false, "/docs/a.txt\n", {"/docs/a.txt"}},
        {"several", true, "/docs/a.txt///docs/b c.txt\n", {"/docs/a.txt", "/docs/b c.txt"}},
        {"cancelled", true, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With no answer file set, the fake gives no answer, which the view reports as a
        // cancellation.
        if (c.answer) answer(c.answer);
        else ::unsetenv("ZELK_FAKE_ZENITY_ANSWER");
        auto view = makeView();
        view->setMultiSelect(c.multiSelect);
        view->showSync();
        // `showSync` reports before it returns, so `results` is read here without waiting.
        ASSERT_FALSE(delegate->results.empty());
        EXPECT_EQ(delegate->results.back(), c.reported);
    }
    // A new view offers every file, one at a time.
    EXPECT_EQ(tools.callsOf("zenity").front(), (Paths{"--file-selection", "--file-filter=* | *"}));
}

TEST_F(FileSelectViewTest, CloseEndsTheOpenDialogAsCancelled) {
    ::setenv("ZELK_FAKE_ZENITY_WAIT", "1", 1);
    auto view = makeView();
    view->close();  // none open: nothing happens
    view->show();
    // Waits until zenity has really started; a `close` before that would find nothing to end.
    ASSERT_TRUE(tools.waitForCalls("zenity", 1));
    view->close();
    ASSERT_TRUE(delegate->waitForResults(1));
    // Ending the dialog is reported as exactly one cancellation.
    EXPECT_EQ(delegate->results, (std::vector<Paths>{{}}));
}

TEST_F(FileSelectViewTest, NoDisplayOrBadFiltersShowNoDialog) {
    answer("/docs/a.txt\n");
    auto view = makeView();
    view->setFilters({"png", "\xff"});
    // The second filter makes `showSync` throw, while `show` reports a cancellation to the
    // delegate instead.
    EXPECT_THROW(view->showSync(), std::range_error);
    view->show();
    ASSERT_TRUE(delegate->waitForResults(1));

    view->setFilters({"png"});
    ::unsetenv("DISPLAY");
    view->showSync();
    // Both cancellations came without zenity ever being started: the bad filter is rejected before
    // launch, and a missing display prevents it.
    EXPECT_EQ(delegate->results, (std::vector<Paths>{{}, {}}));
    EXPECT_TRUE(tools.callsOf("zenity").empty());
}

TEST_F(FileSelectViewTest, AViewWhoseDelegateIsGoneStillRunsTheDialog) {
    answer("/docs/a.txt\n");
    auto view = std::make_shared<ZELKFileSelectViewImpl>();
    {
        // The delegate's only owner goes out of scope at the end of this block. `showSync` must
        // still start zenity once without failing.
        auto gone = std::make_shared<RecordingDelegate>();
        view->setFileSelectDelegate(gone);
    }
    view->showSync();
    EXPECT_EQ(tools.callsOf("zenity").size(), 1u);
}

}  // namespace
}  // namespace ZELK::UI
