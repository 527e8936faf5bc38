/* vqNotification: while an object of the class lives, the application has an
   attention request standing with the desktop (raised through the framework). */
#include "PluginInterface.h"

REALServiceResolver gResolver = 0;

/* 38 bytes of instance data, in the place of the request record: the record's
   queue type and mark, the id of the desktop's request standing for this object
   (0: none) and the result of the last install. */
typedef struct __attribute__((packed)) NotificationData
{
    int16_t qType;
    int16_t mark;
    int32_t requestId;
    unsigned char reserved[28];
    int16_t installResult;
} NotificationData;
_Static_assert(sizeof(NotificationData) == 38, "the instance data is 38 bytes");

enum { kNMType = 8, kInstallFailed = -1 };

static REALclassDefinition NotificationClass;

static NotificationData *data(REALobject self)
{
    return (NotificationData *)REALGetClassData(self, &NotificationClass);
}

/* Also the Open() method: a request that stands already is kept, not raised twice. */
static void NotificationConstructor(REALobject self)
{
    NotificationData *d = data(self);
    int32_t id;
    if (!d || d->requestId)
        return;
    d->qType = kNMType;
    d->mark = 1;
    id = REALRequestAttention();
    d->requestId = id;
    d->installResult = (int16_t)(id > 0 ? 0 : kInstallFailed);
}

/* Also the Close() method: removing a request twice does nothing more. */
static void NotificationDestructor(REALobject self)
{
    NotificationData *d = data(self);
    if (!d || !d->requestId)
        return;
    REALCancelAttention(d->requestId);
    d->requestId = 0;
}

static REALstring PluginInfo(void)
{
    static const char notice[] = "vqNotification 1.0, Varnelt VQ Plug-ins. Copyright (c) Varnelt. All rights reserved.";
    char buf[256];
    memset(buf, 0, sizeof buf);
    memcpy(buf, notice, sizeof notice - 1);
    return REALBuildString(buf, (int32_t)sizeof buf);
}

static REALmethodDefinition NotificationMethods[] = {
    {(REALproc)NotificationConstructor, 0, "Open()", 0},
    {(REALproc)NotificationDestructor, 0, "Close()", 0},
};

static REALclassDefinition NotificationClass = {
    kREALPluginVersion,
    "vqNotification",
    0,
    sizeof(NotificationData),
    0,
    (REALproc)NotificationConstructor,
    (REALproc)NotificationDestructor,
    0,
    0,
    NotificationMethods,
    sizeof NotificationMethods / sizeof NotificationMethods[0],
};

static REALmethodDefinition pluginMethodArray[] = {
    {(REALproc)PluginInfo, 0, "vqPluginVers() as String", 0},
};

REAL_EXPORT void PluginEntry(void)
{
    size_t i;
    REALRegisterClass(&NotificationClass);
    for (i = 0; i < sizeof pluginMethodArray / sizeof pluginMethodArray[0]; ++i)
        REALRegisterMethod(&pluginMethodArray[i]);
}

REAL_EXPORT void REALPluginMain(REALServiceResolver resolver)
{
    gResolver = resolver;
    REALRegisterPluginVersion(kREALPluginVersion);
    PluginEntry();
}
