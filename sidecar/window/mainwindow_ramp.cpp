// The ramp acquisition: up-the-ramp and Fowler sampling, frames into FITS
// files or the frame buffer.
#include "window/mainwindow.h"
