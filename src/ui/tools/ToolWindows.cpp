/*
 * Each function passes one image tool window to ShowInFront; ChecksumInfoWindow() gives the open
 * checksum window, or builds a new one when none is open or it is closing.
 */
#include "ToolWindows.h"

#include "WindowHelpers.h"
#include "wind_ChecksumInfo.h"
#include "wind_ImageFormat.h"
#include "wind_ImageInfo.h"
#include "wind_Resize.h"

void ShowResizeImageWindow() { ShowInFront(ResizeImageWindow()); }
void ShowImageInfoWindow() { ShowInFront(ImageInfoWindow()); }
void ShowChecksumInfoWindow() { ShowInFront(ChecksumInfoWindow()); }
void ShowImageFormatWindow() { ShowInFront(ImageFormatWindow()); }
