// The short acquisition modes (single frame, CDS, CDS noise) and their image
// folders and names.
#include "window/mainwindow.h"
