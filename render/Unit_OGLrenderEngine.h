#pragma once
// Render engines and their registry. An engine draws a model tree into the
// screen's current render target with a view (TOGLstate). Engine kinds are
// described by a TOGLrenderEngineClass (name, whether it can run on the
// current context, how to make one); the registry shares one engine of
// each kind between its users and frees it when the last one releases it.
//
// TOGLrenderEngineEnhanced draws with a GLSL "#version 330" program on the
// 3.3 compatibility context; TOGLrenderEngineFallback with the fixed
// function. Both draw the opaque runs of every shown model first, then the
// transparent runs blended at half alpha. A background engine (one of the
// gradient engines) clears the picture first when one is set.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "render/Unit_OGLmodel.h"

class TOGLscreen;
class TOGLstate;
class TOGLmodelRBTree;
class TOGLrenderEngine;

class EOGLrenderEngine : public Exception {
public:
    explicit EOGLrenderEngine(const std::string& Msg) : Exception(Msg) {}
};

struct TOGLrenderEngineClass {
    std::string Name;
    int32_t ShaderGeneration;
    bool (*CanRun)();
    std::unique_ptr<TOGLrenderEngine> (*Create)();
};

class TOGLrenderEngine {
public:
    TOGLrenderEngine() = default;
    virtual ~TOGLrenderEngine() = default;
    TOGLrenderEngine(const TOGLrenderEngine&) = delete;
    TOGLrenderEngine& operator=(const TOGLrenderEngine&) = delete;

    virtual void SetScreen(TOGLscreen* AScreen) { FScreen = AScreen; }
    virtual void SetView(TOGLstate* AView) { FView = AView; }
    virtual void SetModelTree(TOGLmodelRBTree* ATree) { FModelTree = ATree; }
    // 2 for the GLSL engines, 1 for the fixed-function ones.
    virtual int32_t GetShaderGeneration() const = 0;
    virtual const TOGLrenderEngineClass* GetEngineClass() const = 0;
    // Draws the model tree into the screen's current render target with the
    // view; raises EOGLrenderEngine when the engine cannot draw.
    virtual void Render() = 0;

    TOGLscreen* GetScreen() const { return FScreen; }
    TOGLstate* GetView() const { return FView; }
    TOGLmodelRBTree* GetModelTree() const { return FModelTree; }

protected:
    // The GL viewport of the view (or of the screen without a view); raises
    // when there is no screen or the target has no size.
    void ApplyViewport() const;

    TOGLscreen* FScreen = nullptr;
    TOGLstate* FView = nullptr;
    TOGLmodelRBTree* FModelTree = nullptr;
};

// The engines that draw a scene and may clear it with a background engine.
class IOGLrenderEngineBackground {
public:
    virtual ~IOGLrenderEngineBackground() = default;
    virtual const TOGLrenderEngineClass* GetBackgroundEngine() const = 0;
    // The kind of engine that draws the background; nullptr for none (the
    // picture is cleared to the clear colour). The engine is acquired from
    // the registry and released again when replaced or at the end.
    virtual void SetBackgroundEngine(const TOGLrenderEngineClass* AClass) = 0;
};

// Corner order of the gradient: 0 top left, 1 top right, 2 bottom right,
// 3 bottom left of the render target.
struct TOGLgradientCorner {
    uint8_t Red, Green, Blue;
};

class IOGLrenderEngineBGgradient {
public:
    virtual ~IOGLrenderEngineBGgradient() = default;
    virtual void SetGradientColors(const TOGLgradientCorner& TopLeft, const TOGLgradientCorner& TopRight,
                                   const TOGLgradientCorner& BottomRight, const TOGLgradientCorner& BottomLeft) = 0;
};

class TOGLrenderEngineRegistry {
public:
    TOGLrenderEngineRegistry() = default;
    ~TOGLrenderEngineRegistry();
    TOGLrenderEngineRegistry(const TOGLrenderEngineRegistry&) = delete;
    TOGLrenderEngineRegistry& operator=(const TOGLrenderEngineRegistry&) = delete;

    // The shared engine of that kind: its use count grows by one; a new one
    // (use count 1) when the kind can run on the current context; nullptr
    // for no class or one that cannot run.
    TOGLrenderEngine* AcquireEngine(const TOGLrenderEngineClass* AClass);
    // Use count - 1; the engine is freed at 0. Nothing for a kind without
    // an engine.
    void ReleaseEngine(const TOGLrenderEngineClass* AClass);
    bool IsAcquired(const TOGLrenderEngineClass* AClass) const;
    int32_t GetUseCount(const TOGLrenderEngineClass* AClass) const;

private:
    struct TEntry {
        const TOGLrenderEngineClass* Class;
        std::unique_ptr<TOGLrenderEngine> Engine;
        int32_t UseCount;
    };
    std::vector<TEntry> FEntries;
};

