#pragma once
// The flat interface's library-wide state and the framing every exported
// function shares: the error text, the selection step of a handle and the
// check of the caller's pointers. The exported functions stay thin: they
// frame one call of the card-access object and copy its result across.
#include "kavriinterface.h" // first: it declares the link enumeration the public header reuses

#include "KAVRI.h"

#include <QString>

#include <initializer_list>

class QCoreApplication;

// Not exported: the card-access object, the Qt application the library made
// (null when the program had its own) and the last error text.
extern KavriInterface* pInterface;
extern QCoreApplication* pApp;
extern char m_err[100];

namespace kavriflat {

constexpr const char* kNotInitialized = "KAVRI interface is not initialized";
constexpr const char* kNullPointer = "Invalid input: a pointer argument is null";

void clearError();
// One of the flat interface's own texts, written whole.
void setError(const char* text);
// A class's text: UTF-8, cut to 99 bytes at a character boundary.
void copyError(const QString& text);
void copyInterfaceError();

// The interface object exists; otherwise the "not initialized" text.
bool initialized();
// Every pointer the call writes through or reads from is given; otherwise the null-pointer text.
bool pointersGiven(std::initializer_list<const void*> pointers);

// Link type of a handle (bits 0 to 3), as the science functions read it.
inline int linkOf(unsigned long handle) { return int(handle & 0xF); }

// One call of the interface object: 0, or 1 with the interface's text.
template <typename Call>
int callInterface(Call call)
{
    if (call(*pInterface))
        return 0;
    copyInterfaceError();
    return 1;
}

// The common frame: selection step, the caller's pointers, one call.
template <typename Call>
int onCard(unsigned long handle, std::initializer_list<const void*> pointers, Call call)
{
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven(pointers))
        return 1;
    return callInterface(call);
}

// Stops and closes a Camera Link capture that may run, then deletes the grabber.
void releaseCamLinkGrabber();
void releaseGigeGrabber();

} // namespace kavriflat
