/*
 * Implements Direct3D 11-style device objects on EGL and OpenGL. Device owns one Context and
 * creates swap chains on registered window surfaces, textures, quads, shader effects and blend
 * states. Each GL object holds a Context and returns its name through Context::release, which
 * deletes at once when that context is current and otherwise queues the name until collect.
 * SwapChain::bind makes the context current on the window surface and drains that queue; geometry,
 * effect and texture binds then draw, and present ends the binding. Textures create their GL
 * object on first bind, on the rendering thread.
 */
#include "uiframework/render/d3d11_resources.h"

#include "uiframework/render/egl_display.h"
#include "uiframework/ui_utilities.h"

#include <GL/glext.h>

#include <cstring>

namespace ZELK::UI {

// Owns one compiled shader name and returns it to its Context when destroyed; Effect keeps both of
// its shaders alive through this.
class ShaderCode {
public:
    ShaderCode(std::shared_ptr<Context> context, GLuint shader) : context_(std::move(context)), shader_(shader) {}
    ShaderCode(const ShaderCode&) = delete;
    ShaderCode& operator=(const ShaderCode&) = delete;
    ~ShaderCode() { context_->release(Context::Kind::Shader, shader_); }
    GLuint shader() const { return shader_; }

private:
    const std::shared_ptr<Context> context_;
    const GLuint shader_;
};

namespace {

// Attribute slots of the quad's two elements.
constexpr GLuint kPositionSlot = 0;  // "POSITION": x, y, z at byte 0
// Byte 12 follows the three 4-byte floats of the position.
constexpr GLuint kTexcoordSlot = 1;  // "TEXCOORD": u, v at byte 12

// Passes the position through unchanged and forwards the texture coordinate; the attribute names
// match the locations bound in createEffect.
constexpr const char* kDefaultVertexShader = R"(#version 120
attribute vec3 POSITION;
attribute vec2 TEXCOORD;
varying vec2 texcoord;
void main() {
    gl_Position = vec4(POSITION, 1.0);
    texcoord = TEXCOORD;
}
)";

// Samples t0, which createEffect points at texture unit 0, where Texture2D binds and SwapChain
// binds its sampler.
constexpr const char* kDefaultPixelShader = R"(#version 120
uniform sampler2D t0;
varying vec2 texcoord;
void main() {
    gl_FragColor = texture2D(t0, texcoord);
}
)";

GLenum externalFormat(DXGI_FORMAT format) {
    // Every other format is uploaded as RGBA.
    return format == DXGI_FORMAT_B8G8R8A8_UNORM ? GL_BGRA : GL_RGBA;
}

// The feature level a GL version stands for, as Direct3D 11 reports it.
unsigned featureLevelFor(int major, int minor) {
    // Example: GL 4.1 gives 41, which passes the 40 test but not the 43 one.
    const int version = major * 10 + minor;
    if (version >= 43) return 0xb100;
    if (version >= 40) return 0xb000;
    if (version >= 33) return 0xa100;
    return 0xa000;
}

}  // namespace

Context::Context(std::unique_ptr<GlContext> context) : context_(std::move(context)) {}

Context::~Context() {
    // Deleting names needs this context current; if it cannot be made current, queued names are
    // left undeleted.
    ScopedCurrentContext current(*context_);
    if (current.ok()) {
        collect();
    }
}

bool Context::isCurrent() const {
    // Compares with the EGL context current on the calling thread, so the answer differs per
    // thread.
    return eglGetCurrentContext() == context_->handle();
}

void Context::release(Kind kind, GLuint name) {
    // Zero is never a GL name, so objects whose name was never created release nothing.
    if (name == 0) {
        return;
    }
    if (!isCurrent()) {
        std::lock_guard lock(mutex_);
        // Queued under mutex_, since release may run on a thread that does not have the context
        // current.
        pending_.emplace_back(kind, name);
        return;
    }
    switch (kind) {
        case Kind::Texture: glDeleteTextures(1, &name); break;
        case Kind::Buffer: glDeleteBuffers(1, &name); break;
        case Kind::Shader: glDeleteShader(name); break;
        case Kind::Program: glDeleteProgram(name); break;
        case Kind::Sampler: glDeleteSamplers(1, &name); break;
    }
}

void Context::collect() {
    std::vector<std::pair<Kind, GLuint>> pending;
    {
        std::lock_guard lock(mutex_);
        // Swapping the list out under the lock keeps GL calls outside mutex_; a name whose context
        // is still not current is queued again by release.
        pending.swap(pending_);
    }
    for (const auto& [kind, name] : pending) {
        release(kind, name);
    }
}

