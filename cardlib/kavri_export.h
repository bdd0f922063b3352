#pragma once
// Symbols of libKAVRI are hidden unless marked: the shared library exports
// its flat interface and the card-access classes, nothing else.
#define KAVRI_EXPORT __attribute__((visibility("default")))
