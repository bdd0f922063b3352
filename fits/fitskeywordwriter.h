#pragma once
// Writing one header keyword through CFITSIO: the one place that decides how
// a value becomes cards, for the image classes and libKAVRI's flat FITS
// writer alike.
#include "fitsheaderstruct.h"

#include <fitsio.h>

#include <string>

// Appends `record` under `key` to the current header; `status` as CFITSIO
// takes it. A string value that one card cannot hold is written whole with
// the long-string convention (CONTINUE cards, announced once per header by
// LONGSTRN); any other value gives the single card it always gave.
void writeFitsKeyword(fitsfile* fptr, const std::string& key, const FitsHeaderStruct& record, int* status);
