/*
 * Makes the linker keep the kavrictrl resources from the static library.
 */
#include "formresources.h"

#include <QtGlobal>

void initFormResources()
{
    Q_INIT_RESOURCE(kavrictrl);
}
