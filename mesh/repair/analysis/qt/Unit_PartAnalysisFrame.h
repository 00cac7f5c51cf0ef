#pragma once
// The side frame of the part analysis module: one list whose rows are the
// row renderers of every analysis of the current analysis option, each row
// as high as its renderer asks. Choosing a row makes its analysis the one
// the view shows.
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <map>

#include "mesh/repair/analysis/Unit_PartAnalysis_GUIHandler.h"
#include "modules/system/Unit_QMS_ModuleFrames.h"

class TQuarVixModule_PartAnalysis;

// Rows paint through QPainter.
class TQPainterAnalysisCanvas : public IAnalysisCanvas {
public:
    explicit TQPainterAnalysisCanvas(QPainter& APainter);
    void FillRect(const TAnalysisRect& Rect) override;
    void TextOut(int32_t X, int32_t Y, const std::string& Text) override;
    int32_t TextWidth(const std::string& Text) override;
    void Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
    uint32_t GetFontColor() const override { return FFontColor; }
    void SetFontColor(uint32_t Color) override;
    void SetPenColor(uint32_t Color) override;
    int32_t GetFontSize() const override;
    void SetFontSize(int32_t Size) override;
    void SetBrushColor(const QColor& Color) { FBrush = Color; }

    static QColor ToQColor(uint32_t Color);
    static uint32_t FromQColor(const QColor& Color);

private:
    QPainter& FPainter;
    QColor FBrush = Qt::white;
    uint32_t FFontColor = 0;
    uint32_t FPenColor = 0;
};

// The colour readable on a background: the highlight gives the highlight
// text; else white on dark (red + green + blue <= 384) and black on light.
uint32_t ContrastColor(uint32_t Color, uint32_t Highlight, uint32_t HighlightText);

class TPartAnalysisFrame : public QWidget, public IModuleFrameInterface {
    Q_OBJECT
public:
    TPartAnalysisFrame(QWidget* Owner, TQuarVixModule_PartAnalysis* AModule);
    ~TPartAnalysisFrame() override;

    void UpdateLanguage() override;
    void FrameShown() override {}
    void FrameHidden() override {}

    void RefillList();
    void SelectRow(int32_t Index);
    void SelectCurrentResult();

    int32_t GetRowCount() const { return static_cast<int32_t>(RowMap.size()); }
    TPartAnalysis_GUIHandlerResult* GetRow(int32_t Index) const;
    int32_t GetSelectedRow() const;
    QListView* GetList() const { return List; }

    void ListBox_PartAnalysisDrawItem(QPainter& Painter, const QRect& Rect, int32_t Row, bool Selected);
    void ListBox_PartAnalysisClick();
    void ListBox_PartAnalysisDblClick();
    void ListBox_PartAnalysisMouseDown(int32_t Button, uint32_t Shift, int32_t X, int32_t Y);
    void ListBox_PartAnalysisMouseUp(int32_t Button, uint32_t Shift, int32_t X, int32_t Y);
    void ListBox_PartAnalysisMouseMove(uint32_t Shift, int32_t X, int32_t Y);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    int32_t SelectedRowTop() const;
    int32_t SelectedAnalysisID() const;

    TQuarVixModule_PartAnalysis* Module;
    std::map<int32_t, TPartAnalysis_GUIHandlerResult*> RowMap; // not owned
    QListView* List;
    QStandardItemModel* Model;
};
