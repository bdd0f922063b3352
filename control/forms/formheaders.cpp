// Compiles the generated form classes once in this library, so a form that
// uic accepts but C++ does not (a duplicate or clashing object name) fails
// here rather than in the first window that includes it. Including them is
// also what makes AUTOUIC generate them.
#include "ui_interfacelistdlg.h"
#include "ui_mainwindow.h"