Texture2D::Texture2D(std::shared_ptr<Context> context, int width, int height, DXGI_FORMAT format,
                     std::vector<std::uint8_t> initialData)
    : context_(std::move(context)), width_(width), height_(height), format_(format),
      initialData_(std::move(initialData)) {}

Texture2D::~Texture2D() {
    context_->release(Context::Kind::Texture, texture_);
}

void Texture2D::bind(const std::shared_ptr<Context>& context) {
    // The object follows the context it was last bound with and releases its name there.
    context_ = context;
    glActiveTexture(GL_TEXTURE0);
    // The GL texture is created on first bind, with the context current, from data copied at
    // creation; that copy is freed after upload.
    if (texture_ == 0) {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // The copy made by createTexture is tightly packed, so alignment is 1 and no row length is
        // set.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, externalFormat(format_), GL_UNSIGNED_BYTE,
                     initialData_.empty() ? nullptr : initialData_.data());
        initialData_.clear();
        initialData_.shrink_to_fit();
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
}

void Texture2D::copyFrom(const std::uint8_t* source, unsigned rowBytes, unsigned rows) {
    // Skips uploads before the first bind, a row count other than the height, and pitches that are
    // not whole 4-byte pixels.
    if (!source || texture_ == 0 || rows != static_cast<unsigned>(height_) || rowBytes % 4 != 0) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row length in pixels lets the source pitch exceed the width. Example: width 800 with
    // 3328-byte rows gives a row length of 832, and 800 pixels of each row are uploaded.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowBytes / 4));
    const int rowPixels = std::min<int>(static_cast<int>(rowBytes / 4), width_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rowPixels, height_, externalFormat(format_), GL_UNSIGNED_BYTE, source);
    // Reset so later uploads of tightly packed data are not read with this pitch.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // uploads_ counts rows copied, not calls.
    uploads_ += rows;
}

Geometry::Geometry(std::shared_ptr<Context> context, GLuint vertexBuffer)
    : context_(std::move(context)), vertexBuffer_(vertexBuffer) {}

Geometry::~Geometry() {
    context_->release(Context::Kind::Buffer, vertexBuffer_);
}

