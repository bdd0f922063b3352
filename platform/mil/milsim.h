#pragma once
// What the frame-grabber stand-in lets tests see of its inner state. Not part
// of the library's interface: programs use mil.h only.
#include "mil.h"

#ifdef __cplusplus
extern "C" {
#endif

// Calls that real hardware would punish (a crash or corrupted memory): freeing
// a buffer, digitizer, system or application while a grab writes into it,
// stopping a grab from inside its own hook. Each is refused and counted.
MIL_INT milsim_violations(void);
// Digitizers whose MdigProcess grab runs.
MIL_INT milsim_running_grabs(void);
// MIL objects allocated and not freed.
MIL_INT milsim_live_objects(void);
// Frames that reached a board while no grab ran on it.
MIL_INT milsim_frames_dropped(void);
// The buffer a display shows, 0 for none.
MIL_ID milsim_selected_buffer(MIL_ID display);

// The record of calls: every call into the library, of any thread, with its
// arguments as given and the value it returned, in the order they returned.
typedef enum { MILSIM_ARG_INT, MILSIM_ARG_DOUBLE, MILSIM_ARG_TEXT, MILSIM_ARG_ADDRESS } MilsimArgKind;
typedef struct {
    int kind;            /* MilsimArgKind */
    MIL_INT value;       /* an integer or id */
    MIL_DOUBLE number;   /* a floating-point value */
    const void* address; /* a pointer, a hook function, a buffer array; a null text is a null address */
    char text[1024];     /* a text, cut to fit */
} MilsimArg;
#define MILSIM_MAX_ARGS 7
typedef struct {
    char call[32];
    int argc;
    MilsimArg args[MILSIM_MAX_ARGS];
    MIL_INT result; /* the value or id returned; 0 for a call that returns none */
} MilsimCall;
// On starts a new record; off stops recording and keeps the record.
void milsim_record_calls(int on);
MIL_INT milsim_recorded_calls(void);
// Copies call number index (from 0) of the record; 0 when there is none.
int milsim_recorded_call(MIL_INT index, MilsimCall* call);

#ifdef __cplusplus
}
#endif
