#pragma once
// The dialog in which the user edits the colours, the transparency, the
// depth-test flag, the value flag and the note lines of one marking, or
// sets them up for a new note. It never changes the marking itself: Save
// stores the chosen values in the result fields, and the caller copies them
// over (StoreInto does it the way both callers want).

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QColorDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QWidget;
class TMeshMarking;

// A box filled with one colour and outlined with another (0x00BBGGRR).
class TMarkingColorShape : public QWidget {
public:
    explicit TMarkingColorShape(QWidget* Parent);
    void SetFill(uint32_t Color);
    void SetOutline(uint32_t Color);
    uint32_t GetFill() const { return Fill; }
    uint32_t GetOutline() const { return Outline; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    uint32_t Fill = 0xFFFFFF;
    uint32_t Outline = 0;
};

class TMarkingEditForm : public QDialog {
public:
    // Filled from the marking, the Appearance page first.
    static std::unique_ptr<TMarkingEditForm> CreateForMarking(TMeshMarking& AMarking, QWidget* Owner = nullptr);
    // The defaults of a new note, the Note page first.
    static std::unique_ptr<TMarkingEditForm> CreateForAnnotation(QWidget* Owner = nullptr);

    void Button_FontColorClick();
    void Button_BorderColorClick();
    void Button_BackgroundColorClick();
    void Button_ChangeArrowColorClick();
    void TrackBar_TransparencyChange();
    void Button_SaveClick();

    // The memo's lines.
    std::vector<std::string> AnnotationLines() const;
    // The result fields and the note lines into the marking.
    void StoreInto(TMeshMarking& Target) const;
    // The text colour of the preview label.
    uint32_t PreviewTextColor() const { return PreviewText; }

    QWidget* Panel_Description;
    QLabel* Label_Type;
    QLineEdit* Edit_Type;
    QLabel* Label_Value;
    QLineEdit* Edit_Value;
    QTabWidget* PageControl;
    QWidget* TabSheet_Annotation;
    QPlainTextEdit* Memo_Annotation;
    QWidget* TabSheet_Appearance;
    TMarkingColorShape* Shape_Preview;
    QLabel* Label_Preview;
    QPushButton* Button_FontColor;
    QPushButton* Button_BorderColor;
    QPushButton* Button_BackgroundColor;
    QLabel* Label_ArrowColor;
    TMarkingColorShape* Shape_Arrow;
    QPushButton* Button_ChangeArrowColor;
    QLabel* Label_Transparency;
    QSlider* TrackBar_Transparency;
    QLabel* Label_Transparency_Value;
    QCheckBox* CheckBox_ShowHiddenArrow;
    QCheckBox* CheckBox_ShowValue;
    QPushButton* Button_Save;
    QPushButton* Button_Cancel;
    // Shared by the four colour buttons.
    QColorDialog* ColorDialog;

    int32_t TextColor = 0;
    int32_t BorderColor = 0;
    int32_t BackgroundColor = 0xFFFFFF;
    int32_t LineColor = 0xFF9000;
    int32_t Transparency = 5;
    bool UseZBuffer = true;
    TMeshMarking* Marking = nullptr; // not owned; nullptr when creating
    bool ShowMeasure = true;

private:
    explicit TMarkingEditForm(QWidget* Owner);
    // The controls show the result fields.
    void ShowFields();
    void SetPreviewText(uint32_t Color);
    // The colour chooser preset with Color; true and the choice when
    // confirmed.
    bool PickColor(uint32_t& Color);

    uint32_t PreviewText = 0;
};

// Makes this dialog the editor in which the measuring sets up a note that
// was placed without text: OK places the note with the chosen text and
// looks, Cancel places none.
void InstallAnnotationEditor();
