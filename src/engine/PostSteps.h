#pragma once
// Which post-steps a job runs after a run that produced its output. The steps themselves
// run in JobEngine::finishImageJob (PostSteps.cpp).

#include "FolderItem.h"
#include "JobFrame.h"

#include <QDateTime>
#include <functional>

// The steps run in this order: size check, resize, internet-enable, dates, mount,
// compression, then the source goes to the trash or is deleted (only after every other
// step succeeded).
struct PostSteps
{
    int record = 0;   // 0 kxMake, 1 kxConv, 2 kxSegm
    bool sizeCheck = false;
    bool resize = false;
    bool internetEnable = false;
    bool dates = false;
    bool mount = false;
    bool compression = false;
    QDateTime created, modified;                        // the source's dates at the start (dates step)
    std::function<int(OutputChoice &)> sizeCheckStep;   // 0 to go on, else the result
    // What sizeCheckStep returns when the user discarded the output: the job ends with 0.
    static constexpr int kOutputDiscarded = -1;
    // What a run makes: a disk image, or an ISO image, which takes no resize, internet-
    // enable or size check.
    enum class Output { DiskImage, Iso };
    static PostSteps forCreate(Output output);
    // A conversion's steps; the source's dates are read now, before it can give way
    // under its ".old" name.
    static PostSteps forConvert(Output output, const FolderItem &source);
};
