/*
 * Registers the kavriapp Qt resource collection, so its files can be opened.
 */
#include "mainwindowform.h"

#include <QtGlobal>

void initMainWindowFormResources()
{
    Q_INIT_RESOURCE(kavriapp);
}
