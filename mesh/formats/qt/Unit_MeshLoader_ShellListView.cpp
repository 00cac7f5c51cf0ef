/*
 * Reads one folder from disk and shows it as sorted rows with size and picture. SetDirectory and
 * RefreshList both clear the list and call Populate, which scans, filters, sorts and then adds the
 * rows in one go. Masks and KnownExtensions are read only there, so a change to them shows after
 * the next RefreshList or change of folder. The image index is kept in each row, which lets
 * SetImages replace the pictures without a new scan.
 */
#include "mesh/formats/qt/Unit_MeshLoader_ShellListView.h"

#include <QCollator>
#include <QHeaderView>
#include <QResizeEvent>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace {

// The item data role that holds a row's image index; it lies above Qt::UserRole to stay clear of
// Qt's own roles.
constexpr int cImageRole = Qt::UserRole + 1;

// "/a" becomes "/a/", while "/" stays as it is, so the root folder does not get a doubled
// separator. An empty folder gives "/".
std::string WithSeparator(const std::string& Folder)
{
    if (!Folder.empty() && Folder.back() == '/')
        return Folder;
    return Folder + "/";
}

std::string Trimmed(const std::string& S)
{
    const size_t B = S.find_first_not_of(" \t\r\n");
    if (B == std::string::npos)
        return "";
    const size_t E = S.find_last_not_of(" \t\r\n");
    return S.substr(B, E - B + 1);
}

// Changes the letters a to z alone and does not depend on the locale; the bytes of a UTF-8
// sequence pass through unchanged.
char UpperASCII(char C)
{
    return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C;
}

std::string UpperASCII(const std::string& S)
{
    std::string R = S;
    for (char& C : R)
        C = UpperASCII(C);
    return R;
}

// 64-bit size, following symbolic links; -1 when it cannot be read.
int64_t FileSize(const std::string& Path)
{
    struct stat St {};
    if (::stat(Path.c_str(), &St) != 0)
        return -1;
    return static_cast<int64_t>(St.st_size);
}

// The sort key is computed once per entry, so that sorting does not have to collate the same names
// again for each comparison.
struct TScanEntry {
    std::string Name;
    bool Folder = false;
    QCollatorSortKey Key;
};

} // namespace

// Integer division rounds down: 1536 gives "1 kB" and 1048575 gives "1023 kB". The -1 of an
// unreadable size falls through to "-1 bytes".
std::string MeshLoaderSizeText(int64_t Size)
{
    const char* Unit = " bytes";
    int64_t V = Size;
    if (Size >= 1048576) {
        V = Size / 1048576;
        Unit = " MB";
    } else if (Size >= 1024) {
        V = Size / 1024;
        Unit = " kB";
    }
    // An int64_t needs at most 20 characters, sign included, so the conversion cannot run out of
    // room.
    char Buf[32];
    auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    return std::string(Buf, R.ptr) + Unit;
}

bool MeshLoaderMaskMatches(const std::string& Mask, const std::string& Name)
{
    // Iterative matching with one back-track point per star: linear in
    // practice and never recursive on long names.
    size_t M = 0, N = 0, StarM = std::string::npos, StarN = 0;
    while (N < Name.size()) {
        if (M < Mask.size() && (Mask[M] == '?' || UpperASCII(Mask[M]) == UpperASCII(Name[N]))) {
            ++M;
            ++N;
        } else if (M < Mask.size() && Mask[M] == '*') {
            // The star first stands for an empty run; its place and the current place in the name
            // are kept for a retry.
            StarM = M++;
            StarN = N;
        } else if (StarM != std::string::npos) {
            // On a mismatch the latest star takes in one more character and matching resumes after
            // it. With "*.stl" and "a.b.stl" the first dot matches, "b" fails against "s", and the
            // retries move on to the second dot, where the rest fits.
            M = StarM + 1;
            N = ++StarN;
        } else
            return false;
    }
    // Stars left at the end match nothing, so "a*" also takes "a"; any other remainder means the
    // name was too short.
    while (M < Mask.size() && Mask[M] == '*')
        ++M;
    return M == Mask.size();
}

std::string GetControlText(const QLineEdit* Control)
{
    return Control ? Control->text().toStdString() : std::string();
}

void SetControlText(QLineEdit* Control, const std::string& Text)
{
    if (Control)
        Control->setText(QString::fromStdString(Text));
}

TMeshLoaderShellListView::TMeshLoaderShellListView(QWidget* Owner) : QTreeWidget(Owner)
{
    setColumnCount(2);
    setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    // Populate delivers the rows in order, and sorting by the widget would mix folders with files.
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(false);
    ResizeColumns();
}

TMeshLoaderShellListView::~TMeshLoaderShellListView() = default;

void TMeshLoaderShellListView::SetDirectory(const std::string& Path)
{
    if (Path == FDirectory)
        return;
    // The path is kept even if it cannot be read, so a second try with the same path needs
    // RefreshList. Clearing deletes the rows, and item pointers held elsewhere become invalid.
    FDirectory = Path;
    clear();
    Populate();
}

void TMeshLoaderShellListView::RefreshList()
{
    clear();
    Populate();
    viewport()->update();
}

