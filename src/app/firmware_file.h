// Choosing and loading a firmware file (Browse...).
#pragma once

enum class FirmwareChoice { NoFileChosen, Loaded, NotLoaded };

FirmwareChoice SelectFirmwareFile();
// Loads the file at path into firmwareImage as the popup's choice would (the same open, read,
// close and classification); no popup is shown except the M004/M005 failure message.
FirmwareChoice LoadFirmwareFile(const char* path);

int SfogliaY(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
