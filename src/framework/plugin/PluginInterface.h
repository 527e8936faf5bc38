/*
 * The plug-in interface: what a plug-in library sees of the framework.
 *
 * A plug-in library exports REALPluginMain(resolver). The framework calls it once
 * when it loads the library; the library keeps the resolver in its global gResolver
 * and reaches every framework service through it, by name. It registers its class
 * records, class extensions and module functions by declaration text; the
 * application later binds the members it uses by the same text.
 *
 * Plain C, so that a plug-in can be written in C or C++; a plug-in links nothing of
 * the framework, only this header.
 *
 * Calling conventions of registered routines:
 *   class method          RET fn(REALobject self, args...)
 *   class extension       RET fn(REALfolderItem self, args...)
 *   module function       RET fn(args...)
 *   property getter       int32_t fn(REALobject self)
 *   property setter       void fn(REALobject self, int32_t value)
 *   constructor/destructor void fn(REALobject self)
 * with String -> REALstring, FolderItem -> REALfolderItem, Integer -> int32_t,
 * UInt32 -> uint32_t, Boolean -> REALboolean.
 *
 * Ownership: strings and file items passed to a routine are lent for the call. A
 * string or file item a routine returns is new and belongs to the caller. One that a
 * routine makes and does not return is released with REALUnlockString or
 * REALUnlockObject. A nil string (NULL) is the empty string.
 *
 * File items cross as absolute POSIX paths: REALPathFromFolderItem gives the path of
 * an item, REALFolderItemFromPath makes an item for a path. There is no FSSpec here.
 */