std::string TMeshLoaderShellListView::GetItemPath(const QTreeWidgetItem* Item) const
{
    return WithSeparator(FDirectory) + (Item ? Item->text(0).toStdString() : std::string());
}

int32_t TMeshLoaderShellListView::GetImageIndex(const QTreeWidgetItem* Item)
{
    return Item ? Item->data(0, cImageRole).toInt() : -1;
}

void TMeshLoaderShellListView::SetImages(const std::vector<QIcon>& Images)
{
    FImages = Images;
    // Rows already shown get their new pictures here, and later ones take them from FImages in
    // Populate, so images may be set before or after the folder.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* It = topLevelItem(i);
        const int32_t Index = GetImageIndex(It);
        It->setIcon(0, Index >= 0 && Index < static_cast<int32_t>(FImages.size()) ? FImages[Index] : QIcon());
    }
}

void TMeshLoaderShellListView::ResizeColumns()
{
    if (columnCount() < 2)
        return;
    const int W = viewport()->width();
    // Both widths round down, so together they never exceed the viewport: a width of 333 gives 233
    // and 99.
    setColumnWidth(0, W * 70 / 100);
    setColumnWidth(1, W * 30 / 100);
}

void TMeshLoaderShellListView::resizeEvent(QResizeEvent* Event)
{
    QTreeWidget::resizeEvent(Event);
    ResizeColumns();
}

void TMeshLoaderShellListView::Populate()
{
    // A path of nothing but white space counts as empty. The trimmed text serves this test alone;
    // the scan uses the path as given.
    if (Trimmed(FDirectory).empty())
        return;
    const std::string Prefix = WithSeparator(FDirectory);

    // The scan: hidden entries (a leading ".") never, folders always, files
    // when a mask takes them. A folder that cannot be read ends the scan
    // with what was read (usually nothing); no message.
    QCollator Collator;
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits are compared as characters, so "file10" comes before "file2".
    Collator.setNumericMode(false);
    std::vector<TScanEntry> Entries;
    std::error_code EC;
    std::filesystem::directory_iterator It(FDirectory, EC), End;
    for (; !EC && It != End; It.increment(EC)) {
        std::string Name = It->path().filename().string();
        if (Name.empty() || Name[0] == '.')
            continue;
        // A separate error code keeps a failed type check, as with an entry that has just
        // vanished, from ending the scan; such an entry is then treated as a file.
        std::error_code TypeEC;
        const bool Folder = It->is_directory(TypeEC);
        if (!Folder && !Masks.empty()) {
            bool Taken = false;
            for (const std::string& M : Masks)
                if (MeshLoaderMaskMatches(M, Name)) {
                    Taken = true;
                    break;
                }
            if (!Taken)
                continue;
        }
        // QCollatorSortKey has no default constructor, so the entry starts with the key of an
        // empty string. The real key is made afterwards, because Name has been moved into the
        // entry by then.
        TScanEntry E{std::move(Name), Folder, Collator.sortKey(QString())};
        E.Key = Collator.sortKey(QString::fromStdString(E.Name));
        Entries.push_back(std::move(E));
    }

    std::sort(Entries.begin(), Entries.end(), [](const TScanEntry& A, const TScanEntry& B) {
        if (A.Folder != B.Folder)
            return A.Folder;
        // Names that differ only in letter case can have equal keys; the plain comparison then
        // fixes their order, with "A.stl" before "a.stl".
        const int C = A.Key.compare(B.Key);
        return C != 0 ? C < 0 : A.Name < B.Name;
    });

    std::vector<std::string> Known;
    Known.reserve(KnownExtensions.size());
    for (const std::string& K : KnownExtensions)
        Known.push_back(UpperASCII(K));

    QList<QTreeWidgetItem*> Rows;
    Rows.reserve(static_cast<qsizetype>(Entries.size()));
    for (const TScanEntry& E : Entries) {
        const std::string Path = Prefix + E.Name;
        int32_t Image = -1;
        if (E.Folder)
            Image = 0;
        else {
            // The extension includes its dot, as the entries of KnownExtensions do: "part.stl"
            // gives ".STL", and a name without a dot gives an empty text and keeps -1.
            const std::string Ext = UpperASCII(std::filesystem::path(E.Name).extension().string());
            if (!Ext.empty() && std::find(Known.begin(), Known.end(), Ext) != Known.end())
                Image = 1;
        }
        auto* Row = new QTreeWidgetItem(
            QStringList{QString::fromStdString(E.Name), QString::fromStdString(MeshLoaderSizeText(FileSize(Path)))});
        Row->setData(0, cImageRole, Image);
        if (Image >= 0 && Image < static_cast<int32_t>(FImages.size()))
            Row->setIcon(0, FImages[Image]);
        Rows.push_back(Row);
    }
    // All rows in one batch, with painting suspended meanwhile.
    const bool Updates = updatesEnabled();
    setUpdatesEnabled(false);
    addTopLevelItems(Rows);
    // The earlier state is restored rather than true, so a caller that had suspended painting
    // itself keeps it suspended.
    setUpdatesEnabled(Updates);
}
