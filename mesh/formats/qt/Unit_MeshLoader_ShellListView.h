#pragma once
// The file list of the mesh loader: one folder as a two-column report
// ("Name", "Size"), sub-folders first, then the files that match one of
// the masks, each row with an image index (0 folder, 1 file of a known
// extension, -1 any other file). The folder is read in one pass that never
// enters the event loop, so a request arriving meanwhile (a click, a typed
// folder) runs afterwards on its own and the rows of two folders never mix.
// The path box beside it is a plain edit field.

#include <QLineEdit>
#include <QTreeWidget>

#include <cstdint>
#include <string>
#include <vector>

class QResizeEvent;

class TMeshLoaderShellListView : public QTreeWidget {
public:
    explicit TMeshLoaderShellListView(QWidget* Owner = nullptr);
    ~TMeshLoaderShellListView() override;

    // The folder shown; empty shows nothing.
    const std::string& GetDirectory() const { return FDirectory; }
    // Masks a file must match one of ("*", "*.stl"; letter case ignored);
    // empty lists every visible file.
    std::vector<std::string> Masks;
    // Extensions with the dot (".stl") of the formats the module opens.
    std::vector<std::string> KnownExtensions;

    // Shows Path when it differs from the folder shown (exact comparison);
    // an equal path does nothing.
    void SetDirectory(const std::string& Path);
    // Reads the folder again, also when it has not changed.
    void RefreshList();
    // The folder with a trailing separator and the row's caption.
    std::string GetItemPath(const QTreeWidgetItem* Item) const;
    // The row's image index (-1 for no row).
    static int32_t GetImageIndex(const QTreeWidgetItem* Item);
    // The pictures of the image indexes (index 0 and 1); rows of an index
    // outside the list show none.
    void SetImages(const std::vector<QIcon>& Images);
    // Column 0 gets 70 %, column 1 30 % of the client width.
    void ResizeColumns();

protected:
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Populate();

    std::string FDirectory;
    std::vector<QIcon> FImages;
};

// The folder path box; no behaviour of its own.
class TShellComboBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
};

// The size text of a row: "<n> bytes" below 1024 (negative included), then
// whole "kB" below 1048576, else whole "MB".
std::string MeshLoaderSizeText(int64_t Size);
// Wildcard match ("*" any run, "?" one character), ASCII letter case ignored.
bool MeshLoaderMaskMatches(const std::string& Mask, const std::string& Name);

// The text of an edit control, and setting it.
std::string GetControlText(const QLineEdit* Control);
void SetControlText(QLineEdit* Control, const std::string& Text);
