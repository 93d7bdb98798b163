#pragma once

// The Direct3D 11 objects the Direct3D 11-shaped renderer draws with, over
// OpenGL: Device = an EGL context and the factory of everything else,
// Context = that context as the "immediate context", SwapChain = the
// window's shared surface with its viewport and sampler, Geometry = a vertex
// buffer, Effect = a GLSL 1.20 program, Texture2D = a GL texture, BlendState
// = glBlendFuncSeparate settings. Shared textures across processes do not
// exist here: openSharedTexture always fails.
//
// Threads: Device::createTexture and openSharedTexture may run on any thread
// (the GL texture is made on its first bind); everything that binds, draws,
// clears, presents, resizes or copies runs on the one render thread, between
// SwapChain::bind and SwapChain::present (or release). GL objects dropped on
// another thread are freed by the context on its next bind.

#include "platform/message_loop.h"
#include "uiframework/render/close_button.h"
#include "uiframework/render/surface_registry.h"

#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::UI {

// The two texture formats in use, with DXGI's values.
enum DXGI_FORMAT : int {
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,  // decoded images
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,  // the engine's frames
};

// Blend factors as OpenGL names them (ONE, ONE_MINUS_SRC_ALPHA, ...).
struct BlendStateDesc {
    bool enabled = true;
    GLenum sourceColour = GL_ONE;
    GLenum destinationColour = GL_ONE_MINUS_SRC_ALPHA;
    GLenum sourceAlpha = GL_ONE;
    GLenum destinationAlpha = GL_ONE_MINUS_SRC_ALPHA;
};

struct BlendState {
    BlendStateDesc desc;
};

// Compiled shader code: a GL shader object.
class ShaderCode;

// The immediate context: the device's GL context, current on the render
// thread only between SwapChain::bind and the frame's end.
class Context {
public:
    explicit Context(std::unique_ptr<GlContext> context);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    // Frees what is left with the context current on the calling thread.
    ~Context();

    GlContext& gl() { return *context_; }
    // True when this context is current on the calling thread.
    bool isCurrent() const;
    // Frees a texture, buffer, shader or program now when the context is
    // current here, else on its next bind. Any thread.
    enum class Kind { Texture, Buffer, Shader, Program, Sampler };
    void release(Kind kind, GLuint name);
    // Frees what other threads released. Render thread, context current.
    void collect();

    // The program of the last Effect::bind with shaders; 0 draws nothing.
    GLuint program = 0;

private:
    const std::unique_ptr<GlContext> context_;
    std::mutex mutex_;  // guards pending_
    std::vector<std::pair<Kind, GLuint>> pending_;
};

class Texture2D {
public:
    Texture2D(std::shared_ptr<Context> context, int width, int height, DXGI_FORMAT format,
              std::vector<std::uint8_t> initialData);
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;
    ~Texture2D();

    // Binds to texture unit 0, making the GL texture on first use.
    void bind(const std::shared_ptr<Context>& context);
    // Writes `rows` rows of `rowBytes` each into the bound texture; only a
    // whole texture's rows are written, nothing for a null source.
    void copyFrom(const std::uint8_t* source, unsigned rowBytes, unsigned rows);
    int width() const { return width_; }
    int height() const { return height_; }
    DXGI_FORMAT format() const { return format_; }
    // No texture is shared across processes here.
    void* sharedHandle() const { return nullptr; }
    // Rows written by copyFrom so far (read by tests).
    unsigned long long uploads() const { return uploads_; }

private:
    std::shared_ptr<Context> context_;
    const int width_;
    const int height_;
    const DXGI_FORMAT format_;
    std::vector<std::uint8_t> initialData_;  // until the GL texture exists
    GLuint texture_ = 0;
    unsigned long long uploads_ = 0;
};

class Geometry {
public:
    Geometry(std::shared_ptr<Context> context, GLuint vertexBuffer);
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;
    ~Geometry();

    void bind(const std::shared_ptr<Context>& context);
    // A triangle strip of the 4 vertices; nothing without a bound program.
    void draw();