// The program's registry (main thread only).
TOGLrenderEngineRegistry& GlobalOGLrenderEngineRegistry();

// Draws models in two passes; the base of the two scene engines.
class TOGLrenderEngineScene : public TOGLrenderEngine, public IOGLrenderEngineBackground {
public:
    ~TOGLrenderEngineScene() override;
    const TOGLrenderEngineClass* GetBackgroundEngine() const override { return FBackground; }
    void SetBackgroundEngine(const TOGLrenderEngineClass* AClass) override;
    void Render() override;

protected:
    virtual void BeginModels() = 0;
    // Draws the run of every drawable of the model, Transparent picking the
    // pass.
    virtual void DrawModel(const TOGLmodel& Model, const TOGLmatrix4f& ModelView, bool Transparent) = 0;
    virtual void EndModels() = 0;
    // The colour a model's uncoloured drawables are drawn in.
    static void ModelColor(const TOGLmodel& Model, bool Transparent, float Out[4]);

    TOGLmatrix4f FProjection{};

private:
    const TOGLrenderEngineClass* FBackground = nullptr;
    TOGLrenderEngine* FBackgroundEngine = nullptr;
};

class TOGLrenderEngineFallback : public TOGLrenderEngineScene {
public:
    static const TOGLrenderEngineClass EngineClass;
    int32_t GetShaderGeneration() const override { return cOGLShaderGenerationFixed; }
    const TOGLrenderEngineClass* GetEngineClass() const override { return &EngineClass; }

protected:
    void BeginModels() override;
    void DrawModel(const TOGLmodel& Model, const TOGLmatrix4f& ModelView, bool Transparent) override;
    void EndModels() override;
};

class TOGLrenderEngineEnhanced : public TOGLrenderEngineScene {
public:
    static const TOGLrenderEngineClass EngineClass;
    TOGLrenderEngineEnhanced();
    ~TOGLrenderEngineEnhanced() override;
    int32_t GetShaderGeneration() const override { return cOGLShaderGenerationGLSL; }
    const TOGLrenderEngineClass* GetEngineClass() const override { return &EngineClass; }
    // The GLSL vertex and fragment texts of the program.
    static const char* VertexShaderText();
    static const char* FragmentShaderText();
    // Whether the program compiled and linked.
    bool IsReady() const { return FProgram != 0; }

protected:
    void BeginModels() override;
    void DrawModel(const TOGLmodel& Model, const TOGLmatrix4f& ModelView, bool Transparent) override;
    void EndModels() override;

private:
    uint32_t FProgram = 0;
    int32_t FModelViewLoc = -1;
    int32_t FProjectionLoc = -1;
    int32_t FLitLoc = -1;
};

// Gradient backgrounds: a quad over the render target whose corners have
// the set colours, drawn without depth test; the depth buffer is cleared
// afterwards.
class TOGLrenderEngineGradientBase : public TOGLrenderEngine, public IOGLrenderEngineBGgradient {
public:
    void SetGradientColors(const TOGLgradientCorner& TopLeft, const TOGLgradientCorner& TopRight,
                           const TOGLgradientCorner& BottomRight, const TOGLgradientCorner& BottomLeft) override;
    const TOGLgradientCorner& GetCorner(int32_t Index) const { return FCorners[Index & 3]; }

protected:
    // Vertices (x, y in -1..1) and colours of the four corners in the
    // corner order.
    void CornerArrays(float XY[8], float RGBA[16]) const;

    TOGLgradientCorner FCorners[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

class TOGLrenderEngineBackgroundGradientFallback : public TOGLrenderEngineGradientBase {
public:
    static const TOGLrenderEngineClass EngineClass;
    int32_t GetShaderGeneration() const override { return cOGLShaderGenerationFixed; }
    const TOGLrenderEngineClass* GetEngineClass() const override { return &EngineClass; }
    void Render() override;
};

class TOGLrenderEngineBackgroundGradient : public TOGLrenderEngineGradientBase {
public:
    static const TOGLrenderEngineClass EngineClass;
    TOGLrenderEngineBackgroundGradient();
    ~TOGLrenderEngineBackgroundGradient() override;
    bool IsReady() const { return FProgram != 0; }
    int32_t GetShaderGeneration() const override { return cOGLShaderGenerationGLSL; }
    const TOGLrenderEngineClass* GetEngineClass() const override { return &EngineClass; }
    void Render() override;

private:
    uint32_t FProgram = 0;
};

// Compiles and links a program of the two texts with the attribute
// locations 0 position, 1 normal, 2 colour; 0 when it fails.
uint32_t CompileGLSLProgram(const char* VertexText, const char* FragmentText);
