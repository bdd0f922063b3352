// A program without a Qt application of its own: KAVRI_Init makes one, and
// that application's argument count and vector stay valid for the life of
// the process, untouched by what the caller later does to the exported
// argv0. Exit status 0 when they do.
#include "KAVRI.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstring>

namespace {
// Overwrites the stack where KAVRI_Init's frame was.
unsigned __attribute__((noinline)) scribble(int depth)
{
    volatile unsigned filler[512];
    for (unsigned i = 0; i < 512; ++i)
        filler[i] = 0x5A5A5A5Au + i;
    return depth > 0 ? scribble(depth - 1) + filler[depth] : filler[0];
}
} // namespace

int main()
{
    if (QCoreApplication::instance() || KAVRI_Init() != 0 || !QCoreApplication::instance()) {
        std::fprintf(stderr, "KAVRI_Init made no application\n");
        return 1;
    }
    scribble(8);
    std::strcpy(argv0, "changed");
    const QStringList arguments = QCoreApplication::arguments();
    KAVRI_Free();
    if (arguments != QStringList{QStringLiteral("libKAVRI.so")}) {
        std::fprintf(stderr, "application arguments: %s\n", qPrintable(arguments.join(QLatin1Char(','))));
        return 1;
    }
    return 0;
}
