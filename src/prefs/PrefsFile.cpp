#include "PrefsFile.h"

// Stand-in bodies until the preferences store lands: the records stay zero-valued.
void ReadPrefs() {}
void SavePrefs() {}
