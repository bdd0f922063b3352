#pragma once
// Stand-in for the Matrox Imaging Library (libmil.so.10) of the Solios Camera
// Link frame grabber. It offers the operations and values the card-access
// library uses; the names of the values and every layout are our own.
// Frames come from the card emulator whose folder KAVRISIM_DIR names; without
// it no Solios system can be allocated, as on a PC without the board.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef long MIL_INT;
typedef long MIL_ID;
typedef double MIL_DOUBLE;
typedef const char* MIL_CONST_TEXT_PTR;
typedef char* MIL_TEXT_PTR;

// Hook functions get the hook type, the event id (for MdigGetHookInfo) and
// the user data handed over when they were hooked.
typedef MIL_INT (*MIL_DIG_HOOK_FUNCTION_PTR)(MIL_INT hookType, MIL_ID eventId, void* userData);

#define M_NULL 0L
#define M_DEFAULT 0x10000000L

// Systems and displays.
#define M_SYSTEM_SOLIOS "M_SYSTEM_SOLIOS"
#define M_DISPLAY_DEFAULT_FORMAT "M_DEFAULT"
#define M_WINDOWED 0x01000000L

// Application controls and inquiries.
#define M_ERROR 0x40000000L
#define M_PRINT_DISABLE 0L
#define M_RESERVED_MEMORY 15500L
// MappGetError: the last error of the calling thread, with its message.
#define M_GLOBAL_MESSAGE 0x20000008L
#define M_ERROR_MESSAGE_SIZE 256

// Digitizer controls and inquiries.
#define M_SIZE_X 1536L
#define M_SIZE_Y 1537L
#define M_TYPE 1007L
#define M_SOURCE_SIZE_X 4022L
#define M_SOURCE_SIZE_Y 4023L
#define M_SOURCE_OFFSET_X 4024L
#define M_SOURCE_OFFSET_Y 4025L
#define M_GRAB_TIMEOUT 4127L
#define M_INFINITE (-1L)
#define M_GRAB_MODE_ASYNC 6601L
#define M_GRAB_FRAME_MISSED_REPORT 6602L

// Buffer attributes (or-ed), inquiries and controls.
#define M_IMAGE 0x4L
#define M_PROC 0x8L
#define M_GRAB 0x20L
#define M_DISP 0x200000L
#define M_NON_PAGED 0x200000000L
#define M_GRAB_BUFFER_ATTRIBUTES (M_IMAGE + M_PROC + M_GRAB + M_DISP + M_NON_PAGED) // 0x20020002C
#define M_HOST_ADDRESS 0x10000L
#define M_BUFFER_RELEASE_MODE 5082L
#define M_RELEASE_NOW (-9999L)
#define M_COLOR_BLACK 1073741824.0

// Display controls.
#define M_VIEW_MODE 3182L
#define M_VIEW_BIT_SHIFT 3183L
#define M_WINDOW_TITLE_MODE 3155L
#define M_AUTO_SCALE 2L
#define M_SHIFT_8 8L
#define M_TITLE_NONE (-9997L)

// Hooks and processing.
#define M_GRAB_START 0x4000005L
#define M_UNHOOK 0x00800000L
#define M_START 2L
#define M_STOP 4L
#define M_ASYNCHRONOUS 2L
#define M_MODIFIED_BUFFER_ID 0x401B0000L
// Hook type that MdigProcess hooks are called with.
#define M_FRAME_GRABBED 1L

MIL_ID MappAlloc(MIL_CONST_TEXT_PTR serverName, MIL_INT initFlag, MIL_ID* applicationId);
void MappFree(MIL_ID application);
void MappControl(MIL_ID application, MIL_INT controlType, MIL_INT controlValue);
MIL_INT MappInquire(MIL_ID application, MIL_INT inquireType, void* result);
// Returns the error code of the calling thread's last MIL call (0: it succeeded)
// and copies its message (at most M_ERROR_MESSAGE_SIZE bytes, terminated).
// A board set to keep errors (the emulator's "camlink grabber errors=kept")
// reports the thread's last error instead, whatever calls succeeded since, as
// the vendor library's query of the last error may.
MIL_INT MappGetError(MIL_ID application, MIL_INT errorType, void* message);

MIL_ID MsysAlloc(MIL_ID application, MIL_CONST_TEXT_PTR systemDescriptor, MIL_INT deviceNumber, MIL_INT initFlag,
                 MIL_ID* systemId);
void MsysFree(MIL_ID system);

MIL_ID MdispAlloc(MIL_ID system, MIL_INT deviceNumber, MIL_CONST_TEXT_PTR format, MIL_INT initFlag,
                  MIL_ID* displayId);
void MdispFree(MIL_ID display);
void MdispZoom(MIL_ID display, MIL_DOUBLE xFactor, MIL_DOUBLE yFactor);
void MdispControlInt64(MIL_ID display, MIL_INT controlType, MIL_INT controlValue);
void MdispSelect(MIL_ID display, MIL_ID buffer);

MIL_ID MdigAlloc(MIL_ID system, MIL_INT deviceNumber, MIL_CONST_TEXT_PTR dataFormat, MIL_INT initFlag,
                 MIL_ID* digitizerId);
void MdigFree(MIL_ID digitizer);
void MdigControlInt64(MIL_ID digitizer, MIL_INT controlType, MIL_INT controlValue);
MIL_INT MdigInquire(MIL_ID digitizer, MIL_INT inquireType, void* result);
// hookType M_GRAB_START hooks a function; M_GRAB_START + M_UNHOOK removes the
// same function with the same user data again. Hooks stay until unhooked or
// the digitizer is freed.
void MdigHookFunction(MIL_ID digitizer, MIL_INT hookType, MIL_DIG_HOOK_FUNCTION_PTR hookFunction, void* userData);
// M_START with M_ASYNCHRONOUS grabs continuously into buffers 0, 1, ...,
// count-1, 0, ... and returns at once; the hook runs once per frame on the
// library's acquisition thread. M_STOP returns when no hook runs any more.
void MdigProcess(MIL_ID digitizer, MIL_ID* buffers, MIL_INT count, MIL_INT operation, MIL_INT operationFlag,
                 MIL_DIG_HOOK_FUNCTION_PTR hookFunction, void* userData);
MIL_INT MdigGetHookInfo(MIL_ID eventId, MIL_INT infoType, void* result);

MIL_ID MbufAlloc2d(MIL_ID system, MIL_INT sizeX, MIL_INT sizeY, MIL_INT type, MIL_INT attribute, MIL_ID* bufferId);
void MbufFree(MIL_ID buffer);
void MbufClearDouble(MIL_ID buffer, MIL_DOUBLE color);
MIL_INT MbufInquire(MIL_ID buffer, MIL_INT inquireType, void* result);
void MbufControlInt64(MIL_ID buffer, MIL_INT controlType, MIL_INT controlValue);
// Writes the buffer to the file in the format its name asks for: ".tif" or
// ".tiff" (any case) gives a grey TIFF file of the buffer's pixel depth.
void MbufSave(MIL_CONST_TEXT_PTR fileName, MIL_ID buffer);

#ifdef __cplusplus
}
#endif