void Geometry::bind(const std::shared_ptr<Context>& context) {
    context_ = context;
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glEnableVertexAttribArray(kPositionSlot);
    // Position at offset 0 and texture coordinate at 12 in each stride-sized vertex, matching
    // createQuad's x, y, z, u, v layout.
    glVertexAttribPointer(kPositionSlot, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(kTexcoordSlot);
    glVertexAttribPointer(kTexcoordSlot, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
}

void Geometry::draw() {
    // program is set on the Context by Effect::bind, so an effect must be bound on the same
    // context before draw.
    if (context_->program == 0) {
        return;  // an effect without shaders produces no pixels
    }
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount);
}

Effect::Effect(std::shared_ptr<Context> context, std::shared_ptr<ShaderCode> vertexShader,
               std::shared_ptr<ShaderCode> pixelShader, GLuint program)
    : context_(std::move(context)),
      vertexShader_(std::move(vertexShader)),
      pixelShader_(std::move(pixelShader)),
      program_(program) {}

Effect::~Effect() {
    context_->release(Context::Kind::Program, program_);
}

void Effect::bind(const std::shared_ptr<Context>& context) {
    context_ = context;
    // A program of 0 unbinds any program, and Geometry::draw then draws nothing.
    glUseProgram(program_);
    context->program = program_;
}

SwapChain::SwapChain(std::shared_ptr<Context> context, std::shared_ptr<WindowSurface> surface, int width,
                     int height)
    : context_(std::move(context)), surface_(std::move(surface)), width_(width), height_(height) {}

SwapChain::~SwapChain() {
    release();
    context_->release(Context::Kind::Sampler, sampler_);
}

void SwapChain::bind(const std::shared_ptr<Context>& context) {
    context_ = context;
    if (!binding_) {
        // The surface binding is made once and kept until present or release, so repeated binds in
        // one frame reuse it.
        binding_.emplace(surface_->bind(context->gl()));
    }
    if (!binding_->ok()) {
        // Without a working binding nothing below runs, collect included.
        return;
    }
    // The context is current now, so names queued from other threads are deleted here.
    context->collect();
    glViewport(0, 0, width_, height_);
    glDisable(GL_DEPTH_TEST);
    // Created once; bound to unit 0 it overrides the filtering and wrapping of whatever texture is
    // there.
    if (sampler_ == 0) {
        // Linear filtering, coordinates clamped to the edge.
        glGenSamplers(1, &sampler_);
        glSamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }
    glBindSampler(0, sampler_);
}

void SwapChain::clear(float r, float g, float b, float a) {
    // Clear and setBlendState do nothing without a render target.
    if (!hasRenderTarget()) {
        return;
    }
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
}

void SwapChain::setBlendState(const std::shared_ptr<BlendState>& state) {
    if (!state || !hasRenderTarget()) {
        return;
    }
    if (!state->desc.enabled) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour and alpha use separate factors from the description, always combined by addition.
    glBlendFuncSeparate(state->desc.sourceColour, state->desc.destinationColour, state->desc.sourceAlpha,
                        state->desc.destinationAlpha);
}

void SwapChain::resize(int width, int height) {
    // Non-positive sizes are ignored and the previous size kept.
    if (width <= 0 || height <= 0) {
        return;
    }
    width_ = width;
    height_ = height;
    // Without a render target the new size reaches the viewport at the next bind.
    if (hasRenderTarget()) {
        glViewport(0, 0, width_, height_);
    }
}

// The interval argument is ignored.
bool SwapChain::present(int) {
    if (!hasRenderTarget()) {
        release();
        return false;
    }
    binding_->present();
    // The binding ends after every present, so the next frame's bind makes a fresh one.
    binding_.reset();
    return true;
}

void SwapChain::release() {
    binding_.reset();
}

std::shared_ptr<Device> Device::create() {
    return create(Options{});
}

std::shared_ptr<Device> Device::create(Options options) {
    std::shared_ptr<EglDisplay> display;
    try {
        // display() may throw; the failure is logged and gives no device.
        display = SurfaceRegistry::instance().display();
    } catch (const std::exception& e) {
        debugLog("%s\n", e.what());
        return nullptr;
    }
    auto gl = display->createContext();
    if (!gl) {
        return nullptr;
    }
    std::string adapter = "n/a";
    unsigned featureLevel = 0;
    {
        // The new context is current only for these queries and is released at the end of the
        // scope.
        ScopedCurrentContext current(*gl);
        if (current.ok()) {
            if (const auto* name = glGetString(GL_RENDERER)) {
                adapter = reinterpret_cast<const char*>(name);
            }
            GLint major = 0;
            GLint minor = 0;
            glGetIntegerv(GL_MAJOR_VERSION, &major);
            glGetIntegerv(GL_MINOR_VERSION, &minor);
            featureLevel = featureLevelFor(major, minor);
        }
    }
    // create is the only path shown that builds a Device.
    auto device = std::shared_ptr<Device>(new Device(std::make_shared<Context>(std::move(gl)), options));
    debugLog("d3d11: selected adapter: %s\n", adapter.c_str());
    debugLog("d3d11: selected feature level: 0x%04X\n", featureLevel);
    return device;
}

Device::Device(std::shared_ptr<Context> context, Options options)
    : context_(std::move(context)), options_(options) {}

std::shared_ptr<SwapChain> Device::createSwapChain(const Platform::WindowHandle& window, int width, int height,
                                                   float scale) {
    // Kept on the device because createQuad measures this window and uses these metrics for
    // close-button quads.
    window_ = window;
    metrics_ = CloseButtonMetrics::forScale(scale);
    const auto [clientWidth, clientHeight] = clientSizeOf(window);
    // A width or height below 1 takes the client size; the renderer passes 0 for both.
    if (width < 1) {
        width = clientWidth;
    }
    if (height < 1) {
        height = clientHeight;
    }
    auto surface = SurfaceRegistry::instance().surfaceFor(window);
    // A window without a registered surface gets no swap chain.
    if (!surface) {
        return nullptr;
    }
    return std::make_shared<SwapChain>(context_, std::move(surface), width, height);
}

std::shared_ptr<Geometry> Device::createQuad(float x, float y, float width, float height, bool closeButton,
                                             bool flip) {
    float left, top, right, bottom;
    if (closeButton) {
        const auto [w, h] = clientSizeOf(window_);
        // A zero-sized client gives no close-button quad.
        if (w <= 0 || h <= 0) {
            return nullptr;
        }
        const NdcRect r = closeButtonNdc(metrics_, w, h);
        left = r.left;
        top = r.top;
        right = r.right;
        bottom = r.bottom;
    } else {
        // Fractions of the client (0 to 1, y down) map to NDC (-1 to 1, y up). Example: x 0.125, y
        // 0.083, width 0.25, height 0.5 give left -0.75, top 0.833, right -0.25, bottom -0.167.
        left = 2 * x - 1;
        top = 1 - 2 * y;
        right = left + 2 * width;
        bottom = top - 2 * height;
    }
    // Top left, top right, bottom left, bottom right: x, y, z, u, v.
    const float vt = flip ? 0.0f : 1.0f;
    // With flip, v is 0 at the top edge and 1 at the bottom.
    const float vb = flip ? 1.0f : 0.0f;
    // The order suits a triangle strip: its two triangles share the top-right and bottom-left
    // corners.
    const float vertices[20] = {left, top,    1, 0, vt, right, top,    1, 1, vt,
                                left, bottom, 1, 0, vb, right, bottom, 1, 1, vb};
    GLuint buffer = 0;
    // Needs a current context, as every GL call here does.
    glGenBuffers(1, &buffer);
    if (buffer == 0) {
        return nullptr;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    return std::make_shared<Geometry>(context_, buffer);
}

std::shared_ptr<Effect> Device::createDefaultEffect() {
    // The targets pick the shader type only by their prefix; the version part is not checked.
    return createEffect(kDefaultVertexShader, "main", "vs_4_0", kDefaultPixelShader, "main", "ps_4_0");
}

std::shared_ptr<Effect> Device::createEffect(const std::string& vertexSource, const std::string& vertexEntry,
                                             const std::string& vertexTarget, const std::string& pixelSource,
                                             const std::string& pixelEntry, const std::string& pixelTarget) {
    auto vertexShader = compileShader(vertexSource, vertexEntry, vertexTarget);
    auto pixelShader = compileShader(pixelSource, pixelEntry, pixelTarget);
    GLuint program = 0;
    if (vertexShader && pixelShader) {
        program = glCreateProgram();
        glAttachShader(program, vertexShader->shader());
        glAttachShader(program, pixelShader->shader());
        // Locations are bound before linking so they match the slots Geometry::bind enables.
        glBindAttribLocation(program, kPositionSlot, "POSITION");
        glBindAttribLocation(program, kTexcoordSlot, "TEXCOORD");
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            // A failed link still yields an Effect, with program 0, which binds but draws nothing.
            glDeleteProgram(program);
            program = 0;
        } else {
            glUseProgram(program);
            // t0 reads texture unit 0. The program is left in use.
            glUniform1i(glGetUniformLocation(program, "t0"), 0);
        }
    }
    return std::make_shared<Effect>(context_, std::move(vertexShader), std::move(pixelShader), program);
}

std::shared_ptr<ShaderCode> Device::compileShader(const std::string& source, const std::string& entry,
                                                  const std::string& target) {
    // Without a shader compiler option, or with an entry other than main, no shader is compiled
    // and the effect ends with program 0.
    if (!options_.shaderCompiler || entry != "main") {
        return nullptr;
    }
    GLenum type;
    if (target.rfind("vs_", 0) == 0) {
        type = GL_VERTEX_SHADER;
    } else if (target.rfind("ps_", 0) == 0) {
        type = GL_FRAGMENT_SHADER;
    } else {
        return nullptr;
    }
    const GLuint shader = glCreateShader(type);
    if (shader == 0) {
        return nullptr;
    }
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        glDeleteShader(shader);  // the error text is discarded
        return nullptr;
    }
    // From here ShaderCode owns the name and frees it through the Context.
    return std::make_shared<ShaderCode>(context_, shader);
}

