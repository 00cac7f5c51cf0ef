#pragma once
// The platform overview: for one mesh tree, every part (or only the marked
// ones) with its size, volume, area and counts, and the totals of the
// listed parts: their common box, summed area and volume and how much of
// the box they fill. The form only reads the tree.
//
// The texts are computed as data first (ComputeModelInfo), so they can be
// checked without the widgets; Fill puts them into the controls.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TListView;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;

// One row of the list: the ten column texts and the part.
struct TModelInfoRow {
    std::string Columns[10];
    TQGM_MeshTreeMesh* Part = nullptr;
};

struct TModelInfoData {
    // Minimum x, y, z; maximum x, y, z; size x, y, z.
    std::string Box[9];
    std::string Volume;
    std::string Area;
    std::string FillingDegree;
    std::vector<TModelInfoRow> Rows;
};

// The texts of the overview of Tree, in the current length unit.
TModelInfoData ComputeModelInfo(TQGM_MeshTree& Tree, bool OnlySelected);

class TModelInfoForm : public QDialog {
public:
    TModelInfoForm(QWidget* Owner, TQGM_MeshTree* Tree);

    void Fill(bool OnlySelected);
    void ApplyLanguage();

    void CheckBox_OnlySelectedClick();
    void Button_CloseClick();
    // The export the form could offer is not part of this program.
    void Button_ExportClick() {}

    TListView* ListView;
    QGroupBox* GroupBox_Total;
    QLabel* Label_X;
    QLabel* Label_Y;
    QLabel* Label_Z;
    QLabel* Label_Min;
    QLabel* Label_Max;
    QLabel* Label_Size;
    // Minimum x, y, z; maximum x, y, z; size x, y, z.
    QLineEdit* Edit_Box[9];
    QLabel* Label_Volume;
    QLineEdit* Edit_Volume;
    QLabel* Label_Area;
    QLineEdit* Edit_Area;
    QLabel* Label_FillingDegree;
    QLineEdit* Edit_FillingDegree;
    QCheckBox* CheckBox_OnlySelected;
    QPushButton* Button_Close;
    QGroupBox* GroupBox_Export;
    QPushButton* Button_Export;
    QComboBox* ComboBox_MoveTable;
    QCheckBox* CheckBox_ExportOnlyFileNames;

protected:
    // Losing the focus closes the form.
    void changeEvent(QEvent* Event) override;

private:
    TQGM_MeshTree* FMeshTree; // not owned
    int32_t FBaseRow = 1;
    int32_t FBaseColumn = 1;
    bool FWasActive = false;
};
