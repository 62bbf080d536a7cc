/*
 * Static storage, so the buffer and its length start out zero.
 */
#include "upgrade/firmware_image.h"

FirmwareImage firmwareImage;
