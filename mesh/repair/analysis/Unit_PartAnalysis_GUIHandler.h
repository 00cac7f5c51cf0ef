#pragma once
// How an analysis is shown: a display handler per analysis holds its row
// renderers (blocks of labelled figures for the side frame's list), its own
// model tree of the analysed meshes with the build platform, and the render
// engine it acquired. Rows draw onto an abstract canvas, so their layout and
// texts are testable without a window; the side frame paints the canvas
// with QPainter.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "render/Unit_OGLmodel.h"
#include "render/Unit_OGLrenderEngine.h"

class TMeshAnalysis;
class TOGLscreen;
class TOGLstate;
class TOGLmodelRBTree;
class TPartAnalysis_GUIHandler;

// Model key of the platform in a handler's model tree.
inline constexpr uint32_t cPartAnalysisPlatformKey = static_cast<uint32_t>(-2);

struct TAnalysisRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What a row draws with. Colours are 0x00BBGGRR.
class IAnalysisCanvas {
public:
    virtual ~IAnalysisCanvas() = default;
    virtual void FillRect(const TAnalysisRect& Rect) = 0;
    // Text with its top-left corner at (X, Y).
    virtual void TextOut(int32_t X, int32_t Y, const std::string& Text) = 0;
    virtual int32_t TextWidth(const std::string& Text) = 0;
    virtual void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) = 0;
    virtual uint32_t GetFontColor() const = 0;
    virtual void SetFontColor(uint32_t Color) = 0;
    virtual void SetPenColor(uint32_t Color) = 0;
    virtual int32_t GetFontSize() const = 0;
    virtual void SetFontSize(int32_t Size) = 0;
};