std::shared_ptr<Texture2D> Device::createTexture(int width, int height, DXGI_FORMAT format, const void* data,
                                                 unsigned rowPitch) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    std::vector<std::uint8_t> initial;
    // Without data the texture is created with undefined contents, left for copyFrom to fill.
    if (data) {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        // A pitch shorter than a row of 4-byte pixels is rejected.
        if (rowPitch < rowBytes) {
            return nullptr;
        }
        initial.resize(rowBytes * height);
        const auto* source = static_cast<const std::uint8_t*>(data);
        for (int row = 0; row < height; ++row) {
            // Rows are copied tightly packed. Example: width 2 with rowPitch 12 copies 8 bytes
            // from offsets 0, 12, 24 and so on, dropping 4 padding bytes per row.
            std::memcpy(&initial[row * rowBytes], source + static_cast<std::size_t>(row) * rowPitch, rowBytes);
        }
    }
    return std::make_shared<Texture2D>(context_, width, height, format, std::move(initial));
}

std::shared_ptr<Texture2D> Device::openSharedTexture(void*) {
    // Shared textures are not supported here: always null.
    return nullptr;
}

std::shared_ptr<BlendState> Device::createBlendState(const BlendStateDesc& desc) {
    // The description is stored as given; SwapChain::setBlendState applies it.
    return std::make_shared<BlendState>(BlendState{desc});
}

}  // namespace ZELK::UI
