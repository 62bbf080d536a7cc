// Choosing and loading a firmware file (Browse...).
#pragma once

#include <cstdint>
#include <string>

enum class FirmwareChoice { NoFileChosen, Loaded, NotLoaded };

FirmwareChoice SelectFirmwareFile();
// Loads the file at path as Browse... loads a chosen one and shows the outcome on the main panel
// as Browse... does (file box, comment, send buttons). For a file named when the program starts.
FirmwareChoice LoadFirmwareFileOnPanel(const char* path);
// Loads the file at path into firmwareImage as the popup's choice would (the same open, read,
// close and classification); no popup is shown except the failure message under M004: M005, or
// what this program refuses itself (a file larger than kImageCapacity, a path longer than
// kFirmwarePathMaxLength), which is loaded in no part.
FirmwareChoice LoadFirmwareFile(const char* path);
// Reads the file at path as a load would, but opened only for reading and into buffer
// (kImageCapacity bytes); the loaded image is not touched. For looking at a file, never sending it.
bool ReadFirmwareFileOnly(const char* path, uint8_t* buffer, uint32_t& length);
// Why the last LoadFirmwareFile or ReadFirmwareFileOnly failed, in the system's words ("No such
// file or directory", "it is a directory", ...); empty after one that succeeded.
const std::string& FirmwareFileFailureReason();
// How many loads have reached a file since the program started: a change tells that the image
// (or its being loaded) may have changed. Any thread.
unsigned FirmwareLoadsMade();
// kImageKindDirect for a ".zal" name in any letter case, else kImageKindSegmented.
int FirmwareKindOfPath(const char* path);

int SfogliaY(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