    const int topology = GL_TRIANGLE_STRIP;
    const int vertexCount = 4;
    const int stride = 20;

private:
    std::shared_ptr<Context> context_;
    const GLuint vertexBuffer_;
};

class Effect {
public:
    Effect(std::shared_ptr<Context> context, std::shared_ptr<ShaderCode> vertexShader,
           std::shared_ptr<ShaderCode> pixelShader, GLuint program);
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    ~Effect();

    void bind(const std::shared_ptr<Context>& context);
    bool hasVertexShader() const { return vertexShader_ != nullptr; }
    bool hasPixelShader() const { return pixelShader_ != nullptr; }

private:
    std::shared_ptr<Context> context_;
    std::shared_ptr<ShaderCode> vertexShader_;
    std::shared_ptr<ShaderCode> pixelShader_;
    const GLuint program_;  // 0 unless both shaders exist
};

class SwapChain {
public:
    SwapChain(std::shared_ptr<Context> context, std::shared_ptr<WindowSurface> surface, int width, int height);
    SwapChain(const SwapChain&) = delete;
    SwapChain& operator=(const SwapChain&) = delete;
    ~SwapChain();

    // Makes the context current on the window's surface (holding it until
    // present or release), sets the viewport and the sampler.
    void bind(const std::shared_ptr<Context>& context);
    void clear(float r, float g, float b, float a);
    void setBlendState(const std::shared_ptr<BlendState>& state);
    // Sizes below 1 do nothing.
    void resize(int width, int height);
    // Shows the frame and ends the binding; false when nothing was bound.
    bool present(int syncInterval);
    // Ends the binding without showing anything.
    void release();
    bool hasRenderTarget() const { return binding_.has_value() && binding_->ok(); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::shared_ptr<Context> context_;
    const std::shared_ptr<WindowSurface> surface_;
    std::optional<WindowSurface::Binding> binding_;
    GLuint sampler_ = 0;
    int width_;
    int height_;
};

class Device : public std::enable_shared_from_this<Device> {
public:
    struct Options {
        // The test seam of the shader-compiler lookup: false = "no compiler",
        // so effects are built without shaders.
        bool shaderCompiler = true;
    };

    // Empty when EGL gives no display or context.
    static std::shared_ptr<Device> create();
    static std::shared_ptr<Device> create(Options options);

    std::shared_ptr<Context> immediateContext() const { return context_; }
    // Width or height below 1: the window's client size. scale: the
    // window's scale factor, for the close-button sizes.
    std::shared_ptr<SwapChain> createSwapChain(const Platform::WindowHandle& window, int width, int height,
                                               float scale);
    // Render thread, context current. x, y, width, height are 0 to 1 of the
    // render target, origin top left; closeButton places the quad on the
    // close button's square instead; flip puts the texture's first row at
    // the top.
    std::shared_ptr<Geometry> createQuad(float x, float y, float width, float height, bool closeButton,
                                         bool flip);
    std::shared_ptr<Effect> createDefaultEffect();
    std::shared_ptr<Effect> createEffect(const std::string& vertexSource, const std::string& vertexEntry,
                                         const std::string& vertexTarget, const std::string& pixelSource,
                                         const std::string& pixelEntry, const std::string& pixelTarget);
    // target "vs_*" or "ps_*"; entry must be "main" (GLSL has no other).
    std::shared_ptr<ShaderCode> compileShader(const std::string& source, const std::string& entry,
                                              const std::string& target);
    // Any thread. data may be null (a texture written by copyFrom).
    std::shared_ptr<Texture2D> createTexture(int width, int height, DXGI_FORMAT format, const void* data,
                                             unsigned rowPitch);
    // Always empty: there are no shared textures here.
    std::shared_ptr<Texture2D> openSharedTexture(void* handle);
    std::shared_ptr<BlendState> createBlendState(const BlendStateDesc& desc);

    const CloseButtonMetrics& closeButtonMetrics() const { return metrics_; }

private:
    Device(std::shared_ptr<Context> context, Options options);

    const std::shared_ptr<Context> context_;
    const Options options_;
    Platform::WindowHandle window_;  // of the last swap chain; quads take their client size from it
    CloseButtonMetrics metrics_;
};

}  // namespace ZELK::UI
