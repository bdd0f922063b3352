#pragma once
#include <QString>

// kavriapp's own hex texts: "0x" plus lower-case hex digits, padded on the
// left to a minimum width and never cut. kavriapp does not build the
// library's hex-text unit; the card-access classes compiled into it call
// these by name, so the prototypes are exactly those of the library's
// hex-text header.
QString ushort2hStr(unsigned short value);                  // 4 digits
QString byte2hStr(unsigned char value);                     // 2 digits
QString uint2hStr(unsigned int value);                      // at least 6 digits
QString bytes2hStr(unsigned char first, unsigned char second); // 2 + 2 digits, first on the left

// The console's hex display: lower-case digits without prefix, padded on the
// left with "0" to at least minDigits (more when the value needs them).
QString hexDisplay(unsigned int value, int minDigits = 4);
