#pragma once
// Every field of the four settings records by the name of its stored key ("kxMake.Format"),
// keyed or not, so tests go through the fields by name rather than by position: a field
// inserted mid-record shifts nothing here. A field of forEachField missing here, or one
// listed twice there, fails everyFieldIsListedOnceAndStored (tst_prefsfile).

#include "GlobalModule.h"
#include "SettingsRecords.h"

#include <QStringList>
#include <QVariant>

#include <type_traits>

// Calls f(name, field) for every field of a set: anything with the members make, conv,
// segm and app (SettingsSnapshot, SettingsRefs).
template <typename Set, typename F>
void forEachNamedField(Set &&s, F &&f)
{
    f("kxMake.Format", s.make.Format);
    f("kxMake.CompLevel", s.make.CompLevel);
    f("kxMake.CompAtterConvert", s.make.CompAtterConvert);
    f("kxMake.InternetEnabled", s.make.InternetEnabled);
    f("kxMake.FileSystem", s.make.FileSystem);
    f("kxMake.GZAfterConvert", s.make.GZAfterConvert);
    f("kxMake.BZ2AfterConvert", s.make.BZ2AfterConvert);
    f("kxMake.KeepMacSpecific", s.make.KeepMacSpecific);
    f("kxMake.Partitions", s.make.Partitions);
    f("kxMake.SetImageSize", s.make.SetImageSize);
    f("kxMake.ImageSize", s.make.ImageSize);
    f("kxMake.SizeMode", s.make.SizeMode);
    f("kxConv.Format", s.conv.Format);
    f("kxConv.CompLevel", s.conv.CompLevel);
    f("kxConv.CompAtterConvert", s.conv.CompAtterConvert);
    f("kxConv.InternetEnabled", s.conv.InternetEnabled);
    f("kxConv.CheckSize", s.conv.CheckSize);
    f("kxConv.SetDate", s.conv.SetDate);
    f("kxConv.GZAfterConvert", s.conv.GZAfterConvert);
    f("kxConv.BZ2AfterConvert", s.conv.BZ2AfterConvert);
    f("kxConv.KeepMacSpecific", s.conv.KeepMacSpecific);
    f("kxConv.SizeMode", s.conv.SizeMode);
    f("kxConv.SetImageSize", s.conv.SetImageSize);
    f("kxConv.ImageSize", s.conv.ImageSize);
    f("kxSegm.SegmentSize", s.segm.SegmentSize);
    f("kxSegm.SegmentMode", s.segm.SegmentMode);
    f("kxSegm.SegmentSizeMode", s.segm.SegmentSizeMode);
    f("kxSegm.SegmentCnt", s.segm.SegmentCnt);
    f("kxSegm.MakeFolder", s.segm.MakeFolder);
    f("kxApp.ExtDir", s.app.ExtDir);
    f("kxApp.ExtDirMode", s.app.ExtDirMode);
    f("kxApp.MoveTrash", s.app.MoveTrash);
    f("kxApp.DelItem", s.app.DelItem);
    f("kxApp.MountImage", s.app.MountImage);
    f("kxApp.Encrypt", s.app.Encrypt);
    f("kxApp.Pass", s.app.Pass);
    f("kxApp.CryptoMethod", s.app.CryptoMethod);
    f("kxApp.ShowStartup", s.app.ShowStartup);
    f("kxApp.UseVersCheck", s.app.UseVersCheck);
}

// The fields kept without a stored key: never stored, or false at every start.
inline QStringList unkeyedFields()
{
    return {QStringLiteral("kxMake.CompAtterConvert"), QStringLiteral("kxConv.CompAtterConvert"),
            QStringLiteral("kxConv.KeepMacSpecific")};
}

// A field as a QVariant: a folder as its path.
template <typename T>
QVariant fieldVariant(const T &field)
{
    if constexpr (std::is_same_v<T, FolderItem>)
        return field.path();
    else
        return QVariant::fromValue(field);
}

// Sets a field from a QVariant of its kind (a folder from its path).
template <typename T>
void setFieldFromVariant(T &field, const QVariant &v)
{
    if constexpr (std::is_same_v<T, FolderItem>)
        field = v.toString().isEmpty() ? FolderItem() : FolderItem(v.toString());
    else
        field = v.value<T>();
}

// The shared records' field of that name, read or set under the lock; an unknown name
// reads as an invalid QVariant and sets nothing.
inline QVariant sharedField(const QString &name)
{
    SettingsLocker lock(&settingsMutex());
    QVariant out;
    forEachNamedField(SettingsRefs{*kxMake, *kxConv, *kxSegm, *kxApp}, [&](const char *n, const auto &field) {
        if (name == QLatin1String(n))
            out = fieldVariant(field);
    });
    return out;
}

inline void setSharedField(const QString &name, const QVariant &value)
{
    SettingsLocker lock(&settingsMutex());
    forEachNamedField(SettingsRefs{*kxMake, *kxConv, *kxSegm, *kxApp}, [&](const char *n, auto &field) {
        if (name == QLatin1String(n))
            setFieldFromVariant(field, value);
    });
}
