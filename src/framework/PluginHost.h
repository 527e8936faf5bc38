#pragma once
// The framework's side of the plug-in interface: loads the plug-in libraries of a
// folder, offers them the framework's services through the resolver, keeps what they
// register and gives the entry point of a member by its full declaration string:
//   "Class.Decl"              a method of a plug-in class ("vqzlib.Close()")
//   "FolderItem.Decl"         a method of a class extension
//   "Decl"                    a module function
//   "Class.prop.Get" / ".Set" a property accessor
//   "Class.__init" / ".__exit" the constructor and the destructor
// It also allocates and frees plug-in objects with their zero-filled instance data,
// and converts strings and file items to and from the interface's values.

#include "FolderItem.h"
#include "plugin/PluginInterface.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

class QLibrary;

class PluginHost
{
public:
    static PluginHost &instance();

    // Loads every library of `folder` (in name order) and runs its REALPluginMain.
    // Registrations made before are dropped first, so the entry points are those of
    // this folder's libraries. Libraries that cannot be loaded are described in
    // `errors`. Returns the number of libraries loaded.
    int loadFolder(const QString &folder, QStringList *errors = nullptr);

    // The entry point registered under a declaration string; nullptr when none is.
    REALproc lookup(const QByteArray &declaration) const;
    QList<QByteArray> declarations() const;
    // Bytes of instance data of a registered class; -1 for an unknown class.
    int instanceDataSize(const QByteArray &className) const;

    // A new object of a plug-in class with zero-filled instance data; its constructor
    // is the caller's to run ("Class.__init"). nullptr for an unknown class.
    REALobject newObject(const QByteArray &className);
    static void releaseObject(REALobject object);

    // String values. A borrowed string is a view of `bytes` (which must outlive it).
    static REALstringStruct borrowString(const QByteArray &bytes);
    // The bytes of a string a plug-in returned; releases the string. Nil gives "".
    static QByteArray takeString(REALstring s);

    // File-item values.
    struct ObjectDeleter
    {
        void operator()(REALobject o) const { releaseObject(o); }
    };
    using ObjectPtr = std::unique_ptr<struct REALobjectStruct, ObjectDeleter>;
    // A file-item object for the item; nullptr for a nil item.
    static ObjectPtr folderItemObject(const FolderItem &item);
    // The item a plug-in returned; releases the object. Nil gives a nil item.
    static FolderItem takeFolderItem(REALfolderItem object);

    static REALServiceResolver resolver();

    // Used by the services.
    void registerClass(REALclassDefinition *def, bool extension);
    void registerMethod(REALmethodDefinition *def);
    void *classData(REALobject object, REALclassDefinition *def) const;

private:
    PluginHost();
    ~PluginHost();
    void addEntry(const QByteArray &key, REALproc fn);

    mutable QMutex m_lock;
    QMutex m_loadLock;
    QHash<QByteArray, REALproc> m_entries;
    QList<QByteArray> m_order;
    QHash<QByteArray, REALclassDefinition *> m_classes;
    std::map<QString, std::unique_ptr<QLibrary>> m_libraries;   // never unloaded: their records stay in use
};

// What the application calls to bind a member by its declaration string.
inline REALproc RuntimeLookupPluginEntrypoint(const char *declaration)
{
    return PluginHost::instance().lookup(QByteArray(declaration));
}