class TPartAnalysis_GUIHandlerResult : public TObject {
public:
    explicit TPartAnalysis_GUIHandlerResult(TPartAnalysis_GUIHandler* AOwner) : Owner(AOwner) {}
    virtual int32_t GetHeight() const = 0;
    virtual void Draw(IAnalysisCanvas& Canvas, const TAnalysisRect& Rect, int32_t Width) = 0;
    virtual void Click() {}
    virtual void DblClick() {}
    virtual void MouseDown(int32_t /*Button*/, uint32_t /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {}
    virtual void MouseUp(int32_t /*Button*/, uint32_t /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {}
    virtual void MouseMove(uint32_t /*Shift*/, int32_t /*X*/, int32_t /*Y*/) {}

    TPartAnalysis_GUIHandler* GetOwner() const { return Owner; }
    int32_t RowIndex = -1;

protected:
    float Result(const std::string& Key) const;

private:
    TPartAnalysis_GUIHandler* Owner;
};

// Lets a handler take picks in the analysis view (no kind here has one).
class IPartAnalysis_GUIHandlerPickPart {
public:
    virtual ~IPartAnalysis_GUIHandlerPickPart() = default;
    virtual void PickPart(int32_t X, int32_t Y) = 0;
};

// A settings dialog shown before an analysis is made (no kind here has one).
class IGUIHandlerAnalysisCreatingDialog {
public:
    virtual ~IGUIHandlerAnalysisCreatingDialog() = default;
    virtual void ApplyToAnalysis(TMeshAnalysis* Analysis) = 0;
};

// The build platform: box outline, floor grid, floor plate.
class TOGLplatformModel : public TOGLmodel {
public:
    TOGLplatformModel(float ASizeX, float ASizeY, float ASizeZ, float AGridX, float AGridY,
                      int32_t AShaderGeneration);
    static std::unique_ptr<TOGLplatformModel> CreateCopy(const TOGLplatformModel& Source);

    // Only with both drawables and a new mode: 0 hides, 1 and 2 draw the
    // plate transparent and the lines opaque; other modes only stored.
    void SetDisplayMode(uint8_t AMode) override;
    bool CanRender() const override { return TOGLmodel::CanRender() && GL.glPolygonOffset != nullptr; }
    // Rebuilds when the size moves by more than 0.001.
    void SetSize(const TVector3f& Size);
    void SetPosition(const TVector3f& Position);

    float SizeX, SizeY, SizeZ, GridX, GridY;

private:
    void Build();
    uint8_t FMode = 0xFF;
};

// The handler of one analysis.
class TPartAnalysis_GUIHandler : public TObject {
public:
    TPartAnalysis_GUIHandler(TMeshAnalysis* AAnalysis, TOGLscreen* AScreen, TOGLstate* AViewState);
    ~TPartAnalysis_GUIHandler() override;

    // Engine, view and models, and the background gradient; nothing without
    // an engine.
    virtual void PrepareRender();
    virtual void Render() = 0;

    int32_t ResultCount() const { return static_cast<int32_t>(Results.size()); }
    TPartAnalysis_GUIHandlerResult* GetResult(int32_t Index) const;
    void AddResult(std::unique_ptr<TPartAnalysis_GUIHandlerResult> Result);
    // Once after construction; a copy of Source, else a platform of the
    // settings' size with a 50 x 50 grid; hidden.
    void AddPlatformModel(const TOGLplatformModel* Source);
    void ShowPlatform(const TVector3f& Size, const TVector3f& Position);
    void HidePlatform();

    TMeshAnalysis* GetAnalysis() const { return Analysis; }
    TOGLstate* GetViewState() const { return ViewState; }
    TOGLmodelRBTree* GetModelTree() const { return ModelTree.get(); }
    TOGLrenderEngine* GetEngine() const { return Engine; }
    TOGLplatformModel* GetPlatform() const;

protected:
    // Acquires the enhanced engine (the fallback when the setting is off or
    // it fails), each with its gradient background; "No valid render engine
    // found." without any.
    void ChooseEngine();
    // Drops the engine: detaches the tree and releases the kind once.
    void ReleaseEngine();

    std::vector<std::unique_ptr<TPartAnalysis_GUIHandlerResult>> Results;
    TMeshAnalysis* Analysis;
    TOGLscreen* Screen;
    TOGLstate* ViewState;
    std::unique_ptr<TOGLmodelRBTree> ModelTree;
    TOGLrenderEngine* Engine = nullptr;
    const TOGLrenderEngineClass* EngineClass = nullptr;
};

class TPartAnalysis_GUIHandler_Default : public TPartAnalysis_GUIHandler {
public:
    TPartAnalysis_GUIHandler_Default(TMeshAnalysis* AAnalysis, TOGLscreen* AScreen, TOGLstate* AViewState);
    ~TPartAnalysis_GUIHandler_Default() override;
    // Raises "Render panic: Invalid render engine." when the engine fails;
    // the engine is dropped then and later calls draw nothing.
    void Render() override;
};

// The class of a handler: the analysis type it shows, an optional creation
// dialog and how to make one.
struct TPartAnalysis_GUIHandlerClass {
    int32_t AnalysisTypeID = 0;
    std::function<std::unique_ptr<TPartAnalysis_GUIHandler>(TMeshAnalysis*, TOGLscreen*, TOGLstate*)> Create;
    // Answers true when it showed a dialog the user did not confirm; an
    // empty function means no dialog. Dialog receives the confirmed one.
    std::function<bool(IGUIHandlerAnalysisCreatingDialog*& Dialog)> RunCreationDialog;

    static const TPartAnalysis_GUIHandlerClass& Default();
};

class TPartAnalysis_GUIHandlerRegistrator : public TObject {
public:
    // "analyzer gui class already registered!" for a second class of a type.
    void RegisterGUIHandlerClass(const TPartAnalysis_GUIHandlerClass& AClass);
    const TPartAnalysis_GUIHandlerClass* FindByTypeID(int32_t TypeID) const;

private:
    std::vector<std::unique_ptr<TPartAnalysis_GUIHandlerClass>> Classes;
};

TPartAnalysis_GUIHandlerRegistrator& PartAnalysisGUIHandlerRegistrator();

// Rows of the default analysis.
class TPartAnalysis_GUIHandlerResult_Default_EntityCounts : public TPartAnalysis_GUIHandlerResult {
public:
    using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
    int32_t GetHeight() const override { return 48; }
    void Draw(IAnalysisCanvas& Canvas, const TAnalysisRect& Rect, int32_t Width) override;
};
class TPartAnalysis_GUIHandlerResult_Default_Outbox : public TPartAnalysis_GUIHandlerResult {
public:
    using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
    int32_t GetHeight() const override { return 93; }
    void Draw(IAnalysisCanvas& Canvas, const TAnalysisRect& Rect, int32_t Width) override;
};
class TPartAnalysis_GUIHandlerResult_Default_VolumeAndArea : public TPartAnalysis_GUIHandlerResult {
public:
    using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
    int32_t GetHeight() const override { return 28; }
    void Draw(IAnalysisCanvas& Canvas, const TAnalysisRect& Rect, int32_t Width) override;
};
class TPartAnalysis_GUIHandlerResult_Default_ErrorCount : public TPartAnalysis_GUIHandlerResult {
public:
    using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
    int32_t GetHeight() const override { return 68; }
    void Draw(IAnalysisCanvas& Canvas, const TAnalysisRect& Rect, int32_t Width) override;
};
class TPartAnalysis_GUIHandlerResult_Default_Checks : public TPartAnalysis_GUIHandlerResult {
public:
    using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
    int32_t GetHeight() const override { return 48; }
    void Draw(IAnalysisCanvas& Canvas, const TAnalysisRect& Rect, int32_t Width) override;
};
class TPartAnalysis_GUIHandlerResult_Default_Stats : public TPartAnalysis_GUIHandlerResult {
public:
    using TPartAnalysis_GUIHandlerResult::TPartAnalysis_GUIHandlerResult;
    int32_t GetHeight() const override { return 113; }
    void Draw(IAnalysisCanvas& Canvas, const TAnalysisRect& Rect, int32_t Width) override;
};

// "%.4f %s" of a volume or area: below the large divisor in the small unit,
// else in the large one.
std::string FormatAnalysisVolume(float Volume);
std::string FormatAnalysisArea(float Area);
// The darker gradient colour: each byte times 1 - p/100, p clamped to 0..100.
uint32_t DarkenColor(uint32_t Color, int32_t Percent);
