#pragma once
// The one-image steps that the jobs and the tool windows share: resizing an image and
// verifying its checksum, each one tool run on a shell of its own, and the tool's queries
// about one image. No widgets: progress goes to a BatchView. Any thread.

#include "Command.h"
#include "FolderItem.h"

#include <QByteArray>
#include <QString>

class BatchView;

namespace ImageSteps {

// Results of the two steps besides the tool's exit status.
enum : int {
    ResizeNoImage = -1000,     // the image is nil or gone
    ResizeNoSize = -1001,      // the size text is empty
    ResizeCancelled = -1003,   // the cancel flag stopped the tool
    VerifyCancelled = -9998,
    StepRuntimeError = -9999,
};

// The resize command: fragment 6, the size with the unit letter of `unit` (0 "k", 1 "m",
// 2 "g"; any other unit adds nothing, not even the blank before the path) and the path.
Command resizeCommand(const QString &path, const QString &size, int unit);

// What the command bar does during a resize: the jobs' step leaves it as their run left
// it; the resize window shows a bar without percentage.
enum class ResizeBar { Untouched, WithoutPercentage };

// One resize of `image` to `size` (a number text) in `unit`. `view` shows `stepText`
// while the tool runs and an empty step text after a success. Returns 0, the tool's exit
// status, ResizeNoImage, ResizeNoSize, ResizeCancelled (the flag stays set) or
// StepRuntimeError.
int ResizeDMG(const FolderItem &image, const QString &size, int unit, BatchView *view, const QString &stepText,
              ResizeBar bar);

// "hdiutil verify" of a path with the tool's percentages.
Command verifyCommand(const QString &path);

// One verify of the image at `path`: its output is appended to `output`; `view`'s
// command bar follows the tool's percentages. Returns the exit status, VerifyCancelled
// (the flag stays set) or StepRuntimeError.
int VerifyDMG(const QString &path, QByteArray &output, BatchView *view);

// The text a verify leaves in its image's row: the result of VerifyDMG, the tool's output
// and the image's path decide (the text names the image by the part after its last "/").
QString verifyResultText(int result, const QByteArray &output, const QString &path);

// The queries of fragment 60 "hdiutil imageinfo " about the image at `path`: its
// information (plain text, or the property list), its checksum and its format code.
Command infoQuery(const QString &path, bool plist);
Command checksumQuery(const QString &path);
Command formatQuery(const QString &path);
// The jobs' query of an image's information, with the tool's result line: how many pieces it
// is in (segmentCountOf), or why it cannot be read.
Command segmentsQuery(const QString &path);

}   // namespace ImageSteps
