#include "ToolWindows.h"

#include "wind_ChecksumInfo.h"
#include "wind_ImageFormat.h"
#include "wind_ImageInfo.h"
#include "wind_Resize.h"

namespace {
void bringForward(QWidget *w)
{
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

void ShowResizeImageWindow() { bringForward(ResizeImageWindow()); }
void ShowImageInfoWindow() { bringForward(ImageInfoWindow()); }
void ShowChecksumInfoWindow() { bringForward(ChecksumInfoWindow()); }
void ShowImageFormatWindow() { bringForward(ImageFormatWindow()); }
