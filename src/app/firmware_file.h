// Choosing and loading a firmware file (Browse...).
#pragma once

#include <cstdint>
#include <string>

enum class FirmwareChoice { NoFileChosen, Loaded, NotLoaded };

FirmwareChoice SelectFirmwareFile();
// Loads the file at path into firmwareImage as the popup's choice would (the same open, read,
// close and classification); no popup is shown except the M004/M005 failure message.
FirmwareChoice LoadFirmwareFile(const char* path);
// Reads the file at path as a load would, but opened only for reading and into buffer
// (IMAGE_CAPACITY bytes); the loaded image is not touched. For looking at a file, never sending it.
bool ReadFirmwareFileOnly(const char* path, uint8_t* buffer, uint32_t& length);
// Why the last LoadFirmwareFile or ReadFirmwareFileOnly failed, in the system's words ("No such
// file or directory", "it is a directory", ...); empty after one that succeeded.
const std::string& FirmwareFileFailureReason();
// IMAGE_KIND_DIRECT for a ".zal" name in any letter case, else IMAGE_KIND_SEGMENTED.
int FirmwareKindOfPath(const char* path);

int SfogliaY(int panel, int control, int event, void* callbackData, int eventData1, int eventData2);
