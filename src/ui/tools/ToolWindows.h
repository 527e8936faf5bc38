#pragma once
// What the Tool menu does with the image tool windows: each command takes the window's
// single instance (creating it when none is open), shows it and brings it to the front.

void ShowResizeImageWindow();
void ShowImageInfoWindow();
void ShowChecksumInfoWindow();
void ShowImageFormatWindow();
