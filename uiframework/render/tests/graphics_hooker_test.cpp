/*
 * Runs ZELKGraphicsHooker against the scripted hook library opened through HookDouble and compares
 * the exact calls it made. Each test scripts the mode answers, then calls initialize with the
 * library module and a sleep time. It then checks the mode written into a RenderingModeCell,
 * whether a renderer is bound, and the recorded calls. Loading a second script after initialize
 * clears the record, so the later checks see only the calls of the operation under test. The last
 * test checks which library files openGraphicsHookLibrary accepts from a folder.
 */
#include "uiframework/render/graphics_hooker.h"

#include "testsupport/isolated_env.h"
#include "uiframework/render/tests/hook_double.h"
#include "uiframework/ui_utilities.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace ZELK::UI {
namespace {

TEST(GraphicsHooker, WithoutALibraryTheModeIsOpenGLAndNothingIsBound) {
    RenderingModeCell cell;
    ZELKGraphicsHooker hooker(&cell);
    // With no module there is nothing to ask: the mode falls back to OpenGL and every query
    // answers false.
    hooker.initialize(nullptr, 16);
    EXPECT_EQ(getRenderingMode(&cell), OpenGL);
    EXPECT_FALSE(hooker.bound());
    EXPECT_FALSE(hooker.needsFrame());
    EXPECT_FALSE(hooker.uploadFrame(true, 0, {}, "\0\0\0\0", 1, 1));
}

TEST(GraphicsHooker, BindsTheRendererOfTheReportedMode) {
    struct Case {
        const char* modes;
        int sleepTime;
        int expectedMode;
        const char* expectedCalls;
    };
    // For modes 0 to 3 the mode is asked twice, and only modes 0 to 2 then call a renderer getter.
    // Mode 4 is asked once and stops there. setSleepTime reaches only the OpenGL renderer, and
    // only with a non-zero sleep.
    const Case cases[] = {
        {"0", 16, D3D11,
         "GetRenderModeHandler -> 0\nGetRenderModeHandler -> 0\nGetD3D11RenderHookRenderer\n"},
        {"1", 16, D3D12,
         "GetRenderModeHandler -> 1\nGetRenderModeHandler -> 1\nGetD3D12RenderHookRenderer\n"},
        {"2", 16, OpenGL,
         "GetRenderModeHandler -> 2\nGetRenderModeHandler -> 2\nGetOpenGLRenderHookRenderer\n"
         "opengl setSleepTime 16\n"},
        {"2", 0, OpenGL, "GetRenderModeHandler -> 2\nGetRenderModeHandler -> 2\nGetOpenGLRenderHookRenderer\n"},
        {"3", 16, Vulkan, "GetRenderModeHandler -> 3\nGetRenderModeHandler -> 3\n"},
        {"4", 16, Unknown, "GetRenderModeHandler -> 4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "modes " << c.modes << " sleep " << c.sleepTime);
        HookDouble library;
        library.script(std::string("modes=") + c.modes + "\n");
        RenderingModeCell cell;
        ZELKGraphicsHooker hooker(&cell);
        hooker.initialize(library.module(), c.sleepTime);
        EXPECT_EQ(getRenderingMode(&cell), c.expectedMode);
        EXPECT_EQ(library.calls(), c.expectedCalls);
        // The cases map modes 0 to 4 to D3D11, D3D12, OpenGL, Vulkan and Unknown. This comparison
        // therefore relies on the first three enumerators ordering below the other two.
        EXPECT_EQ(hooker.bound(), c.expectedMode <= OpenGL);
    }
}

TEST(GraphicsHooker, KeepsAskingWhileTheLibraryHasNotDecidedThenBindsOnce) {
    HookDouble library;
    library.script("modes=4,4,0\n");
    RenderingModeCell cell;
    ZELKGraphicsHooker hooker(&cell);

    hooker.initialize(library.module(), 0);  // the first client
    EXPECT_EQ(getRenderingMode(&cell), Unknown);
    EXPECT_FALSE(hooker.bound());
    // Monitor ticks: each asks again while the cell holds 4.
    for (int tick = 0; tick < 5 && getRenderingMode(&cell) == Unknown; ++tick) {
        hooker.initialize(library.module(), 0);
    }
    EXPECT_EQ(getRenderingMode(&cell), D3D11);
    EXPECT_TRUE(hooker.bound());
    EXPECT_EQ(library.calls(),
              "GetRenderModeHandler -> 4\nGetRenderModeHandler -> 4\n"
              "GetRenderModeHandler -> 0\nGetRenderModeHandler -> 0\nGetD3D11RenderHookRenderer\n");
}

TEST(GraphicsHooker, ALibraryLackingAFunctionIsNeverCalledAndGivesOpenGL) {
    HookDouble library("partial");
    library.script("modes=1\n");
    RenderingModeCell cell;
    ZELKGraphicsHooker hooker(&cell);
    // The partial library lacks one of the four functions, so not even GetRenderModeHandler is
    // called, and the mode still becomes OpenGL.
    hooker.initialize(library.module(), 16);
    EXPECT_EQ(getRenderingMode(&cell), OpenGL);
    EXPECT_FALSE(hooker.bound());
    EXPECT_EQ(library.calls(), "");
}

TEST(GraphicsHooker, ForwardsFramesAndAnswersFromTheHooksState) {
    struct Case {
        const char* script;
        int type;
        bool expectedAnswer;
        const char* expectedCalls;
    };
    // uploadFrame calls prepareFrame, setVisible, paint and state in that order. For a view frame
    // (type 0) it then asks needsFrame and returns the opposite answer. A pop-up frame or a null
    // state gives false.
    const Case cases[] = {
        {"needsFrame=false\n", 0, true,
         "d3d11 prepareFrame 1 0 0,0,2x1\nd3d11 setVisible 1\nd3d11 paint 0 0,0,2x1 2x1 first 01020304\n"
         "d3d11 state\nneedsFrame -> false\n"},
        {"needsFrame=true\n", 0, false,
         "d3d11 prepareFrame 1 0 0,0,2x1\nd3d11 setVisible 1\nd3d11 paint 0 0,0,2x1 2x1 first 01020304\n"
         "d3d11 state\nneedsFrame -> true\n"},
        // A pop-up frame never asks for the pop-up to be painted again.
        {"needsFrame=false\n", 1, false,
         "d3d11 prepareFrame 1 1 0,0,2x1\nd3d11 setVisible 1\nd3d11 paint 1 0,0,2x1 2x1 first 01020304\n"
         "d3d11 state\n"},
        {"state=null\n", 0, false,
         "d3d11 prepareFrame 1 0 0,0,2x1\nd3d11 setVisible 1\nd3d11 paint 0 0,0,2x1 2x1 first 01020304\n"
         "d3d11 state\n"},
    };
    const unsigned char pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        HookDouble library;
        library.script("modes=0\n");
        RenderingModeCell cell;
        ZELKGraphicsHooker hooker(&cell);
        hooker.initialize(library.module(), 0);
        // modes=0 is repeated because every load resets the modes to {4}. The load also clears the
        // calls made by initialize from the record.
        library.script(std::string("modes=0\n") + c.script);  // resets the record
        EXPECT_EQ(hooker.uploadFrame(true, c.type, {{0, 0, 2, 1}}, pixels, 2, 1), c.expectedAnswer);
        EXPECT_EQ(library.calls(), c.expectedCalls);
    }
}

TEST(GraphicsHooker, PopupAndStateOperations) {
    struct Case {
        const char* script;
        bool needsFrame;
        const char* expectedCalls;
    };
    // Each pop-up call and each frame query fetches the renderer's state afresh, and
    // showPopup(false) clears the pop-up before hiding it. setVisible, notifyResized and
    // forwardHostMessage go straight to the renderer.
    const Case cases[] = {
        {"", true,
         "d3d11 state\nneedsFrame -> true\n"
         "d3d11 state\nsetPopupRect 12,25,137,87\n"
         "d3d11 state\nsetPopupVisible 1\n"
         "d3d11 state\nclearPopup\nsetPopupVisible 0\n"
         "d3d11 setVisible 0\nd3d11 notifyResized 1\nd3d11 onHostMessage 2 0 0\n"},
        // Without a state the hook is asked for frames and the pop-up calls stop there.
        {"state=null\n", true,
         "d3d11 state\nd3d11 state\nd3d11 state\nd3d11 state\n"
         "d3d11 setVisible 0\nd3d11 notifyResized 1\nd3d11 onHostMessage 2 0 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        HookDouble library;
        library.script("modes=0\n");
        RenderingModeCell cell;
        ZELKGraphicsHooker hooker(&cell);
        hooker.initialize(library.module(), 0);
        library.script(std::string("modes=0\n") + c.script);
        // With a null state, needsFrame still answers true.
        EXPECT_EQ(hooker.needsFrame(), c.needsFrame);
        hooker.setPopupRect({12, 25, 137, 87});
        hooker.showPopup(true);
        hooker.showPopup(false);
        hooker.setVisible(false);
        hooker.notifyResized();
        hooker.forwardHostMessage(2, 0, 0);
        EXPECT_EQ(library.calls(), c.expectedCalls);
    }
}

TEST(GraphicsHooker, ANullRendererLeavesEveryOperationANoOp) {
    HookDouble library;
    // The cell still records D3D11 from the mode answer, but with no renderer bound, every later
    // operation is dropped before it reaches the library.
    library.script("modes=0\nrenderer=null\n");
    RenderingModeCell cell;
    ZELKGraphicsHooker hooker(&cell);
    hooker.initialize(library.module(), 0);
    EXPECT_EQ(getRenderingMode(&cell), D3D11);
    EXPECT_FALSE(hooker.bound());
    EXPECT_FALSE(hooker.needsFrame());
    EXPECT_FALSE(hooker.uploadFrame(false, 0, {}, "\0\0\0\0", 1, 1));
    hooker.showPopup(true);
    hooker.setVisible(true);
    EXPECT_EQ(library.calls(), "GetRenderModeHandler -> 0\nGetRenderModeHandler -> 0\nGetD3D11RenderHookRenderer\n");
}

TEST(GraphicsHookLibraryLoader, OpensOnlyALibraryWithAllFourFunctions) {
    struct Case {
        const char* variant;  // copied in as libZELKGraphicsHook.so; null: none
        bool opened;
    };
    // A library file counts only if it exports all four functions. A partial one is refused, and
    // an empty folder gives null.
    const Case cases[] = {{"full", true}, {"partial", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant ? c.variant : "no library");
        TestSupport::TempDir folder;
        if (c.variant) {
            std::filesystem::copy_file(
                executableFolder() / ("libzelk_graphics_hook_double_" + std::string(c.variant) + ".so"),
                folder.path() / "libZELKGraphicsHook.so");
        }
        void* module = openGraphicsHookLibrary(folder.path());
        EXPECT_EQ(module != nullptr, c.opened);
        if (module) {
            dlclose(module);
        }
    }
}

}  // namespace
}  // namespace ZELK::UI
