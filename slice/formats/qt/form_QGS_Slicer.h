#pragma once
// The dialog "Slice part": layer size, start and stop height for slicing
// the parts of a slice object, proposed from the parts' common box and the
// remembered layer thickness, shown in the display length unit. Start
// writes the three values in mm back into the slice object.
//
// Start is enabled only while the three edits read as numbers and the
// layer size is above 0.001 mm: a layer size of zero or below would make
// the slicer's layer count unbounded. A stop below the start is allowed
// (nothing is sliced then).

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TSliceObject;

class TQGSSliceForm : public QDialog {
public:
    TQGSSliceForm(QWidget* Owner, TSliceObject* ASliceObject);

    void FormCreate();
    void Button_StartClick();
    void Button_CancelClick();
    // Checks the three edits and enables Start accordingly.
    void UpdateStartEnabled();
    // Whether a typed character passes (control characters, ',', '-', '.',
    // digits).
    static bool KeyAllowed(QChar C);

    QLabel* Label_LayerSize;
    QLineEdit* Edit_Layersize;
    QLabel* Label_LayerSize_Units;
    QLabel* Label_Start;
    QLineEdit* Edit_Start;
    QLabel* Label_Start_Units;
    QLabel* Label_Stop;
    QLineEdit* Edit_Stop;
    QLabel* Label_Stop_Units;
    QPushButton* Button_Start;
    QPushButton* Button_Cancel;

    TSliceObject* SliceObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};
