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

#ifdef __cplusplus
}
#endif
