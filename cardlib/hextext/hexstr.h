#pragma once
#include "kavri_export.h"
#include <QString>

// "0x" plus lower-case hex digits, padded on the left to a minimum width,
// for the library's messages.
KAVRI_EXPORT QString ushort2hStr(unsigned short value);
KAVRI_EXPORT QString byte2hStr(unsigned char value);
KAVRI_EXPORT QString uint2hStr(unsigned int value);
KAVRI_EXPORT QString bytes2hStr(unsigned char high, unsigned char low);
