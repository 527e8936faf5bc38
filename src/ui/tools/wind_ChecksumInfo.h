#pragma once
// The checksum window: lists dropped disk images with the checksum each one carries, and
// verifies them on a worker thread, writing each verdict into the image's row.

#include "ToolWindowBase.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <atomic>
#include <memory>

class BatchView;
class QAction;
class StdToolbar;
class ThreadClass;
class uxStaticText;
class vqStripeListBox;
class wind_ProgSheet;

class wind_ChecksumInfo : public ToolWindowBase
{
    Q_OBJECT
public:
    static constexpr int Width = 800;
    static constexpr int Height = 450;

    wind_ChecksumInfo();
    ~wind_ChecksumInfo() override;

    // Each dropped image file becomes a row: name and icon, checksum, result, path (hidden).
    void Event_DropObject(const QList<FolderItem> &dropped) override;

    // One verify of the image at `path` on a shell of its own: its output is appended to
    // `output`; `view` gets the command bar. Returns the exit status, -9998 when the cancel
    // flag was met, -9999 for a runtime error. Any thread.
    static int VerifyDMG(const QString &path, QByteArray &output, BatchView *view);

    // Whether a verify runs.
    bool isVerifying() const;

    // The progress sheet of the most recent verify (null once it has closed).
    QPointer<wind_ProgSheet> ProgWind;

    vqStripeListBox *list_ImageList = nullptr;
    StdToolbar *tbar_ChecksumInfo = nullptr;
    ThreadClass *thrd_VerifyDMG = nullptr;
    uxStaticText *sttx_Info = nullptr;

    // The toolbar's action, by the tool item's name ("ClearAll", "VerifyChecksum").
    void tbar_ChecksumInfo_Action(QAction *item);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // A row as the verify saw it when it started; rows are known by their key, so a
    // verdict finds its row even after rows were added or removed meanwhile.
    struct VerifyRow
    {
        quint64 key;
        QString checksum;
        QString path;
    };

    void Layout();
    void CreateControls();
    void Event_Open();
    void SetLocalizedText();
    void tbar_ChecksumInfo_Open();
    void thrd_VerifyDMG_Run();

    int addRow(const FolderItem &file);
    void removeRow(int row);
    void removeAllRows();
    int rowOfKey(quint64 key) const;
    bool rowAlive(quint64 key) const;
    void writeResult(quint64 key, const QString &result);

    // Set on the GUI thread before the verify starts; read by the verify thread.
    QList<VerifyRow> m_verifyRows;
    std::shared_ptr<BatchView> m_view;
    QPointer<wind_ProgSheet> m_sheet;
    QPointer<wind_ChecksumInfo> m_self;

    mutable QMutex m_rowsLock;
    QSet<quint64> m_liveRows;
    quint64 m_nextKey = 1;
    bool m_closed = false;
};

// The open checksum window, or a new one (built, not yet shown).
wind_ChecksumInfo *ChecksumInfoWindow();
bool ChecksumInfoWindowExists();
