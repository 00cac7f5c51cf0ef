#pragma once
// The check dialog of a single-part export: shows how many triangles may
// turn into holes and how many edges may get split when another program
// merges the written corners, offers a repair by degenerate-face removal at
// a tolerance the user sets, and hands the (repaired) mesh back to the
// export.

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QFrame;
class TPNGWrapper;
class TQGM_Mesh_Advanced;

// The picture as a widget image; a null image for a missing or empty one.
QImage PNGWrapperToQImage(const TPNGWrapper* Picture);

// Draws one picture centred; nothing for a missing or empty one.
class TExportIssuesPaintBox : public QWidget {
public:
    explicit TExportIssuesPaintBox(QWidget* Parent = nullptr);
    void SetImage(const QImage& Image);
    const QImage& GetImage() const { return FImage; }
    // Top-left corner of the picture: (box - picture) / 2, rounded to zero.
    QPoint ImageOrigin() const;

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    QImage FImage;
};

class TSingleMeshExportCheckForm : public QDialog {
public:
    // Mesh is owned from now on. FormatName is the format's upper-case
    // extension shown in the caption.
    TSingleMeshExportCheckForm(QWidget* Owner, std::unique_ptr<TQGM_Mesh_Advanced> AMesh,
                               const std::string& AFormatName);
    ~TSingleMeshExportCheckForm() override;

    void SetDegeneratedFaceCount(int32_t N);
    void SetNonManifoldEdgeCount(int32_t N);
    int32_t GetDegeneratedFaceCount() const { return DegeneratedFaceCount; }
    int32_t GetNonManifoldEdgeCount() const { return NonManifoldEdgeCount; }

    // The mesh; the form holds none afterwards.
    std::unique_ptr<TQGM_Mesh_Advanced> DetachMesh();
    TQGM_Mesh_Advanced* GetMesh() const { return Mesh.get(); }
    const std::string& GetFormatName() const { return FormatName; }

    // The Repair button: Repair, with its error shown to the user.
    void RepairClick();
    // The removal works on a copy: only its finished result replaces the
    // mesh, so a failure or Cancel in the progress dialog keeps the original
    // with its counts. The dialog's bar rises over the steps of the run and
    // Cancel is looked at before each. The removal's exception passes on.
    void Repair();

    QLabel* Label_Tolerance;
    QLineEdit* Edit_Tolerance;
    QLabel* Label_Units;
    QPushButton* Button_Repair;
    QPushButton* Button_Export;
    QPushButton* Button_Cancel;
    QLabel* Label_DegeneratedFaces;
    QLineEdit* Edit_DegeneratedFaces;
    QLabel* Label_NonManifoldEdges;
    QLineEdit* Edit_NonManifoldEdges;
    QFrame* Panel_ExportIssuesFound;
    QLabel* Label_ExportIssueFeedback;
    QFrame* Panel_Icon;
    TExportIssuesPaintBox* PaintBox_ExportIssues;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void UpdateFeedback();

    int32_t DegeneratedFaceCount = 0;
    int32_t NonManifoldEdgeCount = 0;
    std::unique_ptr<TQGM_Mesh_Advanced> Mesh;
    std::unique_ptr<TPNGWrapper> IconYes;
    std::unique_ptr<TPNGWrapper> IconNo;
    std::string FormatName;
};
