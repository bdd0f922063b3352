/* The public header compiled as C (C11, pedantic): the records have the
   layout that callers in any language rely on. */
#include "KAVRI.h"

#include <stddef.h>

/* KAVRI_CardInfo must be exactly 240 bytes. Its fields sit packed from byte 0: the two bytes of
   cardId, then single-byte flags at 2, 3 and 4, and ipAddress at 5. A padding change in the header
   breaks the build here, not a foreign caller at run time. */
_Static_assert(sizeof(KAVRI_CardInfo) == 240, "KAVRI_CardInfo is 240 bytes");
_Static_assert(offsetof(KAVRI_CardInfo, cardId) == 0, "cardId");
_Static_assert(offsetof(KAVRI_CardInfo, bUart) == 2, "bUart");
_Static_assert(offsetof(KAVRI_CardInfo, bGigE) == 3, "bGigE");
_Static_assert(offsetof(KAVRI_CardInfo, bUsb) == 4, "bUsb");
_Static_assert(offsetof(KAVRI_CardInfo, ipAddress) == 5, "ipAddress");
_Static_assert(offsetof(KAVRI_CardInfo, gigeSpeed) == 10, "gigeSpeed");
_Static_assert(offsetof(KAVRI_CardInfo, portName) == 12, "portName");
_Static_assert(offsetof(KAVRI_CardInfo, usbSerial) == 22, "usbSerial");
_Static_assert(offsetof(KAVRI_CardInfo, firmwareNames) == 38, "firmwareNames");
_Static_assert(offsetof(KAVRI_CardInfo, usbVersion) == 238, "usbVersion");
/* stringValue starts at 24 and comment at 96, so 72 bytes lie between them; the 12 bytes before
   valueType hold the keyword name. */
_Static_assert(sizeof(KAVRI_FitsKeyword) == 168, "KAVRI_FitsKeyword is 168 bytes");
_Static_assert(offsetof(KAVRI_FitsKeyword, valueType) == 12, "valueType");
_Static_assert(offsetof(KAVRI_FitsKeyword, intValue) == 16, "intValue");
_Static_assert(offsetof(KAVRI_FitsKeyword, floatValue) == 20, "floatValue");
_Static_assert(offsetof(KAVRI_FitsKeyword, stringValue) == 24, "stringValue");
_Static_assert(offsetof(KAVRI_FitsKeyword, comment) == 96, "comment");
/* The offsets above hold only for these widths. Handles travel as unsigned long, so its 8 bytes
   matter as much as the record sizes. */
_Static_assert(sizeof(bool) == 1 && sizeof(unsigned long) == 8 && sizeof(int) == 4 && sizeof(float) == 4,
               "the widths of x86-64 Linux");
/* Item numbers are interface too. A full telemetry array holds KAVRI_TLM_I_USB_3P3 + 1 = 79
   floats. */
_Static_assert(KAVRI_PWR_DAC_VDDAUX2 == 37 && KAVRI_PWR_CTRL_SENSE_VDDLOW2 == 40 && KAVRI_TLM_I_USB_3P3 == 78,
               "item numbers");

/* The offsets as C sees them, for the C++ side to compare with its own. */
size_t kavri_c_layout(size_t* offsets);
/* Writes eight values and returns 8, so offsets needs room for eight. firmwareNames[1] gives the
   name array's stride, which the field's own offset would not show. */
size_t kavri_c_layout(size_t* offsets)
{
    const size_t measured[] = {
        sizeof(KAVRI_CardInfo),
        offsetof(KAVRI_CardInfo, ipAddress),
        offsetof(KAVRI_CardInfo, gigeSpeed),
        offsetof(KAVRI_CardInfo, firmwareNames[1]),
        offsetof(KAVRI_CardInfo, usbVersion),
        sizeof(KAVRI_FitsKeyword),
        offsetof(KAVRI_FitsKeyword, floatValue),
        offsetof(KAVRI_FitsKeyword, comment),
    };
    for (size_t i = 0; i < sizeof measured / sizeof measured[0]; ++i)
        offsets[i] = measured[i];
    return sizeof measured / sizeof measured[0];
}
