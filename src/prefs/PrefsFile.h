#pragma once
// The preferences file: reads the settings records from it and writes them to it.

void ReadPrefs();
void SavePrefs();