#ifndef QUILLOW_PLUGIN_INTERFACE_H
#define QUILLOW_PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#define REAL_EXTERN_C extern "C"
extern "C" {
#else
#define REAL_EXTERN_C
#endif

#define REAL_EXPORT REAL_EXTERN_C __attribute__((visibility("default")))

enum { kREALPluginVersion = 9, kREALTextEncodingUTF8 = 0x08000100 };

typedef unsigned char REALboolean;
typedef void (*REALproc)(void);
/* The framework's service resolver: the entry point of a service, NULL when unknown. */
typedef REALproc (*REALServiceResolver)(const char *serviceName);

typedef struct REALobjectStruct *REALobject;
typedef REALobject REALfolderItem;

/* A framework string: counted bytes (a NUL follows them) with an optional encoding. */
typedef struct REALstringStruct
{
    const char *bytes;
    uint32_t length;
    uint32_t encoding; /* 0: none attached */
    void *hostPrivate; /* the framework's; plug-ins leave it alone */
} REALstringStruct;
typedef REALstringStruct *REALstring;

typedef struct REALproperty
{
    const char *group; /* empty */
    const char *name;
    const char *type;
    int32_t flags; /* 0 */
    REALproc getter;
    REALproc setter;
    intptr_t param; /* 0 */
} REALproperty;

typedef struct REALmethodDefinition
{
    REALproc function;
    REALproc setterFunction; /* empty */
    const char *declaration;
    uint32_t mFlags; /* 0 */
} REALmethodDefinition;

typedef struct REALclassDefinition
{
    uint32_t version; /* kREALPluginVersion */
    const char *name;
    const char *superName; /* NULL: none */
    uint32_t dataSize;     /* bytes of zero-filled instance data per object */
    uint32_t forSystemUse; /* 0 */
    REALproc constructor;
    REALproc destructor;
    REALproperty *properties;
    uint32_t propertyCount;
    REALmethodDefinition *methods;
    uint32_t methodCount;
} REALclassDefinition;

/* Defined by each plug-in library: the resolver it was loaded with. */
extern REALServiceResolver gResolver;

/* Exported by each plug-in library. */
typedef void (*REALPluginMainProc)(REALServiceResolver resolver);

/* ---- Reading strings (no service needed) ---- */

static inline const char *REALCString(REALstring s) { return (s && s->bytes) ? s->bytes : ""; }
static inline uint32_t REALLength(REALstring s) { return s ? s->length : 0; }
/* The length-prefixed form: one length byte, then at most 255 bytes. */
static inline void REALPString(REALstring s, unsigned char out[256])
{
    uint32_t n = REALLength(s);
    if (n > 255)
        n = 255;
    out[0] = (unsigned char)n;
    if (n)
        memcpy(out + 1, REALCString(s), n);
}

/* ---- Services, each looked up by name through gResolver ---- */

#define REAL_SERVICE(type, name) ((type)(gResolver ? gResolver(name) : (REALproc)0))

static inline void REALRegisterPluginVersion(int32_t version)
{
    typedef void (*F)(int32_t);
    F f = REAL_SERVICE(F, "RegisterPluginVersion");
    if (f)
        f(version);
}

static inline void REALRegisterClass(REALclassDefinition *def)
{
    typedef void (*F)(REALclassDefinition *);
    F f = REAL_SERVICE(F, "PluginRegisterClass");
    if (f)
        f(def);
}

static inline void REALRegisterClassExtension(REALclassDefinition *def)
{
    typedef void (*F)(REALclassDefinition *);
    F f = REAL_SERVICE(F, "PluginRegisterClassExtension");
    if (f)
        f(def);
}

static inline void REALRegisterMethod(REALmethodDefinition *def)
{
    typedef void (*F)(REALmethodDefinition *);
    F f = REAL_SERVICE(F, "PluginRegisterMethod");
    if (f)
        f(def);
}

/* The object's instance data (zero-filled at creation); NULL when the object is not of that class. */
static inline void *REALGetClassData(REALobject obj, REALclassDefinition *def)
{
    typedef void *(*F)(REALobject, REALclassDefinition *);
    F f = REAL_SERVICE(F, "REALGetClassData");
    return f ? f(obj, def) : (void *)0;
}

/* A new string holding a copy of the bytes, no encoding attached; NULL when it cannot be made. */
static inline REALstring REALBuildString(const void *bytes, int32_t length)
{
    typedef REALstring (*F)(const void *, int32_t);
    F f = REAL_SERVICE(F, "REALBuildString");
    return f ? f(bytes, length) : (REALstring)0;
}

static inline void REALSetStringEncoding(REALstring s, uint32_t encoding)
{
    typedef void (*F)(REALstring, uint32_t);
    F f = REAL_SERVICE(F, "REALSetStringEncoding");
    if (f && s)
        f(s, encoding);
}

static inline void REALUnlockString(REALstring s)
{
    typedef void (*F)(REALstring);
    F f = REAL_SERVICE(F, "REALUnlockString");
    if (f && s)
        f(s);
}

static inline void REALUnlockObject(REALobject obj)
{
    typedef void (*F)(REALobject);
    F f = REAL_SERVICE(F, "REALUnlockObject");
    if (f && obj)
        f(obj);
}

/*
 * The absolute POSIX path of a file item, NUL-terminated, into buffer (size bytes).
 * Returns the path's length in bytes (without the NUL); -1 for a nil item or a path
 * that does not fit, in which case nothing is written.
 */
static inline int32_t REALPathFromFolderItem(REALfolderItem item, char *buffer, uint32_t size)
{
    typedef int32_t (*F)(REALfolderItem, char *, uint32_t);
    F f = REAL_SERVICE(F, "REALPathFromFolderItem");
    return f ? f(item, buffer, size) : -1;
}

/* A new file item for an absolute POSIX path (which need not exist); NULL for anything else. */
static inline REALfolderItem REALFolderItemFromPath(const char *path)
{
    typedef REALfolderItem (*F)(const char *);
    F f = REAL_SERVICE(F, "REALFolderItemFromPath");
    return f ? f(path) : (REALfolderItem)0;
}

/* The four-character code of a string: its first four bytes, padded with blanks. */
static inline uint32_t REALstringToOSType(REALstring s)
{
    typedef uint32_t (*F)(REALstring);
    F f = REAL_SERVICE(F, "StringToOSType");
    return f ? f(s) : 0;
}

/*
 * A new file item for one of the user's standard folders, or NULL when the folder
 * does not exist (it is not created). Names: "home", "desktop", "documents",
 * "downloads", "pictures", "music", "movies", "config", "data", "cache", "temp",
 * "trash", "applications", "fonts".
 */
static inline REALfolderItem REALStandardFolder(const char *which)
{
    typedef REALfolderItem (*F)(const char *);
    F f = REAL_SERVICE(F, "REALStandardFolder");
    return f ? f(which) : (REALfolderItem)0;
}

/* Raises the desktop's attention request; returns its id (> 0), 0 when none could be raised. */
static inline int32_t REALRequestAttention(void)
{
    typedef int32_t (*F)(void);
    F f = REAL_SERVICE(F, "REALRequestAttention");
    return f ? f() : 0;
}

/* Withdraws the attention request with that id. */
static inline void REALCancelAttention(int32_t id)
{
    typedef void (*F)(int32_t);
    F f = REAL_SERVICE(F, "REALCancelAttention");
    if (f)
        f(id);
}

/*
 * Starts a program detached from the application, from an argument list (argv[0]
 * is the program, found on PATH; the list ends with NULL). No shell is involved.
 * Returns 0 when it started, -1 otherwise.
 */
static inline int32_t REALStartProgram(const char *const *argv)
{
    typedef int32_t (*F)(const char *const *);
    F f = REAL_SERVICE(F, "REALStartProgram");
    return f ? f(argv) : -1;
}

#ifdef __cplusplus
}
#endif

#endif /* QUILLOW_PLUGIN_INTERFACE_H */
