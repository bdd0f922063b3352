// The raw frame files: the FITS header of the HxRG keyword set and the frame
// writes.
#include "window/mainwindow.h"
