/*
 * Defines the flat interface's globals and the helpers that write the error text m_err. Each text
 * is stored zero-padded and cut to 99 bytes, so the buffer always ends in a NUL. initialized and
 * pointersGiven set the text and return false, so an exported function can return 1 at once. The
 * release helpers tear down the science grabbers and null their pointers, so a second call does
 * nothing.
 */
#include "flat/flatstate.h"

#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"

#include <cstring>

KavriInterface* pInterface = nullptr;
QCoreApplication* pApp = nullptr;
char m_err[100] = {};

char argv0[12] = "libKAVRI.so";
float Lib_Version = 5.3f;
uint16_t m_gigeTimeout = 200;
int32_t m_frameSize = 0;
bool m_bDebug = false;
GigeFrameGrabber* m_pGigeFrmGrabber = nullptr;
MatroxSolios* m_pSolios = nullptr;
bool m_bCLActive = false;
KAVRI_CardInfo* m_cardInfo = nullptr;

namespace kavriflat {

namespace {
// 99 bytes, which keeps the last byte of m_err free for the terminating NUL.
constexpr size_t kLongestText = sizeof m_err - 1;

bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

void storeText(const char* text, size_t length)
{
    // Zeroing first clears the tail of a longer earlier text.
    std::memset(m_err, 0, sizeof m_err);
    std::memcpy(m_err, text, length);
}
} // namespace

void clearError() { std::memset(m_err, 0, sizeof m_err); }

// strnlen reads at most 99 bytes, so a longer text is cut without being read past that point.
void setError(const char* text) { storeText(text, strnlen(text, kLongestText)); }

void copyError(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    size_t length = size_t(utf8.size());
    if (length > kLongestText) {
        length = kLongestText;
        // A character cut in two would leave the caller invalid UTF-8.
        while (length > 0 && isUtf8Continuation(utf8[int(length)]))
            --length;
    }
    storeText(utf8.constData(), length);
}

// Dereferences pInterface without a check, so callers need initialized() to have passed first.
void copyInterfaceError() { copyError(pInterface->ErrorString()); }

bool initialized()
{
    if (pInterface)
        return true;
    setError(kNotInitialized);
    return false;
}

bool pointersGiven(std::initializer_list<const void*> pointers)
{
    // Stops at the first null pointer; an empty list passes.
    for (const void* p : pointers) {
        if (!p) {
            setError(kNullPointer);
            return false;
        }
    }
    return true;
}

void releaseCamLinkGrabber()
{
    if (!m_pSolios)
        return;
    // Also without m_bCLActive: a set-up that failed after the capture
    // started leaves it running into buffers the delete would free.
    m_pSolios->StopAsyncCapture();
    m_pSolios->CloseSoliosCard();
    delete m_pSolios;
    m_pSolios = nullptr;
    m_bCLActive = false;
}

void releaseGigeGrabber()
{
    // Deleting a null pointer does nothing, so this may be called when no GigE grabber exists.
    delete m_pGigeFrmGrabber;
    m_pGigeFrmGrabber = nullptr;
}

} // namespace kavriflat
